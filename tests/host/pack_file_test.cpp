// A package of several products: its pack file must name programs the archive really carries,
// or the packer refuses the package (and writes nothing).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host_files.h"
#include "packer/packer.h"

namespace {

using hostfiles::Exists;
using hostfiles::TempDir;
using hostfiles::WriteFile;

class PackFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "product/Alpha");
        std::filesystem::create_directories(dir / "product/beta/bin");
        WriteFile(dir / "product/Alpha/Setup.exe", "MZ alpha");
        WriteFile(dir / "product/beta/bin/setup.exe", "MZ beta");
        WriteFile(dir / "stub.exe", "MZ stub");
        WriteFile(dir / "module.dll", "MZ module");
        WriteFile(dir / "package.ini", "[Strings]\r\nProductName=Pack\r\nProductID=pack\r\n");
        options.stubPath = dir / "stub.exe";
        options.outputPath = dir / "out.exe";
        options.descriptionPath = dir / "package.ini";
        options.productFolder = dir / "product";
        options.modulePath = dir / "module.dll";
    }

    // Every call overwrites the one pack file inside the product folder and packs again to the
    // same out.exe, so later calls in a test see what earlier ones left.
    bool PackWith(const std::string& packFile, std::string& error) {
        WriteFile(dir / "product/_ZAVO_PACK_FILE.ini", packFile);
        return packer::Pack(options, error);
    }

    // The TempDir destructor removes the whole folder, out.exe included, after each test.
    TempDir dir;
    packer::PackOptions options;
};

const char kGoodItems[] =
    "[pack_info]\r\ncount=2\r\n"
    "item1_name=Alpha\r\nitem1_application=alpha\\setup.EXE\r\n"
    "item2_name=Beta\r\nitem2_application=\"beta/bin/setup.exe\"\r\n";

TEST_F(PackFileTest, ItemsNamingProgramsOfTheProductArePacked) {
    std::string error;
    // Windows finds names without regard to case and takes "/" for "\"; the profile functions drop quotes.
    ASSERT_TRUE(PackWith(kGoodItems, error)) << error;
    EXPECT_TRUE(Exists(dir / "out.exe"));
    // A pack file without items is no pack: the package is an ordinary one.
    ASSERT_TRUE(PackWith("[pack_info]\r\ncount=0\r\n", error)) << error;
}

TEST_F(PackFileTest, ItemsThatStartNothingAreRefused) {
    const struct {
        const char* what;
        std::string items;
        const char* reason;
    } cases[] = {
        {"missing program", "item1_name=Alpha\r\nitem1_application=alpha\\install.exe\r\n", "not in the product folder"},
        {"missing folder", "item1_name=A\r\nitem1_application=gamma\\setup.exe\r\n", "not in the product folder"},
        {"no application key", "item1_name=Alpha\r\n", "names no program"},
        {"a folder", "item1_name=Alpha\r\nitem1_application=alpha\r\n", "a folder"},
        {"climbing out", "item1_name=A\r\nitem1_application=..\\stub.exe\r\n", "climbs out"},
        {"absolute path", "item1_name=A\r\nitem1_application=C:\\setup.exe\r\n", "not a path relative"},
        {"second item missing", "item1_name=A\r\nitem1_application=alpha\\setup.exe\r\nitem2_name=Beta\r\n", "item 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        // The declared count follows the items. "second item missing" gets count=2 and fails on
        // item 2, while every other case declares a single item.
        const std::string count = c.items.find("item2") != std::string::npos ? "2" : "1";
        EXPECT_FALSE(PackWith("[pack_info]\r\ncount=" + count + "\r\n" + c.items, error));
        EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
        EXPECT_NE(std::string::npos, error.find("_ZAVO_PACK_FILE.ini")) << error;
        // No pack succeeds earlier in this test, so any out.exe here would have been written by a
        // refused package.
        EXPECT_FALSE(Exists(dir / "out.exe"));
    }
    std::string error;
    // With no items given at all, the refusal can only come from the count.
    EXPECT_FALSE(PackWith("[pack_info]\r\ncount=100000\r\n", error));
    EXPECT_NE(std::string::npos, error.find("at most")) << error;
}

TEST_F(PackFileTest, PackFileCarriedAsARecordIsCheckedToo) {
    // With the product's own pack file removed, the record is the only pack file, and its
    // differently cased name must still be recognised.
    std::filesystem::remove(dir / "product/_ZAVO_PACK_FILE.ini");
    std::filesystem::create_directories(dir / "records");
    options.plainRecords = {dir / "records/_zavo_pack_file.INI"};
    std::string error;
    WriteFile(options.plainRecords[0], "[pack_info]\r\ncount=1\r\nitem1_application=alpha\\setup.exe\r\n");
    EXPECT_TRUE(packer::Pack(options, error)) << error;
    // The same options are packed again; out.exe from the first run remains, so only the error
    // text is checked.
    WriteFile(options.plainRecords[0], "[pack_info]\r\ncount=1\r\nitem1_application=alpha\\gone.exe\r\n");
    EXPECT_FALSE(packer::Pack(options, error));
    EXPECT_NE(std::string::npos, error.find("not in the product folder")) << error;
}

}  // namespace
