// The package description file and the conflicting-programs file, read through the platform's
// profile functions from real files.
#include <gtest/gtest.h>
#include <windows.h>

#include "engine/private_folder.h"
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

// The agreement, title picture and install program are files of the package; a name that
// leaves the staging folder reads as not given, so setup never shows, copies or starts a file
// from elsewhere on the strength of the description.
TEST_F(Description, FileNamesOutsideThePackageReadAsNotGiven) {
    struct Case {
        std::string name;
        bool kept;
    } cases[] = {
        {"licence.txt", true},
        {"docs\\licence.txt", true},
        {"docs/licence.txt", true},
        {"sub" + kTrail5C + "\\x" + kTrail5C, true},  // trail bytes 0x5C are no separators
        {"..\\..\\Windows\\win.ini", false},
        {"docs\\..\\..\\x.txt", false},
        {"../x.txt", false},
        {"C:\\Windows\\win.ini", false},
        {"C:x.txt", false},
        {"\\Windows\\win.ini", false},
        {"\\\\server\\share\\x.exe", false},
        {"\\\\.\\C:\\x.exe", false},
        {"NUL", false},
        {"docs\\COM1.txt", false},
        {"x.txt:stream", false},
        {"docs\\\\x.txt", false},
        {"docs\\", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Read("[Strings]\r\nAgreementFileName=" + c.name + "\r\nInstallFileName=" + c.name + "\r\nTitlePic=" + c.name + "\r\n");
        EXPECT_EQ(staging.Path() + (c.kept ? c.name : ""), settings.agreementPath);
        EXPECT_EQ(staging.Path() + (c.kept ? c.name : ""), settings.titlePicPath);
        EXPECT_EQ(c.kept ? c.name : "", settings.installFileName);
    }
}

// Descriptions a packer of ours never writes: each still reads, value by value, as the profile
// rules take it, with the defaults where nothing usable is found.
TEST_F(Description, DamagedFilesStillReadByTheProfileRules) {
    const std::string sound = "[Strings]\r\nProductName=Demo\r\nProductID=demo\r\nNeedReboot=1\r\n[install_size]\r\nSize=42\r\n";
    std::string lf = sound, cr = sound;
    for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.replace(at, 2, "\n");
    for (std::size_t at; (at = cr.find("\r\n")) != std::string::npos;) cr.replace(at, 2, "\r");
    std::string huge = "[Filler]\r\n";
    while (huge.size() < (4u << 20)) huge += "filler=" + std::string(100, 'f') + "\r\n";
    static const char binary[] = "[Strings]\r\nProductName=De\0mo\r\n\xff\xfe\x01\r\nProductID=\x80\x81\r\nNeedReboot=1\r\n";
    struct Case {
        const char* what;
        std::string text;
        std::string productName, productId;
        int needReboot;
        std::uint64_t size;
    } cases[] = {
        {"CRLF", sound, "Demo", "demo", 1, 42},
        {"LF only", lf, "Demo", "demo", 1, 42},
        {"CR only", cr, "Demo", "demo", 1, 42},
        {"0 bytes", "", "Setup Application", "", 0, 0},
        {"keys before any section", "ProductName=Demo\r\nSize=42\r\n", "Setup Application", "", 0, 0},
        {"a zero byte ends the value", std::string(binary, sizeof binary - 1), "De", "", 1, 0},
        {"4 MiB before the values", huge + sound, "Demo", "demo", 1, 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings = PackageSettings();
        Read(c.text);
        EXPECT_EQ(c.productName, settings.productName);
        if (std::string(c.what) != "a zero byte ends the value") {
            EXPECT_EQ(c.productId, settings.productId);
        }
        EXPECT_EQ(c.needReboot, settings.needReboot);
        EXPECT_EQ(c.size, settings.installSize);
    }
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
    ReleaseHeldFolders();  // extraction holds the folder it made until exit
    RemoveTree(settings.stagingFolder);

    // A failed extraction reads nothing: every value keeps its default.
    PackageSettings failed;
    EXPECT_EQ(0, failed.LoadPackageFrom(work.Path() + "missing.exe"));
    EXPECT_EQ("", failed.productName);
    ReleaseHeldFolders();
    RemoveTree(failed.stagingFolder);
}

}  // namespace
