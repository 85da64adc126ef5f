// The uninstall registration against the test prefix's real registry, Programs folder and file
// system: the copy of the running program, the uninstall link, the entry below HKLM's Uninstall
// key and what the install record learns of each. Every product name and program folder is
// unique to its test and removed again with the key, link and folder made for it. What a test
// checks it reads back with plain registry calls and the shell's own link reader.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/install_record.h"
#include "engine/system_tools.h"
#include "framework/mbcs.h"
#include "system/shortcuts.h"
#include "system/uninstall_registration.h"
#include "tests/support/files.h"
#include "tests/support/message_boxes.h"
#include "tests/support/prefix_state.h"
#include "tests/unit/app/child_process.h"
#include "tests/unit/system/shell_link_reader.h"

namespace {

using testsupport::MessageBoxWatcher;

const std::string kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

struct StoredValue {
    DWORD type = 0;
    std::string bytes;  // as stored, terminator included
    bool operator==(const StoredValue& other) const { return type == other.type && bytes == other.bytes; }
};
using Values = std::map<std::string, StoredValue>;

StoredValue Sz(const std::string& text) { return {REG_SZ, text + std::string(1, '\0')}; }

// Every value of HKLM\`path`; nothing when the key is missing.
std::optional<Values> ValuesOf(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    Values values;
    for (DWORD index = 0;; ++index) {
        char name[512] = {};
        DWORD nameSize = sizeof name;
        char data[2048] = {};
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize) !=
            ERROR_SUCCESS)
            break;
        values[name] = {type, std::string(data, dataSize)};
    }
    RegCloseKey(key);
    return values;
}

DWORD SubkeyCount(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD count = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
    return count;
}

bool KeyExists(const std::string& path) { return ValuesOf(path).has_value(); }

// File name of `path` after its last "\".
std::string FileNameOf(const std::string& path) {
    const std::size_t slash = mbcs::FindLastChar(path, '\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `name` at the root of the current drive: where a path built on an empty folder would land.
std::string AtCurrentDriveRoot(const std::string& name) {
    char full[MAX_PATH] = {};
    const DWORD length = GetFullPathNameA(("\\" + name).c_str(), sizeof full, full, nullptr);
    return length > 0 && length < sizeof full ? std::string(full, length) : std::string();
}

// Removes an uninstall entry and a Start-menu folder when the test ends.
class Cleanup {
public:
    ~Cleanup() {
        for (const std::string& key : keys_) RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
        for (const std::string& tree : trees_) testsupport::RemoveTree(tree);
    }
    void Key(const std::string& path) { keys_.push_back(path); }
    void Tree(const std::string& path) { trees_.push_back(path); }

private:
    std::vector<std::string> keys_;  // deepest first
    std::vector<std::string> trees_;
};

// A product name and Start-menu folder of this test's own, and an install folder to register.
class RegisterUninstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(install_.Path().empty());
        programs_ = CSystemTools().GetProgramsFolder();
        ASSERT_TRUE(testsupport::IsFolder(programs_));
        programFolderName_ = testsupport::UniqueName("示例程序组");
        programFolder_ = programs_ + "\\" + programFolderName_;
        cleanup_.Tree(programFolder_);
    }

    // A unique product name whose entry goes when the test ends.
    std::string Product(const std::string& stem) {
        const std::string name = testsupport::UniqueName(stem);
        cleanup_.Key(kUninstall + "\\" + name);
        return name;
    }

    // The install folder as the install action passes it: without a trailing "\".
    std::string InstallFolder() const { return mbcs::WithoutTrailingBackslashes(install_.Path()); }

    testsupport::ScratchFolder install_{"zavo_install"};
    std::string programs_;
    std::string programFolderName_;
    std::string programFolder_;
    Cleanup cleanup_;
    MessageBoxWatcher watcher_;
};

