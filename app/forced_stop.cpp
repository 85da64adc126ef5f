#include "app/forced_stop.h"

#include <tlhelp32.h>

#include <vector>

#include "engine/file_tree_walker.h"
#include "engine/private_folder.h"
#include "engine/system_tools.h"
#include "framework/handles.h"
#include "framework/mbcs.h"

namespace {

struct Watchdog {
    HANDLE disarm = nullptr;  // manual-reset event
    HANDLE thread = nullptr;
    DWORD threadId = 0;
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

// The loader lock, taken only if it is free within a short while: the thread that held it may be
// gone for good, and then waiting for it would only feed the watchdog.
class LoaderLock {
public:
    LoaderLock() {
        const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        lock_ = reinterpret_cast<LockFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
        unlock_ = reinterpret_cast<UnlockFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
        if (!lock_ || !unlock_) return;
        constexpr ULONG kTryOnly = 2;
        constexpr ULONG kAcquired = 1;
        for (int attempt = 0; attempt < 100 && !held_; ++attempt) {
            ULONG disposition = 0;
            if (lock_(kTryOnly, &disposition, &cookie_) >= 0 && disposition == kAcquired) held_ = true;
            else Sleep(10);
        }
    }
    ~LoaderLock() {
        if (held_) unlock_(0, cookie_);
    }
    LoaderLock(const LoaderLock&) = delete;
    LoaderLock& operator=(const LoaderLock&) = delete;

private:
    using LockFn = LONG(NTAPI*)(ULONG flags, ULONG* disposition, ULONG_PTR* cookie);
    using UnlockFn = LONG(NTAPI*)(ULONG flags, ULONG_PTR cookie);
    LockFn lock_ = nullptr;
    UnlockFn unlock_ = nullptr;
    ULONG_PTR cookie_ = 0;
    bool held_ = false;
};

// Every heap's lock: a thread ended while inside an allocation would take the heap with it.
class AllHeapsLocked {
public:
    AllHeapsLocked() {
        count_ = GetProcessHeaps(kMaxHeaps, heaps_);
        if (count_ > kMaxHeaps) count_ = 0;  // more than fit: lock none rather than some
        for (DWORD i = 0; i < count_; ++i) HeapLock(heaps_[i]);
    }
    ~AllHeapsLocked() {
        for (DWORD i = count_; i > 0; --i) HeapUnlock(heaps_[i - 1]);
    }
    AllHeapsLocked(const AllHeapsLocked&) = delete;
    AllHeapsLocked& operator=(const AllHeapsLocked&) = delete;

private:
    static constexpr DWORD kMaxHeaps = 64;
    HANDLE heaps_[kMaxHeaps] = {};
    DWORD count_ = 0;
};

// The path the system has for an open handle, without the "\\?\" prefix; empty when unknown.
std::string FinalPathOf(HANDLE handle) {
    using FinalPathFn = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);
    static const auto finalPath = reinterpret_cast<FinalPathFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
    if (!finalPath) return std::string();
    char buffer[MAX_PATH * 2];
    const DWORD length = finalPath(handle, buffer, sizeof buffer, 0);
    if (length == 0 || length >= sizeof buffer) return std::string();
    std::string path(buffer, length);
    if (path.compare(0, 4, "\\\\?\\") == 0) path.erase(0, 4);
    return path;
}

}  // namespace

int EndOtherThreads() {
    const DWORD self = GetCurrentThreadId();
    const DWORD process = GetCurrentProcessId();
    int ended = 0;
    // Locks in the loader's order: loader lock first, then the heaps.
    LoaderLock loader;
    AllHeapsLocked heaps;
    UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot) return 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.Get(), &entry); more; more = Thread32Next(snapshot.Get(), &entry)) {
        if (entry.th32OwnerProcessID != process || entry.th32ThreadID == self ||
            entry.th32ThreadID == gWatchdog.threadId)
            continue;
        UniqueKernelHandle thread(OpenThread(THREAD_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ThreadID));
        if (!thread || !TerminateThread(thread.Get(), 0)) continue;
        // TerminateThread returns before the thread is gone; the locks stay held until it is.
        WaitForSingleObject(thread.Get(), 1000);
        ++ended;
    }
    return ended;
}

int CloseHandlesBelow(const std::string& folder) {
    if (folder.empty()) return 0;
    // The folder as the system names it (long names, real case), to compare the handles' paths with.
    UniqueKernelHandle root(CreateFileA(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!root) return 0;
    std::string prefix = FinalPathOf(root.Get());
    const HANDLE rootHandle = root.Get();
    if (prefix.empty()) return 0;
    prefix = mbcs::WithTrailingBackslash(prefix);
    int closed = 0;
    // Handle values are small multiples of four; a process that did this much holds far fewer.
    for (ULONG_PTR value = 4; value < (1u << 16); value += 4) {
        const HANDLE handle = reinterpret_cast<HANDLE>(value);
        if (handle == rootHandle) continue;
        DWORD flags = 0;
        if (!GetHandleInformation(handle, &flags) || GetFileType(handle) != FILE_TYPE_DISK) continue;
        const std::string path = FinalPathOf(handle);
        if (path.size() >= prefix.size() && LiesBelow(path.c_str(), prefix) && CloseHandle(handle)) ++closed;
    }
    return closed;
}

bool ArmExitWatchdog(DWORD limitMs) {
    DisarmExitWatchdog();
    gWatchdog.disarm = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!gWatchdog.disarm) return false;
    gWatchdog.limitMs = limitMs;
    gWatchdog.thread = CreateThread(nullptr, 0, &WatchdogMain, &gWatchdog, 0, &gWatchdog.threadId);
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
    // Held since it was made (engine/private_folder.h), and closed here first: the hold keeps
    // anyone from deleting it, this process too, and the handle search below must not find it.
    ReleaseHeldFolders();
    CSystemTools tools;
    if (workerForced) {
        // Threads left inside a module must be gone before it is unloaded, and the files they
        // held open closed before the folder can go. A module mapped from the folder cannot be
        // deleted, and the libraries the stopped worker copied beside the executable would
        // otherwise stay there for good.
        EndOtherThreads();
        if (!stagingFolder.empty()) CloseHandlesBelow(stagingFolder);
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
