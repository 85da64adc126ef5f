// The package description file and the conflicting-programs file, read through the platform's
// profile functions from real files.
#include <gtest/gtest.h>
#include <windows.h>

#include "payload/package_settings.h"
#include "payload/profile_values.h"
#include "tests/support/files.h"
#include "tests/support/prefix_state.h"
#include "tests/unit/payload/payload_support.h"

namespace {

using namespace payload_test;
using namespace testsupport;

// "乗" (0x81 0x5C) ends in a byte that is "\" on its own; "中" is 0xD6 0xD0.
const std::string kTrail5C = "\x81\x5C";
const std::string kZhong = "\xD6\xD0";

class Description : public ::testing::Test {
protected:
    // Writes `text` as the description file and reads the package values from it.
    void Read(const std::string& text) {
        ASSERT_TRUE(WriteFileBytes(staging.Path() + "package.ini", text));
        settings.stagingFolder = staging.Path();
        settings.descriptionPath = staging.Path() + "package.ini";
        settings.ReadPackageValues();
    }
    ScratchFolder staging;
    PackageSettings settings;
};

TEST_F(Description, ReadsEveryKeyTrimmingTheFileNames) {
    Read("[version]\r\nsignature=$CHICAGO$\r\n"
         "[Strings]\r\n"
         "ProductName = " + kZhong + " Product \r\n"
         "ProductDescription=\" spaced description \"\r\n"
         "ProductVersion=1.2.3\r\n"
         "ProductID=\" \tvelmora_demo \"\r\n"
         "AgreementFileName=\" licence.txt\t\"\r\n"
         "InstallFileName=\" install" + kTrail5C + ".exe \"\r\n"
         "TitlePic=\" title" + kTrail5C + " \"\r\n"
         "NeedReboot=1\r\n"
         "[install_size]\r\nSize=6670051\r\n"
         "[shortcuts]\r\nshortcuts_count=0\r\n");
    EXPECT_EQ(kZhong + " Product", settings.productName);
    EXPECT_EQ(" spaced description ", settings.productDescription);  // only file names and the id are trimmed
    EXPECT_EQ("1.2.3", settings.productVersion);
    EXPECT_EQ("velmora_demo", settings.productId);
    EXPECT_EQ(staging.Path() + "licence.txt", settings.agreementPath);
    EXPECT_EQ("install" + kTrail5C + ".exe", settings.installFileName);
    EXPECT_EQ(staging.Path() + "title" + kTrail5C, settings.titlePicPath);
    EXPECT_EQ(1, settings.needReboot);
    EXPECT_EQ(6670051u, settings.installSize);
    EXPECT_EQ(staging.Path() + "_ZAVO_PACK_FILE.ini", settings.packFilePath);
    EXPECT_EQ(staging.Path() + "_ZAVO_ENEMIES_FILE.ini", settings.enemiesFilePath);
    EXPECT_TRUE(settings.enemyIds.empty());
    EXPECT_EQ("", settings.notifyMessage);
}

TEST_F(Description, MissingSectionsGiveTheDefaults) {
    Read("[files]\r\na=b\r\n");
    EXPECT_EQ("Setup Application", settings.productName);
    EXPECT_EQ("Setup Application", settings.productDescription);
    EXPECT_EQ("Setup Application", settings.productVersion);
    EXPECT_EQ("", settings.productId);
    EXPECT_EQ(staging.Path(), settings.agreementPath);
    EXPECT_EQ("", settings.installFileName);
    EXPECT_EQ(staging.Path(), settings.titlePicPath);
    EXPECT_EQ(0, settings.needReboot);
    EXPECT_EQ(0u, settings.installSize);

    // No description file at all (no record was written): the same defaults, nothing read.
    PackageSettings none;
    none.ReadPackageValues();
    EXPECT_EQ("Setup Application", none.productName);
    EXPECT_EQ(0u, none.installSize);
}

TEST_F(Description, LongValuesKeep511BytesAndNoHalfCharacter) {
    Read("[Strings]\r\nProductName=" + std::string(600, 'a') + "\r\nProductDescription=" + std::string("x") +
         [] {
             std::string s;
             for (int i = 0; i < 300; ++i) s += kZhong;
             return s;
         }() +
         "\r\n");
    EXPECT_EQ(std::string(511, 'a'), settings.productName);
    // "x" then 255 whole characters: the 511th byte would be a lead byte without its trail.
    std::string expected = "x";
    for (int i = 0; i < 255; ++i) expected += kZhong;
    EXPECT_EQ(expected, settings.productDescription);
}

TEST_F(Description, SizeIsAnUnsigned64BitCount) {
    struct Case {
        const char* value;
        std::uint64_t size;
    } cases[] = {
        {"6670051", 6670051u},
        {"2147483648", 2147483648u},                 // 2 GiB: no longer negative
        {"4294967296", 4294967296u},                 // 4 GiB: no longer 0
        {"+123", 123u},
        {"  \t42", 42u},
        {"77abc", 77u},
        {"abc", 0u},
        {"", 0u},
        {"-5", 0u},                                  // no size is negative
        {"18446744073709551615", 18446744073709551615u},
        {"99999999999999999999999", 18446744073709551615u},  // stays at the largest, never wraps
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.size, ParseProfileSize(c.value)) << c.value;
    }
    Read("[install_size]\r\nSize=5368709120\r\n");
    EXPECT_EQ(5368709120u, settings.installSize);
}

