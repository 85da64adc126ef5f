/*
 * Supplies the bodies of the engine-test helpers using only plain Win32 calls, so that setting up
 * and checking a scenario never depends on the code under test. UniqueName gives each run's names
 * a process id, tick and counter, and TempFolder uses it to make a fresh folder under the
 * temporary path. TempFolder's destructor calls RemoveTreeForTest, which walks the tree
 * depth-first and clears attributes so read-only entries go too. ScopedEnvironment sets a variable
 * in its constructor and deletes it in its destructor. The file helpers report failure through
 * their return values instead of raising.
 */
#include "engine_test_support.h"

#include <cstdio>

#include "framework/mbcs.h"

namespace enginetest {

// The counter is bumped with InterlockedIncrement, so two calls in the same tick, even from
// different threads, still differ; a stem "zavo_engine" gives "zavo_engine_<pid>_<tick>_1", then
// "_2", and so on.
std::string UniqueName(const std::string& stem) {
    static LONG counter = 0;
    char text[96];
    snprintf(text, sizeof text, "%s_%lu_%lu_%ld", stem.c_str(), GetCurrentProcessId(), GetTickCount(),
             InterlockedIncrement(&counter));
    return text;
}

std::string TestProgramFolder() {
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, sizeof self);
    const std::string path = self;
    // Keeps everything up to and including the last backslash that mbcs::FindLastChar reports, so
    // the folder ends in "\" as the header promises.
    return path.substr(0, mbcs::FindLastChar(path, '\\') + 1);
}

ScopedEnvironment::ScopedEnvironment(const std::string& name, const std::string& value) : name_(name) {
    SetEnvironmentVariableA(name_.c_str(), value.c_str());
}

ScopedEnvironment::~ScopedEnvironment() { SetEnvironmentVariableA(name_.c_str(), nullptr); }

TempFolder::TempFolder() {
    char temp[MAX_PATH] = {};
    // GetTempPathA returns a path that already ends in a backslash, so the unique name can be
    // appended directly.
    GetTempPathA(sizeof temp, temp);
    path_ = std::string(temp) + UniqueName("zavo_engine") + "\\";
    CreateDirectoryA(path_.c_str(), nullptr);
}

TempFolder::~TempFolder() { RemoveTreeForTest(path_); }

void RemoveTreeForTest(const std::string& folder) {
    // Trailing backslashes are stripped so that root + "\\*" and root + "\\" + name never contain
    // a doubled separator.
    const std::string root = mbcs::WithoutTrailingBackslashes(folder);
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((root + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            // Skipping "." and ".." keeps the recursion from walking back into the same folder or
            // its parent.
            if (name == "." || name == "..") continue;
            const std::string path = root + "\\" + name;
            // Attributes are reset before deleting, because DeleteFileA and RemoveDirectoryA
            // refuse read-only entries.
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTreeForTest(path);
            else
                DeleteFileA(path.c_str());
        } while (FindNextFileA(find, &entry));
        // The search handle is closed before the folder itself is removed.
        FindClose(find);
    }
    SetFileAttributesA(root.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryA(root.c_str());
}

bool WriteTextFile(const std::string& path, const std::string& content) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    // A short write counts as failure even when WriteFile returned success.
    return ok && written == content.size();
}

std::string ReadTextFile(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string content;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
    CloseHandle(file);
    return content;
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, including the directory bit, so it must be
    // excluded before the bit test or a missing path would count as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace enginetest
