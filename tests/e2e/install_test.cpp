// A whole installation through the wizard, from the user's side: what lands in the install folder,
// the links, the uninstall entry, the install record and the package's own install program; the
// late failures that undo everything; the early refusals that keep the page; the finish page.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <prsht.h>
#include <shlobj.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/machine_state.h"
#include "tests/e2e/setup_run.h"
#include "tests/e2e/wizard_driver.h"
#include "tests/e2e/wizard_pages.h"
#include "tests/support/files.h"
#include "tests/support/prefix_state.h"
#include "tests/support/wait.h"

namespace {

using e2e::kFolderEdit;

const char kActionCaption[] = "velmora set up";
const char kUninstallKeyPrefix[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The product of the test packages: nested folders, and the helper program as the package's own
// install program (it logs its command line and exits with ZAVO_EXITWITH_CODE).
std::vector<std::pair<std::string, std::string>> ProductFiles() {
    auto installer = testsupport::ReadFileBytes(testsupport::ProgramFolder() + "exitwith.exe");
    return {{"app.exe", "MZ the product"},
            {"readme.txt", "read me"},
            {"docs/guide.txt", "a guide"},
            {"docs/deep/notes.txt", "deep notes"},
            {"docs/empty.txt", ""},
            {"exitwith.exe", installer ? *installer : std::string()}};
}

struct Product {
    std::string name = testsupport::UniqueName("e2e 安装");
    std::string id = testsupport::UniqueName("e2e_install");
    std::string programFolder = testsupport::UniqueName("e2e 程序");
    int needReboot = 0;
};

e2e::PackageFixture Fixture(const Product& p, const std::string& exeName) {
    e2e::PackageFixture fixture;
    fixture.exeName = exeName;
    fixture.description = "[Strings]\r\nProductName=" + p.name + "\r\nProductDescription=" + p.name +
                          "\r\nProductVersion=1.0\r\nProductID=" + p.id +
                          "\r\nInstallFileName=exitwith.exe\r\nNeedReboot=" + std::to_string(p.needReboot) +
                          "\r\n[shortcuts]\r\nshortcuts_count=2\r\nshortcut_0=app.exe\r\nshortcut_1=readme.txt\r\n";
    fixture.productFiles = ProductFiles();
    return fixture;
}

// Removes whatever an installation of `p` into `folder` may have left, so a failing test does
// not leave it to the next; and what the test process set up for the run.
class InstallationCleanup {
public:
    InstallationCleanup(const Product& p, const std::string& folder) : p_(p), folder_(folder) {}
    ~InstallationCleanup() {
        // A restart program left waiting by a failed test would keep its folder (and ctest's output).
        while (HWND end = FindWindowA("#32770", "卸载完成")) {
            PostMessageA(end, WM_COMMAND, IDOK, 0);
            if (!testsupport::PollUntil([&] { return !IsWindow(end); }, 5000)) break;
        }
        testsupport::RemoveTree(folder_);
        for (const char* name : {"app.exe.lnk", "readme.txt.lnk"})
            DeleteFileA((e2e::SpecialFolder(CSIDL_DESKTOPDIRECTORY) + "\\" + name).c_str());
        testsupport::RemoveTree(e2e::SpecialFolder(CSIDL_COMMON_PROGRAMS) + "\\" + p_.programFolder);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, (kUninstallKeyPrefix + p_.name).c_str());
        const std::string record = testsupport::SystemFolder() + "\\ZAVOUPCom\\" + p_.id;
        SetFileAttributesA(record.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(record.c_str());
        RemoveDirectoryA(record.c_str());
    }

private:
    Product p_;
    std::string folder_;
};

// Link target and description, read back through the shell.
struct LinkSeen {
    bool read = false;
    std::string target;
    std::string description;
};

LinkSeen ReadLink(const std::string& path) {
    LinkSeen seen;
    CoInitialize(nullptr);
    IShellLinkA* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            wchar_t wide[MAX_PATH] = {};
            MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
            if (SUCCEEDED(file->Load(wide, STGM_READ))) {
                char text[MAX_PATH] = {};
                link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
                seen.target = text;
                text[0] = '\0';
                link->GetDescription(text, MAX_PATH);
                seen.description = text;
                seen.read = true;
            }
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return seen;
}

std::vector<std::string> RegistryValueNames(const std::string& keyPath) {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        if (RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name);
    }
    RegCloseKey(key);
    std::sort(names.begin(), names.end());
    return names;
}

std::string RegistryString(const std::string& keyPath, const char* value) {
    char data[1024] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
    const LONG rc = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return "<no string>";
    return data;
}

// Walks a started run from the welcome page to the summary with the given install folder (typed
// when not empty) and program folder name.
::testing::AssertionResult WalkToSummary(e2e::WizardDriver& wizard, const std::string& folder,
                                         const std::string& programFolder) {
    if (auto r = wizard.Appears(); !r) return r;
    if (auto r = wizard.Next(e2e::kAgreementPage); !r) return r;
    if (auto r = wizard.Next(e2e::kLocationPage); !r) return r;
    if (!folder.empty() && !wizard.Type(kFolderEdit, folder)) return ::testing::AssertionFailure() << "cannot type";
    if (auto r = wizard.Next(e2e::kProgramFolderPage); !r) return r;
    if (!wizard.Type(kFolderEdit, programFolder)) return ::testing::AssertionFailure() << "cannot type";
    return wizard.Next(e2e::kSummaryPage);
}

std::string InstallFolderFor(const Product& p) { return e2e::SpecialFolder(CSIDL_PROGRAM_FILES) + "\\" + p.name; }

// The restart program's closing dialog, once it is shown whole (found by its caption, it may be
// seen while its controls are still being made); empty when none came within the limit.
e2e::Dialog WaitForEndDialog() {
    HWND found = nullptr;
    testsupport::PollUntil(
        [&] {
            found = FindWindowA("#32770", "卸载完成");
            return found && IsWindowVisible(found) && GetDlgItem(found, IDOK);
        },
        e2e::kWindowTimeoutMs);
    return e2e::Dialog(found && IsWindowVisible(found) ? found : nullptr);
}

// --- a complete installation -----------------------------------------------------------------

TEST(Install, EverythingLandsWhereItShouldAndTheRecordListsIt) {
    const Product p;
    const std::string folder = InstallFolderFor(p);
    InstallationCleanup cleanup(p, folder);
    testsupport::ScratchFolder logs("e2e_install_log");
    testsupport::ScopedEnvironment log("ZAVO_EXITWITH_LOG", logs.Path() + "install.log");
    testsupport::ScopedEnvironment code("ZAVO_EXITWITH_CODE", "1");  // not a failure code

    e2e::SetupRun run;
    const std::string exeName = "install_full.exe";
    ASSERT_TRUE(run.Build(Fixture(p, exeName)));
    ASSERT_TRUE(run.Start());
    e2e::WizardDriver wizard(run);
    ASSERT_TRUE(WalkToSummary(wizard, "", p.programFolder));
    ASSERT_TRUE(wizard.Next(e2e::kFinishPage));
    ASSERT_TRUE(testsupport::PollUntil([&] { return wizard.Offers(e2e::kWizardFinishId); }, 5000));
    ASSERT_TRUE(wizard.Finish());
    EXPECT_TRUE(run.EndsCleanly());

    // The product's files, nested folders included, with their contents and times.
    for (const auto& [relative, content] : ProductFiles()) {
        std::string path = folder + "\\" + relative;
        std::replace(path.begin(), path.end(), '/', '\\');
        EXPECT_EQ(content, testsupport::ReadFileBytes(path)) << relative;
        WIN32_FILE_ATTRIBUTE_DATA data{};
        ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) << relative;
        const ULONGLONG written = (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
        EXPECT_EQ(0x01D0000000000000ull, written) << relative;  // the fixture's packing time
    }
    // The setup program's copy, which the uninstall entry and link start.
    const std::string uninstaller = folder + "\\" + exeName;
    EXPECT_EQ(testsupport::ReadFileBytes(run.ExePath()), testsupport::ReadFileBytes(uninstaller));
    // Beside the product only what the staging folder held besides it: the module, the restart
    // program and the description. The archive the product came in was deleted once unpacked, so
    // its bytes do not land here a second time.
    EXPECT_EQ((std::vector<std::string>{"ZAVOInstallRestart.exe", "ZURIZU.dll", "app.exe", "docs", "exitwith.exe",
                                        exeName, "package.ini", "readme.txt"}),
              testsupport::ListFolder(folder + "\\"));

    // Two links per shortcut name, and the uninstall link, each with its target and "velmora".
    const std::string desktop = e2e::SpecialFolder(CSIDL_DESKTOPDIRECTORY);
    const std::string programs = e2e::SpecialFolder(CSIDL_COMMON_PROGRAMS) + "\\" + p.programFolder;
    const struct {
        std::string link;
        std::string target;
    } links[] = {
        {desktop + "\\app.exe.lnk", folder + "\\app.exe"},
        {programs + "\\app.exe.lnk", folder + "\\app.exe"},
        {desktop + "\\readme.txt.lnk", folder + "\\readme.txt"},
        {programs + "\\readme.txt.lnk", folder + "\\readme.txt"},
        {programs + "\\uninstall.lnk", uninstaller},
    };
    for (const auto& l : links) {
        const LinkSeen seen = ReadLink(l.link);
        EXPECT_TRUE(seen.read) << e2e::ForLog(l.link);
        EXPECT_EQ(l.target, seen.target) << e2e::ForLog(l.link);
        EXPECT_EQ("velmora", seen.description) << e2e::ForLog(l.link);
    }

    // The uninstall entry: three values, nothing else.
    const std::string key = kUninstallKeyPrefix + p.name;
    EXPECT_EQ((std::vector<std::string>{"DisplayIcon", "DisplayName", "UninstallString"}), RegistryValueNames(key));
    EXPECT_EQ(p.name, RegistryString(key, "DisplayName"));
    EXPECT_EQ(uninstaller, RegistryString(key, "UninstallString"));
    EXPECT_EQ(uninstaller, RegistryString(key, "DisplayIcon"));

    // The package's install program ran once, with "install___".
    EXPECT_EQ("\"" + folder + "\\exitwith.exe\" \"install___\"\r\n", testsupport::ReadFileBytes(logs.Path() + "install.log"));

    // The record: hidden, and its text in the action's order. The copied top-level files come in
    // the order the copy met them; the setup program's copy is last.
    const std::string recordPath = testsupport::SystemFolder() + "\\ZAVOUPCom\\" + p.id;
    const DWORD attributes = GetFileAttributesA(recordPath.c_str());
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
    const auto record = testsupport::ReadFileBytes(recordPath);
    ASSERT_TRUE(record);
    const std::string expectedHead =
        "[setup]\r\ninstallexe = \"" + folder + "\\exitwith.exe\"\r\nsetupdirectory = \"" + folder + "\\\"\r\n" +
        "uninstallkey = \"" + key + "\"\r\nproductname = \"" + p.name + "\"\r\n[shortcuts]\r\nshortcuts_count=5\r\n" +
        "shortcut_0_link=\"" + desktop + "\\app.exe.lnk\"\r\nshortcut_0_directory=\"\"\r\n" +
        "shortcut_1_link=\"" + programs + "\\app.exe.lnk\"\r\nshortcut_1_directory=\"" + programs + "\\\"\r\n" +
        "shortcut_2_link=\"" + desktop + "\\readme.txt.lnk\"\r\nshortcut_2_directory=\"\"\r\n" +
        "shortcut_3_link=\"" + programs + "\\readme.txt.lnk\"\r\nshortcut_3_directory=\"\"\r\n" +
        "shortcut_4_link=\"" + programs + "\\uninstall.lnk\"\r\nshortcut_4_directory=\"\"\r\n" +
        "[directories]\r\ndirectory_count=1\r\ndirectory_0=\"" + folder + "\\\"\r\n[files]\r\n";
    ASSERT_EQ(0u, record->find(expectedHead)) << e2e::ForLog(*record);
    // Files: every top-level file of the install folder but the setup copy, then the setup copy.
    std::set<std::string> topLevel;
    for (const std::string& name : testsupport::ListFolder(folder + "\\"))
        if (testsupport::IsFile(folder + "\\" + name) && name != exeName) topLevel.insert(name);
    std::string filesText = record->substr(expectedHead.size());
    std::vector<std::string> listed;
    std::size_t count = 0;
    ASSERT_EQ(1, sscanf(filesText.c_str(), "file_count=%zu", &count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::string keyText = "file_" + std::to_string(i) + "=\"";
        const std::size_t at = filesText.find(keyText);
        ASSERT_NE(std::string::npos, at);
        const std::size_t start = at + keyText.size();
        listed.push_back(filesText.substr(start, filesText.find('"', start) - start));
    }
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(exeName, listed.back());
    listed.pop_back();
    EXPECT_EQ(topLevel, std::set<std::string>(listed.begin(), listed.end()));
    EXPECT_EQ(listed.size(), topLevel.size());
}

// --- late failures: everything undone --------------------------------------------------------

// Each failure comes after files, links and the uninstall entry were made: the action says why,
// undoes all of it and stays on the summary page; the machine is as it was before.
TEST(Install, LateFailuresUndoEverything) {
    struct Case {
        const char* what;
        std::string exitCode;      // of the package's install program
        bool longName;             // a product name that makes UninstallString longer than 254 bytes
        bool recordUnwritable;     // a folder stands where the record file must go
        std::string message;
    };
    const std::string registryWarning =
        "安装可能不正确，某些防火墙或防病毒软件阻止了对注册表的写入，请关闭你的防火墙或防病毒软件，然后，继续安装！";
    const Case cases[] = {
        {"install program -6", "-6", false, false, registryWarning},
        {"install program -3", "-3", false, false, registryWarning},
        {"uninstall string too long", "0", true, false,
         "安装失败，某些防火墙或防病毒程序阻止了安装程序写入注册表，请关闭这些防火墙，然后继续！"},
        {"record cannot be written", "0", false, true, "安装失败，无法写入安装记录，请确认安装程序有管理员权限，然后重试！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Product p;
        if (c.longName) {
            // C:\Program Files\ + name + \ + exe name: 17 + 219 + 1 + 20 = 257 bytes.
            p.name = testsupport::UniqueName("long");
            p.name += std::string(219 - p.name.size(), 'n');
        }
        const std::string folder = InstallFolderFor(p);
        InstallationCleanup cleanup(p, folder);
        testsupport::ScratchFolder logs("e2e_late_log");
        testsupport::ScopedEnvironment log("ZAVO_EXITWITH_LOG", logs.Path() + "install.log");
        testsupport::ScopedEnvironment code("ZAVO_EXITWITH_CODE", c.exitCode);
        const std::string recordPath = testsupport::SystemFolder() + "\\ZAVOUPCom\\" + p.id;
        const std::set<std::string> before = e2e::MachineState();
        if (c.recordUnwritable) {
            ASSERT_TRUE(CreateDirectoryA(recordPath.c_str(), nullptr));
        }

        e2e::SetupRun run;
        ASSERT_TRUE(run.Build(Fixture(p, "late_fail_12345678.exe")));
        ASSERT_TRUE(run.Start());
        e2e::WizardDriver wizard(run);
        ASSERT_TRUE(WalkToSummary(wizard, "", p.programFolder));
        ASSERT_TRUE(wizard.Sheet().PressWizardButton(PSBTN_NEXT));
        EXPECT_TRUE(run.ExpectMessageBox(kActionCaption, c.message, true));
        EXPECT_EQ(e2e::kSummaryPage, wizard.PageCaption());
        EXPECT_FALSE(testsupport::PathExists(folder));
        ASSERT_TRUE(wizard.Cancel());
        EXPECT_TRUE(run.EndsCleanly());
        if (c.recordUnwritable) RemoveDirectoryA(recordPath.c_str());
        EXPECT_EQ(before, e2e::MachineState());
    }
}

// --- early refusals: the page stays ---------------------------------------------------------

// A folder typed by hand that holds files passes the location page only when it was judged
// before the files came; here it is filled between the pages, so the action meets it.
TEST(Install, FolderFilledAfterTheLocationPageIsRefusedByTheAction) {
    const Product p;
    testsupport::ScratchFolder scratch("e2e_filled");
    const std::string folder = scratch.Path() + "target";
    InstallationCleanup cleanup(p, folder);
    e2e::SetupRun run;
    ASSERT_TRUE(run.Build(Fixture(p, "filled_later.exe")));
    ASSERT_TRUE(run.Start());
    e2e::WizardDriver wizard(run);
    ASSERT_TRUE(WalkToSummary(wizard, folder, p.programFolder));
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(testsupport::WriteFileBytes(folder + "\\mine.txt", "the user's own file"));
    ASSERT_TRUE(wizard.Sheet().PressWizardButton(PSBTN_NEXT));
    EXPECT_TRUE(run.ExpectMessageBox(
        kActionCaption, "安装目录非空，请确认安装目录为一个全新的目录,安装程序需要一个全新的目录进行安装，这样可以保证数据的安全！", true));
    EXPECT_EQ(e2e::kSummaryPage, wizard.PageCaption());
    EXPECT_EQ((std::vector<std::string>{"mine.txt"}), testsupport::ListFolder(folder + "\\"));
    ASSERT_TRUE(wizard.Cancel());
    EXPECT_TRUE(run.EndsCleanly());
}

// An optical drive (R: in the test prefix) is read-only: the drive check says so.
TEST(Install, OpticalDriveIsRefusedByTheDriveCheck) {
    if (GetDriveTypeA("R:\\") != DRIVE_CDROM) GTEST_SKIP() << "no optical drive R: in this prefix (scripts/test maps one)";
    const Product p;
    InstallationCleanup cleanup(p, "R:\\app");
    e2e::SetupRun run;
    ASSERT_TRUE(run.Build(Fixture(p, "optical.exe")));
    ASSERT_TRUE(run.Start());
    e2e::WizardDriver wizard(run);
    ASSERT_TRUE(WalkToSummary(wizard, "R:\\app", p.programFolder));
    ASSERT_TRUE(wizard.Sheet().PressWizardButton(PSBTN_NEXT));
    EXPECT_TRUE(run.ExpectMessageBox("Setup", "光驱是只读的", true));
    EXPECT_TRUE(run.ExpectMessageBox(kActionCaption, "所选择的安装目录无效！", true));
    EXPECT_EQ(e2e::kSummaryPage, wizard.PageCaption());
    ASSERT_TRUE(wizard.Cancel());
    EXPECT_TRUE(run.EndsCleanly());
}

// A drive that does not exist is caught as soon as its space is measured, on the location page.
TEST(Install, InvalidDriveIsRefusedOnTheLocationPage) {
    const Product p;
    e2e::SetupRun run;
    ASSERT_TRUE(run.Build(Fixture(p, "invalid_drive.exe")));
    ASSERT_TRUE(run.Start());
    e2e::WizardDriver wizard(run);
    ASSERT_TRUE(wizard.Appears());
    ASSERT_TRUE(wizard.Next(e2e::kAgreementPage));
    ASSERT_TRUE(wizard.Next(e2e::kLocationPage));
    ASSERT_TRUE(wizard.Type(kFolderEdit, "Q:\\app"));
    ASSERT_TRUE(wizard.Sheet().PressWizardButton(PSBTN_NEXT));
    EXPECT_TRUE(run.ExpectMessageBox("Setup", "Q:是无效的驱动器", true));
    EXPECT_TRUE(run.ExpectMessageBox("Setup", "磁盘空间不足，请选择其他磁盘安装！", true));
    EXPECT_EQ(e2e::kLocationPage, wizard.PageCaption());
    ASSERT_TRUE(wizard.Cancel());
    EXPECT_TRUE(run.EndsCleanly());
}

// A copy that fails half-way (the small drive S: fills up) says so and keeps what was copied;
// Next again then meets a folder that is no longer empty.
TEST(Install, FailedCopySaysSoAndNextAgainFindsTheFolderNotEmpty) {
    ULARGE_INTEGER free{};
    if (GetDriveTypeA("S:\\") == DRIVE_NO_ROOT_DIR || !GetDiskFreeSpaceExA("S:\\", &free, nullptr, nullptr))
        GTEST_SKIP() << "no small drive S: in this prefix (scripts/test maps one)";
    Product p;
    const std::string folder = "S:\\" + testsupport::UniqueName("copy");
    InstallationCleanup cleanup(p, folder);
    e2e::PackageFixture fixture = Fixture(p, "copy_fails.exe");
    // More than S: holds, in a file that does not compress; the description claims little.
    std::string big(static_cast<std::size_t>(free.QuadPart + (1u << 20)), '\0');
    unsigned state = 12345;
    for (char& ch : big) ch = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    fixture.productFiles.emplace_back("big.bin", big);
    fixture.description += "[install_size]\r\nSize=1000\r\n";
    fixture.keepInstallSize = true;
    e2e::SetupRun run;
    ASSERT_TRUE(run.Build(fixture));
    ASSERT_TRUE(run.Start());
    e2e::WizardDriver wizard(run);
    ASSERT_TRUE(WalkToSummary(wizard, folder, p.programFolder));
    ASSERT_TRUE(wizard.Sheet().PressWizardButton(PSBTN_NEXT));
    EXPECT_TRUE(run.ExpectMessageBox(kActionCaption, "安装失败，请确认安装目录可写！", true));
    EXPECT_EQ(e2e::kSummaryPage, wizard.PageCaption());
    ASSERT_TRUE(wizard.Sheet().PressWizardButton(PSBTN_NEXT));
    EXPECT_TRUE(run.ExpectMessageBox(
        kActionCaption, "安装目录非空，请确认安装目录为一个全新的目录,安装程序需要一个全新的目录进行安装，这样可以保证数据的安全！", true));
    ASSERT_TRUE(wizard.Cancel());
    EXPECT_TRUE(run.EndsCleanly());
}

// --- the finish page ------------------------------------------------------------------------

// Finish waits a second; without a restart asked for, both restart choices are off.
TEST(Install, FinishComesAfterASecondAndOffersNoRestartUnlessAsked) {
    const Product p;
    const std::string folder = InstallFolderFor(p);
    InstallationCleanup cleanup(p, folder);
    e2e::SetupRun run;
    ASSERT_TRUE(run.Build(Fixture(p, "finish_page.exe")));
    ASSERT_TRUE(run.Start());
    e2e::WizardDriver wizard(run);
    ASSERT_TRUE(WalkToSummary(wizard, "", p.programFolder));
    ASSERT_TRUE(wizard.Next(e2e::kFinishPage));
    EXPECT_FALSE(wizard.Offers(e2e::kWizardFinishId));
    EXPECT_FALSE(wizard.Offers(e2e::kWizardBackId));
    EXPECT_FALSE(wizard.IsEnabled(e2e::kRestartNow));
    EXPECT_FALSE(wizard.IsEnabled(e2e::kRestartLater));
    EXPECT_FALSE(wizard.IsChecked(e2e::kRestartNow));
    EXPECT_FALSE(wizard.IsChecked(e2e::kRestartLater));
    const ULONGLONG shown = GetTickCount64();
    ASSERT_TRUE(testsupport::PollUntil([&] { return wizard.Offers(e2e::kWizardFinishId); }, 5000));
    EXPECT_GE(GetTickCount64() - shown + 100, 900u);  // about a second after the page came
    ASSERT_TRUE(wizard.Finish());
    EXPECT_TRUE(run.EndsCleanly());
}

// --- uninstall -------------------------------------------------------------------------------

// Installs `p` from `run`'s package through the wizard into its proposed folder.
::testing::AssertionResult InstallThroughTheWizard(e2e::SetupRun& run, const Product& p) {
    if (auto r = run.Start(); !r) return r;
    e2e::WizardDriver wizard(run);
    if (auto r = WalkToSummary(wizard, "", p.programFolder); !r) return r;
    if (auto r = wizard.Next(e2e::kFinishPage); !r) return r;
    if (!testsupport::PollUntil([&] { return wizard.Offers(e2e::kWizardFinishId); }, 5000))
        return ::testing::AssertionFailure() << "Finish never came";
    if (auto r = wizard.Finish(); !r) return r;
    return run.EndsCleanly();
}

// The package's install program is the sample's helper: its exit code is what install_helper.ini
// beside it says, so a test can change it between two presses of "卸载".
e2e::PackageFixture HelperFixture(const Product& p, const std::string& exeName) {
    e2e::PackageFixture fixture = Fixture(p, exeName);
    const std::string helper = "install_helper.exe";
    fixture.description.replace(fixture.description.find("exitwith.exe"), 12, helper);
    auto bytes = testsupport::ReadFileBytes(testsupport::ProgramFolder() + helper);
    fixture.productFiles.emplace_back(helper, bytes ? *bytes : std::string());
    return fixture;
}

// The uninstaller is the setup's copy in the install folder: it shows the one uninstall page, and
// "卸载" runs the install program with "uninstall___" and removes the links, the program folder,
// the uninstall entry, the record and the product's files; the restart program then removes the
// rest of the install folder, the uninstaller included, says so, and leaves nothing of itself.
// Setup then offers installation again.
TEST(Uninstall, FromTheInstallFolderRemovesTheProduct) {
    const Product p;
    const std::string folder = InstallFolderFor(p);
    InstallationCleanup cleanup(p, folder);
    testsupport::ScratchFolder logs("e2e_uninstall_log");
    testsupport::ScopedEnvironment log("ZAVO_EXITWITH_LOG", logs.Path() + "install.log");
    const std::set<std::string> before = e2e::MachineState();
    const std::string exeName = "uninstall_me.exe";
    e2e::SetupRun install;
    ASSERT_TRUE(install.Build(Fixture(p, exeName)));
    ASSERT_TRUE(InstallThroughTheWizard(install, p));

    e2e::SetupRun uninstall;
    uninstall.Use(folder + "\\" + exeName);
    ASSERT_TRUE(uninstall.Start());
    e2e::WizardDriver wizard(uninstall);
    ASSERT_TRUE(wizard.Appears());
    EXPECT_EQ(e2e::kUninstallPage, wizard.PageCaption());
    ASSERT_TRUE(testsupport::PollUntil([&] { return wizard.ButtonText(e2e::kWizardFinishId) == "卸载"; }, 5000));
    ASSERT_TRUE(wizard.Finish());
    DWORD exitCode = 1;
    std::string report;
    ASSERT_TRUE(uninstall.Process().WaitForExit(exitCode, report)) << report;
    EXPECT_EQ(0u, exitCode);

    // The restart program finishes the removal once the uninstaller has ended, then says so.
    e2e::Dialog endDialog = WaitForEndDialog();
    ASSERT_TRUE(endDialog);
    EXPECT_EQ(p.name + " 已成功地从您的计算机上删除。", endDialog.ControlText(1402)) << e2e::ForLog(endDialog.ControlText(1402));
    EXPECT_FALSE(IsWindowVisible(endDialog.Control(1403)));  // no restart asked for
    EXPECT_FALSE(testsupport::PathExists(folder));
    ASSERT_TRUE(endDialog.Click(IDOK));
    // Nothing stays: no staging folder, no picture copy, not the restart program itself.
    EXPECT_TRUE(testsupport::PollUntil([&] { return uninstall.NewStagingFolders().empty(); }, 15000));

    EXPECT_EQ("\"" + folder + "\\exitwith.exe\" \"install___\"\r\n\"" + folder + "\\exitwith.exe\" \"uninstall___\"\r\n",
              testsupport::ReadFileBytes(logs.Path() + "install.log"));
    EXPECT_EQ(before, e2e::MachineState());

    // The record is gone: the original setup starts in install mode again.
    e2e::SetupRun again;
    again.Use(install.ExePath());
    ASSERT_TRUE(again.Start());
    e2e::WizardDriver second(again);
    ASSERT_TRUE(second.Appears());
    EXPECT_EQ(e2e::kWelcomePage, second.PageCaption());
    ASSERT_TRUE(second.Cancel());
    EXPECT_TRUE(again.EndsCleanly());
}

// An install program that reports blocked registry writes stops the uninstall before anything
// is removed; the page stays, and once the cause is gone a second press removes the product.
TEST(Uninstall, InstallProgramFailureKeepsEverythingUntilTheNextPress) {
    const Product p;
    const std::string folder = InstallFolderFor(p);
    InstallationCleanup cleanup(p, folder);
    const std::string exeName = "uninstall_retry.exe";
    e2e::SetupRun install;
    ASSERT_TRUE(install.Build(HelperFixture(p, exeName)));
    ASSERT_TRUE(InstallThroughTheWizard(install, p));
    const std::string key = kUninstallKeyPrefix + p.name;
    const std::string record = testsupport::SystemFolder() + "\\ZAVOUPCom\\" + p.id;
    ASSERT_TRUE(testsupport::WriteFileBytes(folder + "\\install_helper.ini", "[install_helper]\r\nexit_code=-5\r\n"));

    e2e::SetupRun uninstall;
    uninstall.Use(folder + "\\" + exeName);
    ASSERT_TRUE(uninstall.Start());
    e2e::WizardDriver wizard(uninstall);
    ASSERT_TRUE(wizard.Appears());
    ASSERT_TRUE(wizard.Sheet().PressWizardButton(PSBTN_FINISH));
    EXPECT_TRUE(uninstall.ExpectMessageBox(
        "Velmora卸载", "安装可能不正确，某些防火墙或防病毒软件阻止了对注册表的写入，请关闭你的防火墙或防病毒软件，然后，继续安装！", true));
    EXPECT_EQ(e2e::kUninstallPage, wizard.PageCaption());
    EXPECT_TRUE(testsupport::PathExists(folder + "\\app.exe"));
    EXPECT_TRUE(testsupport::PathExists(record));
    EXPECT_EQ(p.name, RegistryString(key, "DisplayName"));
    EXPECT_TRUE(ReadLink(e2e::SpecialFolder(CSIDL_DESKTOPDIRECTORY) + "\\app.exe.lnk").read);

    ASSERT_TRUE(testsupport::WriteFileBytes(folder + "\\install_helper.ini", "[install_helper]\r\nexit_code=0\r\n"));
    ASSERT_TRUE(wizard.Finish());
    ASSERT_TRUE(WaitForEndDialog().Click(IDOK));
    EXPECT_TRUE(testsupport::PollUntil([&] { return uninstall.NewStagingFolders().empty(); }, 15000));
    EXPECT_FALSE(testsupport::PathExists(folder));
    EXPECT_FALSE(testsupport::PathExists(record));
    EXPECT_EQ("<no key>", RegistryString(key, "DisplayName"));
    EXPECT_FALSE(testsupport::PathExists(e2e::SpecialFolder(CSIDL_DESKTOPDIRECTORY) + "\\app.exe.lnk"));
}

// The install program gone from the install folder: nothing to run, the removal goes on. Present
// but not a program: "运行卸载程序失败！" and everything stays.
TEST(Uninstall, InstallProgramMissingOrNotStartable) {
    for (bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "missing" : "not startable");
        const Product p;
        const std::string folder = InstallFolderFor(p);
        InstallationCleanup cleanup(p, folder);
        const std::string exeName = missing ? "uninstall_missing.exe" : "uninstall_broken.exe";
        e2e::SetupRun install;
        ASSERT_TRUE(install.Build(Fixture(p, exeName)));
        ASSERT_TRUE(InstallThroughTheWizard(install, p));
        const std::string program = folder + "\\exitwith.exe";
        if (missing) {
            ASSERT_TRUE(DeleteFileA(program.c_str()));
        } else {
            ASSERT_TRUE(testsupport::WriteFileBytes(program, "not a program"));
        }

        e2e::SetupRun uninstall;
        uninstall.Use(folder + "\\" + exeName);
        ASSERT_TRUE(uninstall.Start());
        e2e::WizardDriver wizard(uninstall);
        ASSERT_TRUE(wizard.Appears());
        ASSERT_TRUE(wizard.Sheet().PressWizardButton(PSBTN_FINISH));
        if (missing) {
            ASSERT_TRUE(WaitForEndDialog().Click(IDOK));
            EXPECT_TRUE(testsupport::PollUntil([&] { return !testsupport::PathExists(folder); }, 15000));
        } else {
            EXPECT_TRUE(uninstall.ExpectMessageBox("Velmora卸载", "运行卸载程序失败！", false));
            EXPECT_EQ(e2e::kUninstallPage, wizard.PageCaption());
            EXPECT_TRUE(testsupport::PathExists(folder + "\\app.exe"));
            EXPECT_TRUE(testsupport::PathExists(testsupport::SystemFolder() + "\\ZAVOUPCom\\" + p.id));
            ASSERT_TRUE(wizard.Cancel());
        }
        EXPECT_TRUE(testsupport::PollUntil([&] { return uninstall.NewStagingFolders().empty(); }, 15000));
    }
}

// A program folder the user had before the install is not setup's to remove: its links go, the
// folder stays.
TEST(Uninstall, ProgramFolderThatExistedBeforeStays) {
    const Product p;
    const std::string folder = InstallFolderFor(p);
    InstallationCleanup cleanup(p, folder);
    const std::string programs = e2e::SpecialFolder(CSIDL_COMMON_PROGRAMS) + "\\" + p.programFolder;
    ASSERT_TRUE(CreateDirectoryA(programs.c_str(), nullptr));
    const std::string exeName = "uninstall_keeps_folder.exe";
    e2e::SetupRun install;
    ASSERT_TRUE(install.Build(Fixture(p, exeName)));
    ASSERT_TRUE(InstallThroughTheWizard(install, p));
    ASSERT_TRUE(testsupport::PathExists(programs + "\\uninstall.lnk"));

    e2e::SetupRun uninstall;
    uninstall.Use(folder + "\\" + exeName);
    ASSERT_TRUE(uninstall.Start());
    e2e::WizardDriver wizard(uninstall);
    ASSERT_TRUE(wizard.Appears());
    ASSERT_TRUE(wizard.Finish());
    ASSERT_TRUE(WaitForEndDialog().Click(IDOK));
    EXPECT_TRUE(testsupport::PollUntil([&] { return uninstall.NewStagingFolders().empty(); }, 15000));
    EXPECT_TRUE(testsupport::IsFolder(programs));
    EXPECT_EQ(std::vector<std::string>{}, testsupport::ListFolder(programs + "\\"));
    EXPECT_FALSE(testsupport::PathExists(folder));
}

// The record of an installed product, damaged or edited by hand (the record folder needs
// administrative rights, the damage does not): the copy in the install folder still shows its
// uninstall page, "卸载" goes through, and nothing outside the install folder is deleted, started
// or unregistered, whatever the record names.
TEST(Uninstall, DamagedRecordDeletesNothingOutsideTheInstallFolder) {
    const Product p;
    const std::string folder = InstallFolderFor(p);
    InstallationCleanup cleanup(p, folder);
    testsupport::ScratchFolder logs("e2e_damaged_log");
    testsupport::ScopedEnvironment log("ZAVO_EXITWITH_LOG", logs.Path() + "install.log");
    const std::string exeName = "uninstall_damaged.exe";
    e2e::SetupRun install;
    ASSERT_TRUE(install.Build(Fixture(p, exeName)));
    ASSERT_TRUE(InstallThroughTheWizard(install, p));
    const std::string installed = "\"" + folder + "\\exitwith.exe\" \"install___\"\r\n";
    ASSERT_EQ(installed, testsupport::ReadFileBytes(logs.Path() + "install.log"));

    // What a record could aim at: a folder of files (never empty, so no removal of an empty folder
    // is mistaken for deletion), a program, a file beside the install folder and one at the root
    // of the drive, and a registry key.
    testsupport::ScratchFolder victims("e2e_victims");
    const std::string victim = victims.Path() + "victim.txt";
    const std::string victimProgram = victims.Path() + "victim.exe";
    ASSERT_TRUE(testsupport::WriteFileBytes(victim, "keep me"));
    ASSERT_TRUE(CopyFileA((testsupport::ProgramFolder() + "exitwith.exe").c_str(), victimProgram.c_str(), FALSE));
    const std::string besideName = testsupport::UniqueName("e2e_victim") + ".txt";
    const std::string beside = folder.substr(0, folder.rfind('\\') + 1) + besideName;
    const std::string atRoot = folder.substr(0, 3) + testsupport::UniqueName("e2e_victim") + ".txt";
    const std::string victimKey = "SOFTWARE\\" + testsupport::UniqueName("e2e_victim");
    struct VictimsOutsideTheScratchFolder {
        std::string beside, atRoot, key;
        ~VictimsOutsideTheScratchFolder() {
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
            for (const std::string& path : {beside, atRoot}) DeleteFileA(path.c_str());
        }
    } removeLater{beside, atRoot, victimKey};
    for (const std::string& path : {beside, atRoot}) ASSERT_TRUE(testsupport::WriteFileBytes(path, "keep me"));
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, victimKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                             &key, nullptr));
    RegCloseKey(key);

