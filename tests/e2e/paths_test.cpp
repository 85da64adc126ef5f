// Names and paths in code page 936 through the whole wizard: folders and files whose names end in
// a character with the trail byte 0x5C (a "\" to code that reads bytes), and paths at the
// platform's limits. Each either installs and uninstalls completely, or is refused by the page
// with its message and leaves nothing; nothing is cut short and then used.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <set>
#include <string>

#include "tests/e2e/machine_state.h"
#include "tests/e2e/setup_run.h"
#include "tests/e2e/uninstall_walk.h"
#include "tests/e2e/wizard_driver.h"
#include "tests/e2e/wizard_pages.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

namespace {

const char kActionCaption[] = "velmora set up";
const char kCopyFailed[] = "安装失败，请确认安装目录可写！";
const char kUninstallKeyPrefix[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// "乗" in code page 936 is 0x81 0x5C.
const char kTrail5C[] = "乗";

struct Package {
    std::string name;
    std::string id = testsupport::UniqueName("e2e_paths");
    std::string programFolder;
    std::string exeName = "setup.exe";
    std::string longFile;  // a product file in the top folder, "" for none
};

e2e::PackageFixture Fixture(const Package& p) {
    e2e::PackageFixture fixture;
    fixture.exeName = p.exeName;
    fixture.description = "[Strings]\r\nProductName=" + p.name + "\r\nProductDescription=" + p.name +
                          "\r\nProductVersion=1.0\r\nProductID=" + p.id +
                          "\r\nNeedReboot=0\r\n[shortcuts]\r\nshortcuts_count=1\r\nshortcut_0=app" + kTrail5C + ".exe\r\n";
    fixture.productFiles = {{std::string("app") + kTrail5C + ".exe", "MZ app"},
                            {std::string("docs") + kTrail5C + "/deep/notes.txt", "deep notes"}};
    if (!p.longFile.empty()) fixture.productFiles.emplace_back(p.longFile, "long");
    return fixture;
}

// Whatever a failed test may have left.
class Cleanup {
public:
    Cleanup(const Package& p, const std::string& top) : p_(p), top_(top) {}
    ~Cleanup() {
        while (HWND end = FindWindowA("#32770", "卸载完成")) {
            PostMessageA(end, WM_COMMAND, IDOK, 0);
            if (!testsupport::PollUntil([&] { return !IsWindow(end); }, 5000)) break;
        }
        testsupport::RemoveTree(top_);
        DeleteFileA((e2e::SpecialFolder(CSIDL_DESKTOPDIRECTORY) + "\\app" + kTrail5C + ".exe.lnk").c_str());
        testsupport::RemoveTree(e2e::SpecialFolder(CSIDL_COMMON_PROGRAMS) + "\\" + p_.programFolder);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, (kUninstallKeyPrefix + p_.name).c_str());
        const std::string record = testsupport::SystemFolder() + "\\ZAVOUPCom\\" + p_.id;
        SetFileAttributesA(record.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(record.c_str());
    }

private:
    Package p_;
    std::string top_;
};

// Walks to the summary with `folder` typed on the location page, then presses Next there.
::testing::AssertionResult WalkAndInstall(e2e::WizardDriver& wizard, const std::string& folder,
                                          const std::string& programFolder) {
    if (auto r = wizard.Appears(); !r) return r;
    if (auto r = wizard.Next(e2e::kAgreementPage); !r) return r;
    if (auto r = wizard.Next(e2e::kLocationPage); !r) return r;
    if (!wizard.Type(e2e::kFolderEdit, folder)) return ::testing::AssertionFailure() << "cannot type the folder";
    if (auto r = wizard.Next(e2e::kProgramFolderPage); !r) return r;
    if (!wizard.Type(e2e::kFolderEdit, programFolder)) return ::testing::AssertionFailure() << "cannot type";
    if (auto r = wizard.Next(e2e::kSummaryPage); !r) return r;
    return ::testing::AssertionSuccess();
}

// Installs `p` into `folder`, checks what landed, uninstalls it from there and checks that the
// machine is as before.
void InstallAndUninstall(const Package& p, const std::string& folder) {
    const std::set<std::string> before = e2e::MachineState();
    e2e::SetupRun install;
    ASSERT_TRUE(install.Build(Fixture(p)));
    ASSERT_TRUE(install.Start());
    e2e::WizardDriver wizard(install);
    ASSERT_TRUE(WalkAndInstall(wizard, folder, p.programFolder));
    ASSERT_TRUE(wizard.Next(e2e::kFinishPage));
    ASSERT_TRUE(testsupport::PollUntil([&] { return wizard.Offers(e2e::kWizardFinishId); }, 5000));
    ASSERT_TRUE(wizard.Finish());
    ASSERT_TRUE(install.EndsCleanly());

    EXPECT_EQ("MZ app", testsupport::ReadFileBytes(folder + "\\app" + kTrail5C + ".exe"));
    EXPECT_EQ("deep notes", testsupport::ReadFileBytes(folder + "\\docs" + kTrail5C + "\\deep\\notes.txt"));
    if (!p.longFile.empty()) {
        EXPECT_EQ("long", testsupport::ReadFileBytes(folder + "\\" + p.longFile));
    }
    const std::string link = std::string("\\app") + kTrail5C + ".exe.lnk";
    EXPECT_TRUE(testsupport::IsFile(e2e::SpecialFolder(CSIDL_DESKTOPDIRECTORY) + link));
    EXPECT_TRUE(testsupport::IsFile(e2e::SpecialFolder(CSIDL_COMMON_PROGRAMS) + "\\" + p.programFolder + link));
    const auto record = testsupport::ReadFileBytes(testsupport::SystemFolder() + "\\ZAVOUPCom\\" + p.id);
    ASSERT_TRUE(record);
    EXPECT_NE(std::string::npos, record->find("setupdirectory = \"" + folder + "\\\"")) << e2e::ForLog(*record);

    ASSERT_TRUE(e2e::UninstallThroughThePage(folder + "\\" + p.exeName, folder));
    EXPECT_EQ(before, e2e::MachineState());
}

TEST(Cp936Names, TrailByte5CInEveryNameInstallsAndUninstalls) {
    Package p;
    p.name = testsupport::UniqueName("e2e 路径") + kTrail5C;
    p.programFolder = testsupport::UniqueName("e2e 程序") + kTrail5C;
    p.exeName = std::string("安装") + kTrail5C + ".exe";
    const std::string folder = e2e::SpecialFolder(CSIDL_PROGRAM_FILES) + "\\" + p.name;
    Cleanup cleanup(p, folder);
    InstallAndUninstall(p, folder);
}

// A new folder right under Program Files, its name padded so that the path has `length` bytes.
// (One level: the install makes only the folder itself, which the uninstall removes whole.)
std::string FolderOfLength(const std::string& name, std::size_t length) {
    const std::string folder = e2e::SpecialFolder(CSIDL_PROGRAM_FILES) + "\\" + name;
    return folder + std::string(length > folder.size() ? length - folder.size() : 1, 'p');
}

TEST(LongPaths, FolderAndFileAtTheLimitInstallAndUninstall) {
    Package p;
    p.name = testsupport::UniqueName("e2e long");
    p.programFolder = testsupport::UniqueName("e2e long 程序");
    // The deepest folder, <install>\docs乗\deep, at 247 characters (248 bytes: 乗 takes two),
    // the most Windows makes.
    const std::size_t deepTail = std::string("\\docs\x81\x5C\\deep").size();
    const std::string folder = FolderOfLength(p.name, 248 - deepTail);
    Cleanup cleanup(p, folder);
    // A file in the install folder whose path takes the whole 259 bytes a path may have.
    p.longFile = std::string(259 - folder.size() - 1 - 4, 'f') + ".txt";
    ASSERT_EQ(259u, (folder + "\\" + p.longFile).size());
    InstallAndUninstall(p, folder);
}

TEST(LongPaths, BeyondTheLimitThePageRefusesAndNothingIsMade) {
    const struct {
        const char* what;
        std::size_t deepFolderBytes;  // of <install>\docs乗\deep
        std::size_t longFileBytes;    // of <install>\<long file>, 0 for none
    } cases[] = {
        {"a folder of 248 characters", 249, 0},
        {"a file path of 260 bytes", 200, 260},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Package p;
        p.name = testsupport::UniqueName("e2e long");
        p.programFolder = testsupport::UniqueName("e2e long 程序");
        const std::size_t deepTail = std::string("\\docs\x81\x5C\\deep").size();
        const std::string folder = FolderOfLength(p.name, c.deepFolderBytes - deepTail);
        Cleanup cleanup(p, folder);
        if (c.longFileBytes) p.longFile = std::string(c.longFileBytes - folder.size() - 1 - 4, 'f') + ".txt";
        const std::set<std::string> before = e2e::MachineState();

        e2e::SetupRun run;
        ASSERT_TRUE(run.Build(Fixture(p)));
        ASSERT_TRUE(run.Start());
        e2e::WizardDriver wizard(run);
        ASSERT_TRUE(WalkAndInstall(wizard, folder, p.programFolder));
        wizard.Sheet().PressWizardButton(PSBTN_NEXT);
        ASSERT_TRUE(run.ExpectMessageBox(kActionCaption, kCopyFailed, true));
        EXPECT_EQ(e2e::kSummaryPage, wizard.PageCaption());
        ASSERT_TRUE(wizard.Cancel());
        ASSERT_TRUE(run.EndsCleanly());
        // No link, no program folder, no uninstall entry, no record; no file was cut short and
        // written elsewhere (the copy stops at the first path that does not fit).
        std::set<std::string> after = e2e::MachineState();
        for (auto it = after.begin(); it != after.end();)
            it = it->rfind(folder, 0) == 0 ? after.erase(it) : std::next(it);
        EXPECT_EQ(before, after);
        if (c.longFileBytes == 0) {
            EXPECT_FALSE(testsupport::PathExists(folder + "\\docs\x81\x5C\\deep"));
        }
    }
}

}  // namespace