TEST_F(Description, NeedRebootIsASigned32BitDecimal) {
    struct Case {
        const char* value;
        int number;
    } cases[] = {
        {"0", 0}, {"1", 1}, {" 7", 7}, {"-3", -3}, {"+9", 9}, {"12x", 12}, {"yes", 0}, {"", 0},
        {"2147483647", 2147483647},
        {"2147483648", -2147483647 - 1},  // read modulo 2^32, as the platform's integers are
        {"4294967297", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.number, ParseProfileInt(c.value)) << c.value;
    Read("[Strings]\r\nNeedReboot=-1\r\n");
    EXPECT_EQ(-1, settings.needReboot);
}

class Conflicts : public ::testing::Test {
protected:
    int Read(const std::string& text) {
        WriteFileBytes(folder.Path() + "_ZAVO_ENEMIES_FILE.ini", text);
        return settings.ReadConflicts(folder.Path() + "_ZAVO_ENEMIES_FILE.ini");
    }
    ScratchFolder folder;
    PackageSettings settings;
};

TEST_F(Conflicts, IdsAreSplitAtCommasKeepingBlanksOnceEach) {
    EXPECT_EQ(1, Read("[enemy_info]\r\nids=app_b,app_a,,app_b, app_c," + kTrail5C + ",\r\nnotify_msg=" + kZhong +
                      " is installed\r\n"));
    EXPECT_EQ((std::set<std::string>{" app_c", "app_a", "app_b", kTrail5C}), settings.enemyIds);
    EXPECT_EQ(kZhong + " is installed", settings.notifyMessage);
}

TEST_F(Conflicts, NoIdsMeansNoConflictAndNoMessage) {
    EXPECT_EQ(0, Read("[enemy_info]\r\nnotify_msg=never shown\r\n"));
    EXPECT_TRUE(settings.enemyIds.empty());
    EXPECT_EQ("", settings.notifyMessage);
    EXPECT_EQ(0, settings.ReadConflicts(folder.Path() + "missing.ini"));
    // Only separators: the value is there, but it names no product.
    EXPECT_EQ(1, Read("[enemy_info]\r\nids=,,\r\nnotify_msg=m\r\n"));
    EXPECT_TRUE(settings.enemyIds.empty());
}

TEST_F(Conflicts, ConflictWhenAListedProductIsInstalled) {
    const std::string id = UniqueName("zavo_conflict");
    InstallRecordFile installed(id);
    ASSERT_TRUE(installed.Written());
    struct Case {
        std::string ids;
        bool conflict;
    } cases[] = {
        {"other," + id, true},
        {"other, " + id, false},   // a blank after a comma is part of the identifier
        {"other,,", false},        // the empty piece would name the record folder itself
        {"other", false},
    };
    for (const auto& c : cases) {
        PackageSettings fresh;
        WriteFileBytes(folder.Path() + "c.ini", "[enemy_info]\r\nids=" + c.ids + "\r\n");
        fresh.ReadConflicts(folder.Path() + "c.ini");
        EXPECT_EQ(c.conflict, fresh.HasConflict()) << c.ids;
    }
    EXPECT_FALSE(PackageSettings().HasConflict());
}

TEST_F(Conflicts, IdsThatAreNoBareFileNameAreIgnored) {
    EXPECT_EQ(1, Read("[enemy_info]\r\nids=good,..\\x,sub\\x,a/b,C:x,x:stream,.,..,NUL,com1.txt,CONOUT$,dot.,blank "
                      ",tab\tx,star*,good" + kTrail5C + "\r\n"));
    EXPECT_EQ((std::set<std::string>{"good", "good" + kTrail5C}), settings.enemyIds);

    // The climb out of the record folder finds a file there, but is never taken for a product.
    const std::string outside = UniqueName("zavo_outside");
    InstallRecordFile planted("..\\" + outside);  // <system folder>\<outside>
    ASSERT_TRUE(planted.Written());
    PackageSettings fresh;
    WriteFileBytes(folder.Path() + "c.ini", "[enemy_info]\r\nids=..\\" + outside + "\r\n");
    EXPECT_EQ(1, fresh.ReadConflicts(folder.Path() + "c.ini"));
    EXPECT_TRUE(fresh.enemyIds.empty());
    EXPECT_FALSE(fresh.HasConflict());
}

TEST(LoadPackage, ReadsWhatExtractionWroteAndUnpacked) {
    ScratchFolder work;
    const std::string image =
        kImage +
        Record("conflicts_ZIP", "FILE:_ZAVO_ENEMIES_FILE.ini\n[enemy_info]\r\nids=rival\r\nnotify_msg=m\r\n") +
        Record("ZURIZU.dll", FixtureBytes(kFixtureModule)) +
        Record("velmora.ini", "[Strings]\r\nProductName=Velmora\r\nProductID=velmora\r\n"
                              "[install_size]\r\nSize=3000000000\r\n");
    ASSERT_TRUE(WriteFileBytes(work.Path() + "setup.exe", image));
    PackageSettings settings;
    ASSERT_EQ(1, settings.LoadPackageFrom(work.Path() + "setup.exe"));
    EXPECT_EQ("Velmora", settings.productName);
    EXPECT_EQ("velmora", settings.productId);
    EXPECT_EQ(3000000000u, settings.installSize);
    EXPECT_EQ((std::set<std::string>{"rival"}), settings.enemyIds);
    EXPECT_EQ("m", settings.notifyMessage);
    RemoveTree(settings.stagingFolder);

    // A failed extraction reads nothing: every value keeps its default.
    PackageSettings failed;
    EXPECT_EQ(0, failed.LoadPackageFrom(work.Path() + "missing.exe"));
    EXPECT_EQ("", failed.productName);
    RemoveTree(failed.stagingFolder);
}

}  // namespace