    const std::string binaryLine("\x01\xff\xfe binary \0 bytes\n", 19);
    struct Case {
        const char* what;
        std::string record;
        bool removesTheProduct;  // the record still names the install folder soundly
    } cases[] = {
        {"0 bytes", "", false},
        {"the drive's root as the install folder",
         "[setup]\r\ninstallexe = \"" + folder + "\\exitwith.exe\"\r\nsetupdirectory = \"" + folder.substr(0, 3) +
             "\"\r\n[files]\r\nfile_count=2\r\nfile_0=\"" + atRoot.substr(3) + "\"\r\nfile_1=\"" + exeName + "\"\r\n",
         false},
        // Last: its uninstall goes through and the restart program removes the install folder.
        {"hostile entries, LF line ends, binary bytes and absurd counts",
         "[setup]\ninstallexe = \"" + victimProgram + "\"\nsetupdirectory = \"" + folder + "\\\"\nuninstallkey = \"" +
             victimKey + "\"\nproductname = \"" + std::string(600, 'n') + "\"\n" + binaryLine +
             "[shortcuts]\nshortcuts_count=2000000000\nshortcut_0_link=\"" + victim + "\"\nshortcut_0_directory=\"" +
             victims.Path() + "\"\n[directories]\ndirectory_count=3\ndirectory_0=\"" + folder.substr(0, 3) +
             "\"\ndirectory_1=\"" + victims.Path() + "\"\ndirectory_2=\"..\\\"\n[files]\nfile_count=2147483647\nfile_0=\"..\\" +
             besideName + "\"\nfile_1=\"" + victim + "\"\nfile_2=\"CON\"\nfile_3=\"\\\\.\\" + victim + "\"\nfile_4=\"app.exe\"\n",
         true},
    };
    const std::string recordPath = testsupport::SystemFolder() + "\\ZAVOUPCom\\" + p.id;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetFileAttributesA(recordPath.c_str(), FILE_ATTRIBUTE_NORMAL);  // Save left it hidden
        ASSERT_TRUE(testsupport::WriteFileBytes(recordPath, c.record));

