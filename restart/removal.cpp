#include "restart/removal.h"

#include <tlhelp32.h>

#include <cstdlib>
#include <vector>

#include "engine/file_tree_walker.h"
#include "engine/system_tools.h"
#include "format/decimal_text.h"
#include "restart/folder_guard.h"

namespace {

// How long the copy waits for the original to end, and then for its file to go.
constexpr DWORD kOriginalEndBoundMs = 60000;
constexpr DWORD kDeleteBoundMs = 10000;

std::string TempFolder() {
    char buffer[MAX_PATH] = {};
    const DWORD length = GetTempPathA(sizeof buffer, buffer);
    return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

std::string OwnPath() {
    char buffer[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

void DeleteAtRestart(const std::string& path) {
    if (!path.empty()) MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

// The whole content of the open `file` from its start; false when it cannot be read whole.
bool ReadAll(HANDLE file, std::string& content) {
    LARGE_INTEGER size;
    // A program file is small; anything above 64 MiB is not ours.
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 || size.QuadPart > (64 << 20)) return false;
    content.assign(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    return content.empty() ||
           (ReadFile(file, &content[0], static_cast<DWORD>(content.size()), &got, nullptr) && got == content.size());
}

std::string ReadWholeFile(const std::string& path) {
    UniqueKernelHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::string content;
    if (!file || !ReadAll(file.Get(), content)) content.clear();
    return content;
}

}  // namespace

UniqueKernelHandle OpenCopyOfSelf(const std::string& copy, const std::string& expected) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // Reading and delete access (delete-on-close needs it), sharing reading only: the loader
    // opens the file for reading and execution, sharing read and delete, and is let in; a writer,
    // a rename or a delete are not, nor is this open while anyone still holds the file for writing.
    UniqueKernelHandle file(CreateFileA(copy.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                                        FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    std::string content;
    if (!file || expected.empty() || !ReadAll(file.Get(), content) || content != expected) return UniqueKernelHandle();
    return file;
}

UniqueKernelHandle OpenParentProcess() {
    UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return UniqueKernelHandle();
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Process32First(snapshot.Get(), &entry); more; more = Process32Next(snapshot.Get(), &entry)) {
        // A parent that has ended may have left its id to an unrelated process; waiting on that
        // one only means the attempts go on at the pace of kRetryMs until the bound.
        if (entry.th32ProcessID == self) return UniqueKernelHandle(OpenProcess(SYNCHRONIZE, FALSE, entry.th32ParentProcessID));
    }
    return UniqueKernelHandle();
}

bool RemoveWhenFree(const std::string& folder, HANDLE parent, DWORD boundMs, DWORD retryMs) {
    CSystemTools tools;
    const DWORD start = GetTickCount();
    bool parentEnded = parent == nullptr;
    for (;;) {
        if (tools.DeleteTree(folder) || !tools.FileExists(folder)) return true;
        const DWORD spent = GetTickCount() - start;
        if (spent >= boundMs) return false;
        const DWORD pause = boundMs - spent < retryMs ? boundMs - spent : retryMs;
        if (!parentEnded && WaitForSingleObject(parent, pause) == WAIT_OBJECT_0) {
            parentEnded = true;  // try again at once: its file is free now
        } else if (parentEnded) {
            Sleep(pause);
        }
    }
}

bool StartSelfRemoval() {
    CSystemTools tools;
    const std::string self = OwnPath();
    const std::string temp = TempFolder();
    const std::string unique = tools.MakeUniqueName();
    if (self.empty() || temp.empty() || unique.empty()) {
        DeleteAtRestart(self);
        return false;
    }
    std::string copy = temp;
    if (copy.back() != '\\') copy += '\\';
    copy += unique + "_zavo.exe";
    const std::string image = ReadWholeFile(self);
    if (image.empty() || !FitsPathBuffer(copy) || !CopyFileA(self.c_str(), copy.c_str(), TRUE)) {
        DeleteAtRestart(self);
        return false;
    }
    UniqueKernelHandle copyFile = OpenCopyOfSelf(copy, image);
    HANDLE ownProcess = nullptr;
    if (!copyFile || !DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &ownProcess,
                                      SYNCHRONIZE, TRUE, 0)) {
        // Whatever stands under the copy's name now is not started; a file that is ours goes.
        copyFile.Reset();
        if (ReadWholeFile(copy) == image) DeleteFileA(copy.c_str());
        DeleteAtRestart(self);
        return false;
    }
    UniqueKernelHandle ownProcessHolder(ownProcess);
    std::string commandLine = "\"" + copy + "\" " + kCleanupSwitch + " " +
                              DecimalText(static_cast<long long>(reinterpret_cast<std::uintptr_t>(ownProcess))) + " \"" + self + "\"";
    std::vector<char> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // The temporary folder as its current folder: a process's current folder cannot be removed.
    if (!CreateProcessA(copy.c_str(), buffer.data(), nullptr, nullptr, TRUE, 0, nullptr, temp.c_str(), &startup,
                        &started)) {
        copyFile.Reset();  // the copy goes with its last handle
        DeleteAtRestart(self);
        return false;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}

bool ParseCleanupArgument(const std::string& argument, std::uintptr_t& process, std::string& program) {
    const std::string prefix = std::string(kCleanupSwitch) + " ";
    if (argument.compare(0, prefix.size(), prefix) != 0) return false;
    std::size_t at = prefix.size();
    std::uintptr_t value = 0;
    const std::size_t digits = at;
    while (at < argument.size() && argument[at] >= '0' && argument[at] <= '9') {
        const std::uintptr_t digit = static_cast<std::uintptr_t>(argument[at] - '0');
        if (value > (UINTPTR_MAX - digit) / 10) return false;
        value = value * 10 + digit;
        ++at;
    }
    if (at == digits || value == 0) return false;
    if (argument.compare(at, 2, " \"") != 0 || argument.size() < at + 4 || argument.back() != '"') return false;
    process = value;
    program = argument.substr(at + 2, argument.size() - at - 3);
    return true;
}

int RunCleanup(HANDLE process, const std::string& program) {
    WaitForSingleObject(process, kOriginalEndBoundMs);
    CloseHandle(process);
    CSystemTools tools;
    const DWORD start = GetTickCount();
    while (tools.FileExists(program)) {
        ClearReadOnly(program);
        if (DeleteFileA(program.c_str()) || GetTickCount() - start >= kDeleteBoundMs) break;
        Sleep(100);
    }
    const std::string folder = FolderOf(program);
    if (IsOwnTempFolder(folder, TempFolder())) {
        (void)tools.DeleteTree(folder);
    } else if (!folder.empty() && !IsFolderLink(folder)) {
        // Only when empty; and never a link: under Wine the removal of a link to an empty folder
        // removes that folder.
        RemoveDirectoryA(folder.c_str());
    }
    return 0;
}
