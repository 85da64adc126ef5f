// What a run does after its extraction worker had to be ended by force: the watchdog that bounds
// the clean-up, the release of modules loaded from the staging folder, the scheduling of what
// stays for the next restart, and the whole end of such a run in a child process.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app/extract_dialog.h"
#include "app/forced_stop.h"
#include "tests/support/files.h"
#include "tests/support/prefix_state.h"
#include "tests/unit/app/child_process.h"

namespace {

std::string SystemLibrary(const char* name) { return testsupport::SystemFolder() + "\\" + name; }

// A staging folder of this test: a library (a copy of a system one), a file and a subfolder;
// removed with everything in it when the object goes.
struct StagingFolder {
    std::string root = testsupport::TempFolder() + testsupport::UniqueName("zavo_forced") + "_zavo\\";
    std::string library = root + "ZURIZU.dll";
    std::string sub = root + "docs\\";
    std::string file = sub + "readme.txt";

    StagingFolder() = default;
    ~StagingFolder() { testsupport::RemoveTree(root); }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    bool Make() {
        return CreateDirectoryA(root.c_str(), nullptr) && CreateDirectoryA(sub.c_str(), nullptr) &&
               CopyFileA(SystemLibrary("version.dll").c_str(), library.c_str(), FALSE) &&
               CopyFileA(SystemLibrary("version.dll").c_str(), file.c_str(), FALSE);
    }
};

TEST(ExitWatchdog, ArmsAndDisarms) {
    EXPECT_FALSE(IsExitWatchdogArmed());
    ASSERT_TRUE(ArmExitWatchdog(60000));
    EXPECT_TRUE(IsExitWatchdogArmed());
    ASSERT_TRUE(ArmExitWatchdog(60000)) << "arming again restarts it";
    DisarmExitWatchdog();
    EXPECT_FALSE(IsExitWatchdogArmed());
}

// Child: a run stuck after a forced stop.
TEST(ExitWatchdog, DISABLED_ChildStuckWhileArmed) {
    ASSERT_TRUE(ArmExitWatchdog(200));
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(never, 30000);
    FAIL() << "the watchdog did not end the process";
}

TEST(ExitWatchdog, EndsAStuckProcessWithExitCodeZero) {
    EXPECT_EQ(0, testing_child::RunChildTest(testsupport::ProgramPath(), "ExitWatchdog.DISABLED_ChildStuckWhileArmed"));
}

TEST(ForcedStop, ModulesLoadedFromTheStagingFolderAreReleased) {
    StagingFolder staging;
    ASSERT_TRUE(staging.Make());
    // Loaded twice, as a module and a library it loads again might do.
    ASSERT_NE(nullptr, LoadLibraryA(staging.library.c_str()));
    ASSERT_NE(nullptr, LoadLibraryA(staging.library.c_str()));
    EXPECT_FALSE(DeleteFileA(staging.library.c_str())) << "a mapped module cannot be deleted";

    EXPECT_EQ(1, ReleaseModulesLoadedFrom(staging.root));
    EXPECT_EQ(nullptr, GetModuleHandleA(staging.library.c_str()));
    EXPECT_TRUE(DeleteFileA(staging.library.c_str()));
    EXPECT_NE(nullptr, GetModuleHandleA("kernel32.dll")) << "modules elsewhere stay";
    EXPECT_EQ(0, ReleaseModulesLoadedFrom(""));
}

// The pending operations Wine keeps for the next restart, as one block of zero-separated texts.
const char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const char kPendingValue[] = "PendingFileRenameOperations";

bool ReadPending(std::vector<char>& value) {
    value.clear();
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    DWORD size = 0;
    const bool present = RegQueryValueExA(key, kPendingValue, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
    if (present) {
        value.resize(size);
        RegQueryValueExA(key, kPendingValue, nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()), &size);
        value.resize(size);
    }
    RegCloseKey(key);
    return present;
}

void RestorePending(bool present, const std::vector<char>& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    if (present)
        RegSetValueExA(key, kPendingValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(value.data()),
                       static_cast<DWORD>(value.size()));
    else
        RegDeleteValueA(key, kPendingValue);
    RegCloseKey(key);
}

// Position of `path` among the pending deletions, by its ending (the system prefixes "\??\").
std::size_t PendingPosition(const std::vector<char>& pending, const std::string& path) {
    std::string text(pending.begin(), pending.end());
    const std::string wanted = path + std::string(1, '\0');
    std::size_t at = text.find(wanted);
    return at;
}

TEST(ForcedStop, WhatStaysIsScheduledForRestartDeepestFirst) {
    std::vector<char> before;
    const bool hadPending = ReadPending(before);
    StagingFolder staging;
    ASSERT_TRUE(staging.Make());
    const std::string root = staging.root.substr(0, staging.root.size() - 1);
    const std::string sub = staging.sub.substr(0, staging.sub.size() - 1);

    EXPECT_EQ(4, ScheduleRemovalAtRestart(staging.root));
    std::vector<char> after;
    ASSERT_TRUE(ReadPending(after));
    const std::size_t file = PendingPosition(after, staging.file);
    const std::size_t library = PendingPosition(after, staging.library);
    const std::size_t subfolder = PendingPosition(after, sub);
    const std::size_t rootFolder = PendingPosition(after, root);
    ASSERT_NE(std::string::npos, file);
    ASSERT_NE(std::string::npos, library);
    ASSERT_NE(std::string::npos, subfolder);
    ASSERT_NE(std::string::npos, rootFolder);
    EXPECT_LT(file, subfolder);
    EXPECT_LT(library, rootFolder);
    EXPECT_LT(subfolder, rootFolder);

    RestorePending(hadPending, before);
}

// --- a whole run after a forced stop, in a child process -----------------------------------------

const char kStagingVariable[] = "ZAVO_FORCED_STAGING";
HANDLE gNeverSet = nullptr;

// Loads the staging folder's module, as unpacking does, and then blocks inside it.
int StuckInTheModule(IExtractProgress* progress) {
    char root[MAX_PATH] = {};
    GetEnvironmentVariableA(kStagingVariable, root, sizeof root);
    LoadLibraryA((std::string(root) + "ZURIZU.dll").c_str());
    HWND dialog = dynamic_cast<CExtractDialog*>(progress)->m_hWnd;
    PostMessageA(GetDlgItem(dialog, IDC_EXTRACT_CANCEL), BM_CLICK, 0, 0);
    WaitForSingleObject(gNeverSet, 60000);
    return kExtractGoOn;
}

TEST(ForcedStop, DISABLED_ChildRunEndsAfterCancel) {
    char root[MAX_PATH] = {};
    ASSERT_NE(0u, GetEnvironmentVariableA(kStagingVariable, root, sizeof root));
    gNeverSet = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    bool forced = false;
    {
        CExtractDialog dialog(&StuckInTheModule);
        ASSERT_EQ(IDCANCEL, dialog.DoModal());
        forced = dialog.WorkerWasForced();
    }
    ASSERT_TRUE(forced);
    RemoveStagingFolder(root, forced);
    FAIL() << "a run after a forced stop ends inside RemoveStagingFolder";
}

TEST(ForcedStop, ARunEndsWithZeroAndWithoutItsStagingFolder) {
    StagingFolder staging;
    ASSERT_TRUE(staging.Make());
    {
        testsupport::ScopedEnvironment stagingVariable(kStagingVariable, staging.root);
        EXPECT_EQ(0, testing_child::RunChildTest(testsupport::ProgramPath(), "ForcedStop.DISABLED_ChildRunEndsAfterCancel"));
    }
    EXPECT_FALSE(testsupport::PathExists(staging.root))
        << "the module the worker held was released and everything deleted";
}

}  // namespace