TEST_F(RegisterUninstallTest, CopiesTheProgramLinksItAndWritesTheEntry) {
    const std::string product = Product("示例产品 ");
    const std::string exe = FileNameOf(testsupport::ProgramPath());
    const std::string uninstaller = InstallFolder() + "\\" + exe;
    const std::string link = programFolder_ + "\\uninstall.lnk";

    InstallRecord record;
    ASSERT_TRUE(RegisterUninstall(record, InstallFolder(), programFolderName_, product));
    EXPECT_TRUE(watcher_.Boxes().empty());

    // The record names everything made, so that uninstalling removes it.
    ASSERT_EQ(1u, record.shortcuts.size());
    EXPECT_EQ(programFolder_, record.shortcuts[0].directory) << "made here, and kept without a trailing \\";
    EXPECT_EQ(link, record.shortcuts[0].link);
    EXPECT_EQ(std::vector<std::string>{exe}, record.files);
    EXPECT_EQ(kUninstall + "\\" + product, record.uninstallkey);
    EXPECT_EQ("", record.productname);
    EXPECT_EQ("", record.setupdirectory);
    EXPECT_EQ("", record.installexe);
    EXPECT_TRUE(record.directories.empty());

    const auto copy = testsupport::ReadFileBytes(uninstaller);
    ASSERT_TRUE(copy.has_value());
    EXPECT_TRUE(*copy == testsupport::ReadFileBytes(testsupport::ProgramPath()).value_or(""));

    const auto read = testlinks::ReadLink(link);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(uninstaller, read->target);
    EXPECT_EQ("velmora", read->description);

    const Values expected = {
        {"DisplayName", Sz(product)},
        {"UninstallString", Sz(uninstaller)},
        {"DisplayIcon", Sz(uninstaller)},
    };
    EXPECT_EQ(expected, ValuesOf(record.uninstallkey).value_or(Values{}));
    EXPECT_EQ(0u, SubkeyCount(record.uninstallkey));
}

TEST_F(RegisterUninstallTest, AnExistingProgramFolderIsNotRememberedAndARepeatOverwritesTheEntry) {
    // The product's own links were made into the folder first.
    ASSERT_TRUE(CreateDirectoryA(programFolder_.c_str(), nullptr));
    const std::string product = Product("示例产品 ");
    testsupport::ScratchFolder secondInstall("zavo_install");
    ASSERT_FALSE(secondInstall.Path().empty());

    std::string uninstaller;
    for (const std::string& folder : {InstallFolder(), mbcs::WithoutTrailingBackslashes(secondInstall.Path())}) {
        SCOPED_TRACE(folder);
        InstallRecord record;
        ASSERT_TRUE(RegisterUninstall(record, folder, programFolderName_, product));
        ASSERT_EQ(1u, record.shortcuts.size());
        EXPECT_EQ("", record.shortcuts[0].directory);
        uninstaller = folder + "\\" + FileNameOf(testsupport::ProgramPath());
        const auto read = testlinks::ReadLink(programFolder_ + "\\uninstall.lnk");
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(uninstaller, read->target);
    }
    EXPECT_TRUE(watcher_.Boxes().empty());
    const Values expected = {
        {"DisplayName", Sz(product)},
        {"UninstallString", Sz(uninstaller)},
        {"DisplayIcon", Sz(uninstaller)},
    };
    EXPECT_EQ(expected, ValuesOf(kUninstall + "\\" + product).value_or(Values{}));
}

