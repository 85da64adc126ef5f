#include "app/forced_stop.h"

#include <tlhelp32.h>

#include <vector>

#include "engine/file_tree_walker.h"
#include "engine/system_tools.h"
#include "framework/handles.h"

namespace {

struct Watchdog {
    HANDLE disarm = nullptr;  // manual-reset event
    HANDLE thread = nullptr;
    DWORD limitMs = 0;
};
Watchdog gWatchdog;

DWORD WINAPI WatchdogMain(LPVOID param) {
    const Watchdog* watchdog = static_cast<const Watchdog*>(param);
    if (WaitForSingleObject(watchdog->disarm, watchdog->limitMs) == WAIT_TIMEOUT) EndProcessNow();
    return 0;
}

// Case-insensitive: the system reports module paths in whatever case they were loaded with.
bool LiesBelow(const char* path, const std::string& folder) {
    const int length = static_cast<int>(folder.size());
    return lstrlenA(path) > length &&
           CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, path, length, folder.c_str(), length) == CSTR_EQUAL;
}

bool IsLoaded(HMODULE module) {
    char path[MAX_PATH];
    return GetModuleFileNameA(module, path, sizeof path) != 0;
}

}  // namespace

bool ArmExitWatchdog(DWORD limitMs) {
    DisarmExitWatchdog();
    gWatchdog.disarm = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!gWatchdog.disarm) return false;
    gWatchdog.limitMs = limitMs;
    gWatchdog.thread = CreateThread(nullptr, 0, &WatchdogMain, &gWatchdog, 0, nullptr);
    if (!gWatchdog.thread) {
        CloseHandle(gWatchdog.disarm);
        gWatchdog.disarm = nullptr;
        return false;
    }
    return true;
}

void DisarmExitWatchdog() {
    if (!gWatchdog.thread) return;
    SetEvent(gWatchdog.disarm);
    WaitForSingleObject(gWatchdog.thread, INFINITE);
    CloseHandle(gWatchdog.thread);
    CloseHandle(gWatchdog.disarm);
    gWatchdog = Watchdog{};
}

bool IsExitWatchdogArmed() { return gWatchdog.thread != nullptr; }

int ReleaseModulesLoadedFrom(const std::string& folder) {
    if (folder.empty()) return 0;
    std::vector<HMODULE> modules;
    {
        UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0));
        if (!snapshot) return 0;
        MODULEENTRY32 entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Module32First(snapshot.Get(), &entry); more; more = Module32Next(snapshot.Get(), &entry)) {
            if (LiesBelow(entry.szExePath, folder)) modules.push_back(entry.hModule);
        }
    }
    int released = 0;
    for (HMODULE module : modules) {
        // Once per load the stopped worker made; bounded, since a module the loader pinned never goes.
        for (int i = 0; i < 64 && IsLoaded(module); ++i) FreeLibrary(module);
        if (!IsLoaded(module)) ++released;
    }
    return released;
}

int ScheduleRemovalAtRestart(const std::string& root) {
    CFileTreeWalker walker;
    if (!walker.Start(root)) return 0;
    int scheduled = 0;
    while (walker.Next()) {
        if (MoveFileExA(walker.GetCurrentPath().c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) ++scheduled;
    }
    // The walk lists its folders as search patterns ("<folder>\*.*") parents first; a folder can
    // only go once it is empty, so the restart deletes them in reverse.
    const std::vector<std::string>& folders = walker.GetFolders();
    const std::string patternTail = "\\*.*";
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        if (it->size() <= patternTail.size()) continue;
        const std::string folder = it->substr(0, it->size() - patternTail.size());
        if (MoveFileExA(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) ++scheduled;
    }
    return scheduled;
}

void RemoveStagingFolder(const std::string& stagingFolder, bool workerForced) {
    CSystemTools tools;
    if (workerForced) {
        // A module mapped from the folder cannot be deleted, and the libraries the stopped worker
        // copied beside the executable would otherwise stay there for good.
        ReleaseModulesLoadedFrom(stagingFolder);
        tools.RemoveRuntimeLibraries();
    }
    if (!stagingFolder.empty()) tools.DeleteTree(stagingFolder);
    if (!workerForced) return;
    // Files the worker still held open cannot go now; they go at the next restart.
    if (!stagingFolder.empty()) ScheduleRemovalAtRestart(stagingFolder);
    EndProcessNow();
}

void EndProcessNow() {
    TerminateProcess(GetCurrentProcess(), 0);
    for (;;) Sleep(INFINITE);  // TerminateProcess of the own process does not return
}
