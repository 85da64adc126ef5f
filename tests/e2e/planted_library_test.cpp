// A setup saved into a Downloads folder where a web page already dropped a library of a name the
// setup might look for. Neither the setup (nor the unpacking module it loads) nor the restart
// program may ever take such a library: each planted one (tests/e2e/planted_library.cpp) leaves
// a "<name>.loaded" file beside itself the moment any process loads it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "restart/handover.h"
#include "tests/e2e/setup_run.h"
#include "tests/e2e/wizard_driver.h"
#include "tests/e2e/wizard_pages.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

namespace {

constexpr char kSetupName[] = "planted_setup.exe";
constexpr char kRestartName[] = "ZAVOInstallRestart.exe";

// The system libraries a program of ours would get by name, the unpacking module, and the
// runtime libraries the setup copies beside itself while the module runs.
const char* const kPlantedNames[] = {"version.dll", "SHFolder.dll", "uxtheme.dll", "ZURIZU.dll",
                                     "mfc71.dll",   "msvcp71.dll",  "msvcr71.dll"};

// Wine, unlike Windows, takes its own copy of a library it ships (version, uxtheme, shfolder,
// msvcr71 ...) even when a file of that name lies in the program's folder: it loads its builtin
// one under the planted file's path, and the planted code never runs. Asking Wine to prefer the
// native library for the program makes it search the way Windows does, so that a plant would
// really be taken. Wine reads this when a process starts, from
// HKCU\Software\Wine\AppDefaults\<program>\DllOverrides (the environment variable of the same
// purpose does not reach a process that a Windows program starts). Undone when the object goes.
class NativeFirst {
public:
    NativeFirst(const std::string& program, const std::string& library)
        : appKey_("Software\\Wine\\AppDefaults\\" + program), value_(library.substr(0, library.rfind('.'))) {
        HKEY existing = nullptr;
        appKeyMade_ = RegOpenKeyExA(HKEY_CURRENT_USER, appKey_.c_str(), 0, KEY_READ, &existing) != ERROR_SUCCESS;
        if (existing) RegCloseKey(existing);
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, (appKey_ + "\\DllOverrides").c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                            nullptr, &key, nullptr) != ERROR_SUCCESS) {
            return;
        }
        const char order[] = "native,builtin";
        set_ = RegSetValueExA(key, value_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(order), sizeof order) ==
               ERROR_SUCCESS;
        RegCloseKey(key);
    }
    ~NativeFirst() {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, (appKey_ + "\\DllOverrides").c_str(), 0, KEY_SET_VALUE, &key) ==
            ERROR_SUCCESS) {
            RegDeleteValueA(key, value_.c_str());
            RegCloseKey(key);
        }
        if (appKeyMade_) {
            RegDeleteKeyA(HKEY_CURRENT_USER, (appKey_ + "\\DllOverrides").c_str());
            RegDeleteKeyA(HKEY_CURRENT_USER, appKey_.c_str());
        }
    }
    NativeFirst(const NativeFirst&) = delete;
    NativeFirst& operator=(const NativeFirst&) = delete;
    bool Set() const { return set_; }

private:
    std::string appKey_;
    std::string value_;
    bool appKeyMade_ = false;
    bool set_ = false;
};

// A fresh folder holding a copy of `program` and the planted library `name`.
class DownloadsFolder {
public:
    DownloadsFolder(const std::string& program, const std::string& name) {
        if (folder_.Path().empty()) return;
        const std::string fileName = program.substr(program.find_last_of('\\') + 1);
        programPath_ = folder_.Path() + fileName;
        ready_ = CopyFileA(program.c_str(), programPath_.c_str(), FALSE) &&
                 CopyFileA((testsupport::ProgramFolder() + "planted\\" + name).c_str(), (folder_.Path() + name).c_str(),
                           FALSE);
    }
    bool Ready() const { return ready_; }
    const std::string& Path() const { return folder_.Path(); }
    const std::string& ProgramPath() const { return programPath_; }