        e2e::SetupRun uninstall;
        uninstall.Use(folder + "\\" + exeName);
        ASSERT_TRUE(uninstall.Start());
        e2e::WizardDriver wizard(uninstall);
        ASSERT_TRUE(wizard.Appears());
        EXPECT_EQ(e2e::kUninstallPage, wizard.PageCaption());
        ASSERT_TRUE(testsupport::PollUntil([&] { return wizard.ButtonText(e2e::kWizardFinishId) == "卸载"; }, 5000));
        ASSERT_TRUE(wizard.Finish());
        DWORD exitCode = 1;
        std::string report;
        ASSERT_TRUE(uninstall.Process().WaitForExit(exitCode, report)) << report;
        EXPECT_EQ(0u, exitCode);
        ASSERT_TRUE(WaitForEndDialog().Click(IDOK));
        EXPECT_TRUE(testsupport::PollUntil([&] { return uninstall.NewStagingFolders().empty(); }, 15000));

        for (const std::string& path : {victim, beside, atRoot})
            EXPECT_EQ("keep me", testsupport::ReadFileBytes(path).value_or("<gone>")) << path;
        EXPECT_TRUE(testsupport::PathExists(victimProgram));
        HKEY kept = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, victimKey.c_str(), 0, KEY_READ, &kept));
        if (kept) RegCloseKey(kept);
        // Neither the program the record names outside the folder nor, for the records that name
        // no sound folder, the product's own: the one line is the install's.
        EXPECT_EQ(installed, testsupport::ReadFileBytes(logs.Path() + "install.log"));
        if (c.removesTheProduct) {
            EXPECT_TRUE(testsupport::PollUntil([&] { return !testsupport::PathExists(folder); }, 15000));
            EXPECT_FALSE(testsupport::PathExists(recordPath));
        } else {
            // Nothing of the record could be trusted: everything stays, the record too.
            EXPECT_TRUE(testsupport::PathExists(folder + "\\app.exe"));
            EXPECT_TRUE(testsupport::PathExists(recordPath));
        }
    }
}

}  // namespace