TEST_F(RegisterUninstallTest, AnUninstallerPathOf255BytesFailsAfterTheDisplayName) {
    const std::string exe = FileNameOf(testsupport::ProgramPath());
    struct Case {
        std::size_t pathBytes;
        bool registered;
    } cases[] = {{254, true}, {255, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pathBytes);
        // Nested folders, as no single name may be that long: <scratch>\ddd...\ddd...
        std::string folder = install_.Path() + std::to_string(c.pathBytes);
        const std::size_t folderBytes = c.pathBytes - 1 - exe.size();
        while (folder.size() + 1 + 100 < folderBytes) folder += "\\" + std::string(100, 'd');
        folder += "\\" + std::string(folderBytes - folder.size() - 1, 'e');
        ASSERT_EQ(folderBytes, folder.size());
        ASSERT_TRUE(SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr) == ERROR_SUCCESS);
        const std::string uninstaller = folder + "\\" + exe;
        ASSERT_EQ(c.pathBytes, uninstaller.size());

        const std::string product = Product("示例产品 ");
        InstallRecord record;
        EXPECT_EQ(c.registered, RegisterUninstall(record, folder, programFolderName_, product));
        EXPECT_EQ(kUninstall + "\\" + product, record.uninstallkey) << "named before the first write";
        EXPECT_EQ(std::vector<std::string>{exe}, record.files);
        EXPECT_TRUE(testsupport::IsFile(uninstaller));

        Values expected = {{"DisplayName", Sz(product)}};
        if (c.registered) {
            expected["UninstallString"] = Sz(uninstaller);
            expected["DisplayIcon"] = Sz(uninstaller);
        }
        EXPECT_EQ(expected, ValuesOf(record.uninstallkey).value_or(Values{}));
    }
    EXPECT_TRUE(watcher_.Boxes().empty());
}

TEST_F(RegisterUninstallTest, AnEmptyProductNameIsRefusedBeforeAnythingIsMade) {
    const std::optional<Values> before = ValuesOf(kUninstall);
    ASSERT_TRUE(before.has_value());

    InstallRecord record;
    EXPECT_FALSE(RegisterUninstall(record, InstallFolder(), programFolderName_, ""));

    EXPECT_EQ(*before, ValuesOf(kUninstall).value_or(Values{})) << "nothing written into the parent key";
    EXPECT_TRUE(record.shortcuts.empty());
    EXPECT_TRUE(record.files.empty());
    EXPECT_EQ("", record.uninstallkey);
    EXPECT_TRUE(testsupport::ListFolder(install_.Path()).empty());
    EXPECT_FALSE(testsupport::PathExists(programFolder_));
    EXPECT_TRUE(watcher_.Boxes().empty());
}

TEST_F(RegisterUninstallTest, ABackslashInTheNameIsOneKeyButStaysInTheDisplayName) {
    const std::string stem = testsupport::UniqueName("zavo");
    // "乗" ends in the byte 0x5C and is no separator.
    const std::string product = stem + "\\示例\\乗";
    const std::string key = kUninstall + "\\" + stem + "_示例_乗";
    cleanup_.Key(key);
    cleanup_.Key(kUninstall + "\\" + stem + "\\示例\\乗");
    cleanup_.Key(kUninstall + "\\" + stem + "\\示例");
    cleanup_.Key(kUninstall + "\\" + stem);

    InstallRecord record;
    ASSERT_TRUE(RegisterUninstall(record, InstallFolder(), programFolderName_, product));
    EXPECT_EQ(key, record.uninstallkey);
    const auto values = ValuesOf(key);
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(Sz(product), values->at("DisplayName"));
    EXPECT_FALSE(KeyExists(kUninstall + "\\" + stem)) << "no chain of nested keys";
}