    // The markers that loaded libraries left, each with the program that loaded it.
    std::vector<std::string> Markers() const {
        std::vector<std::string> found;
        for (const std::string& entry : testsupport::ListFolder(folder_.Path())) {
            if (entry.size() < 7 || entry.compare(entry.size() - 7, 7, ".loaded") != 0) continue;
            found.push_back(entry + " by " + testsupport::ReadFileBytes(folder_.Path() + entry).value_or("?"));
        }
        return found;
    }

private:
    testsupport::ScratchFolder folder_{"Downloads"};
    std::string programPath_;
    bool ready_ = false;
};

e2e::PackageFixture PlantFixture() {
    e2e::PackageFixture fixture;
    fixture.exeName = kSetupName;
    fixture.description = "[Strings]\r\nProductName=e2e\r\nProductDescription=e2e\r\nProductVersion=1.0\r\nProductID=" +
                          testsupport::UniqueName("e2e_planted") + "\r\nAgreementFileName=license.txt\r\n";
    fixture.plainFiles = {{"license.txt", "license"}};
    fixture.productFiles = {{"app.exe", "MZ product"}, {"data/readme.txt", "read me"}};
    return fixture;
}

// Extraction with the module, then the wizard up to the program folder page, whose Start-menu
// listing asks SHFolder.dll; by then the common controls have drawn the themed pages. Then Cancel.
TEST(PlantedLibrary, SetupTakesNoLibraryFromItsOwnFolder) {
    e2e::SetupRun build;
    ASSERT_TRUE(build.Build(PlantFixture()));
    for (const char* name : kPlantedNames) {
        SCOPED_TRACE(name);
        DownloadsFolder downloads(build.ExePath(), name);
        ASSERT_TRUE(downloads.Ready());
        const NativeFirst nativeFirst(kSetupName, name);
        ASSERT_TRUE(nativeFirst.Set());
        e2e::SetupRun run;
        run.Use(downloads.ProgramPath());
        ASSERT_TRUE(run.Start());
        e2e::WizardDriver wizard(run);
        EXPECT_TRUE(wizard.Appears());
        EXPECT_TRUE(wizard.Next(e2e::kAgreementPage));
        EXPECT_TRUE(wizard.Next(e2e::kLocationPage));
        EXPECT_TRUE(wizard.Next(e2e::kProgramFolderPage));
        EXPECT_TRUE(wizard.Cancel());
        EXPECT_TRUE(run.EndsCleanly());
        EXPECT_EQ(std::vector<std::string>(), downloads.Markers());
    }
}

// The restart program started from the Downloads folder with a hand-over line that removes
// nothing: it shows its closing dialog (common controls, title picture button), is closed, and
// removes its own file through a copy of itself.
TEST(PlantedLibrary, RestartProgramTakesNoLibraryFromItsOwnFolder) {
    const std::string restart = testsupport::ProgramFolder() + kRestartName;
    for (const char* name : kPlantedNames) {
        SCOPED_TRACE(name);
        DownloadsFolder downloads(restart, name);
        ASSERT_TRUE(downloads.Ready());
        const NativeFirst nativeFirst(kRestartName, name);
        ASSERT_TRUE(nativeFirst.Set());
        std::string commandLine =
            "\"" + downloads.ProgramPath() + "\" \"0*" + kHandOverToken + "*e2e**" + downloads.Path() + "none.bmp\"";
        std::vector<char> buffer(commandLine.begin(), commandLine.end());
        buffer.push_back('\0');
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        ASSERT_TRUE(CreateProcessA(downloads.ProgramPath().c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   downloads.Path().c_str(), &startup, &started));
        const e2e::Dialog dialog = e2e::WaitForDialog(started.dwProcessId, [](const e2e::Dialog&) { return true; });
        EXPECT_TRUE(dialog) << "no closing dialog";
        if (dialog) dialog.Click(IDOK);
        EXPECT_EQ(WaitForSingleObject(started.hProcess, e2e::kExitTimeoutMs), static_cast<DWORD>(WAIT_OBJECT_0));
        TerminateProcess(started.hProcess, 1);  // only if it is still there
        CloseHandle(started.hProcess);
        CloseHandle(started.hThread);
        // Its cleanup copy runs on after it: wait for it to have removed the program's file.
        EXPECT_TRUE(testsupport::PollUntil([&] { return !testsupport::PathExists(downloads.ProgramPath()); }, 10000));
        EXPECT_EQ(std::vector<std::string>(), downloads.Markers());
    }
}

}  // namespace