TEST(UninstallKeyPath, OneKeyBelowTheUninstallKeyPerName) {
    const std::string prefix = kUninstall + "\\";
    struct Case {
        std::string name;
        std::string key;
    } cases[] = {
        {"", ""},
        {"Setup Application", prefix + "Setup Application"},
        {"a\\b\\", prefix + "a_b_"},
        {"\\", prefix + "_"},
        {"乗俓\\僜", prefix + "乗俓_僜"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.key, UninstallKeyPath(c.name)) << c.name;
}

// --- on a platform without special folders, in a child process -------------------------------

const char kChildInstall[] = "ZAVO_REGISTER_INSTALL";
const char kChildProduct[] = "ZAVO_REGISTER_PRODUCT";
const char kChildProgramFolder[] = "ZAVO_REGISTER_PROGRAM_FOLDER";
const char kChildReport[] = "ZAVO_REGISTER_REPORT";

std::string Environment(const char* name) {
    char value[1024] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

// Run only as a child: the install action's links and registration, as its steps pass the
// folders, then a report: platform code, result, and the record's shortcut count, files and key.
TEST(RegisterUninstallChild, DISABLED_InstallWithTheFoldersOfThisPlatform) {
    const std::string install = Environment(kChildInstall);
    const std::string programFolderName = Environment(kChildProgramFolder);
    ASSERT_FALSE(install.empty());
    CSystemTools tools;
    InstallRecord record;
    MakeProductShortcut(record, tools.GetDesktopFolder(), "app.exe", install, true);
    MakeProductShortcut(record, tools.GetProgramsFolder() + "\\" + programFolderName, "app.exe", install, false);
    const bool registered = RegisterUninstall(record, install, programFolderName, Environment(kChildProduct));
    std::string files;
    for (const std::string& file : record.files) files += file + ";";
    const std::string report = std::to_string(tools.GetPlatformCode()) + "\n" + (registered ? "1" : "0") + "\n" +
                               std::to_string(record.shortcuts.size()) + "\n" + files + "\n" + record.uninstallkey +
                               "\n";
    ASSERT_TRUE(testsupport::WriteFileBytes(Environment(kChildReport), report));
}

TEST_F(RegisterUninstallTest, WithoutSpecialFoldersTheProgramIsRegisteredWithoutLinks) {
    // Wine as Win32s: a platform that is neither NT nor 95, so the shell folders are empty.
    testsupport::ScratchFolder childFolder("zavo_register_child");
    ASSERT_FALSE(childFolder.Path().empty());
    const std::string childExe = testsupport::UniqueName("zavo_register_probe") + ".exe";
    ASSERT_TRUE(CopyFileA(testsupport::ProgramPath().c_str(), (childFolder.Path() + childExe).c_str(), FALSE));
    testsupport::WineVersionOverride version(childExe, "win31");
    ASSERT_TRUE(version.Applied());

    // Plain characters only: Wine's GetEnvironmentVariableA cuts a double-byte value short (it
    // copies as many bytes as the value has characters).
    const std::string product = Product("zavo product ");
    const std::string report = childFolder.Path() + "report.txt";
    testsupport::ScopedEnvironment installVariable(kChildInstall, InstallFolder());
    testsupport::ScopedEnvironment productVariable(kChildProduct, product);
    testsupport::ScopedEnvironment folderVariable(kChildProgramFolder, programFolderName_);
    testsupport::ScopedEnvironment reportVariable(kChildReport, report);
    // Where the links would go if the empty folders were taken as they stand.
    const std::string strayFolder = AtCurrentDriveRoot(programFolderName_);
    ASSERT_FALSE(strayFolder.empty());
    cleanup_.Tree(strayFolder);

    ASSERT_EQ(0, testing_child::RunChildTest(childFolder.Path() + childExe,
                                             "RegisterUninstallChild.DISABLED_InstallWithTheFoldersOfThisPlatform"));
    const std::string uninstaller = InstallFolder() + "\\" + childExe;
    EXPECT_EQ("3\n1\n0\n" + childExe + ";\n" + kUninstall + "\\" + product + "\n",
              testsupport::ReadFileBytes(report).value_or(""));
    EXPECT_TRUE(testsupport::IsFile(uninstaller));
    const Values expected = {
        {"DisplayName", Sz(product)},
        {"UninstallString", Sz(uninstaller)},
        {"DisplayIcon", Sz(uninstaller)},
    };
    EXPECT_EQ(expected, ValuesOf(kUninstall + "\\" + product).value_or(Values{}));
    EXPECT_FALSE(testsupport::PathExists(strayFolder));
    EXPECT_FALSE(testsupport::PathExists(AtCurrentDriveRoot("app.exe.lnk")));
    EXPECT_FALSE(testsupport::PathExists(programFolder_));
}

}  // namespace
