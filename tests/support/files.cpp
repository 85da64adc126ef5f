/*
 * Windows helpers for tests, using the ANSI API in the system code page. They find the temp,
 * system and program folders, and make a uniquely named scratch folder whose destructor removes it
 * with all its contents. They also read and write whole files, and list or test paths. Backslashes
 * are found by walking the text character by character with IsDBCSLeadByte, so the trail byte of a
 * double-byte character is never taken for a separator. RemoveTree refuses any path that is not
 * strictly below a drive letter's root, and that also bounds what ScratchFolder deletes.
 */
#include "tests/support/files.h"

#include <algorithm>
#include <cstdio>

namespace testsupport {
namespace {

// Byte offset where the last character of `text` starts (npos for an empty text). Walks from the
// start, because a trail byte cannot be told from a single-byte character by looking backwards.
// The framework has the same walk, but the helpers must not lean on the code they test.
std::size_t LastCharacterStart(const std::string& text) {
    // For "ab\" with no lead bytes, last ends at 2. A lead byte that is the final byte, with no
    // trail after it, counts as a one-byte character.
    std::size_t last = std::string::npos;
    for (std::size_t i = 0; i < text.size();) {
        last = i;
        const bool lead = IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size();
        i += lead ? 2 : 1;
    }
    return last;
}

bool EndsWithBackslash(const std::string& text) {
    const std::size_t last = LastCharacterStart(text);
    // last + 1 == size means the last character is a single byte. A double-byte character whose
    // trail is 0x5C gives last + 2 == size, so it is no backslash.
    return last != std::string::npos && last + 1 == text.size() && text[last] == '\\';
}

std::string WithoutTrailingBackslashes(std::string text) {
    while (EndsWithBackslash(text)) text.pop_back();
    return text;
}

// "C:\Temp" becomes "C:\Temp\". A text that already ends in a backslash is returned unchanged.
std::string WithTrailingBackslash(const std::string& text) { return EndsWithBackslash(text) ? text : text + "\\"; }

// Offset of the last "\" character, or npos.
std::size_t LastBackslash(const std::string& text) {
    std::size_t found = std::string::npos;
    for (std::size_t i = 0; i < text.size();) {
        // Both bytes of a double-byte character are skipped, so its trail byte is never compared
        // with '\'.
        if (IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size()) {
            i += 2;
            continue;
        }
        if (text[i] == '\\') found = i;
        ++i;
    }
    return found;
}

// "X:\" followed by at least one more character: never a drive's root, never relative.
bool IsBelowADriveRoot(const std::string& path) {
    // Requiring more than 3 bytes rules out "C:\" itself and keeps path[1] and path[2] in range.
    // "C:\x" passes; "C:x" and "\\server\share" do not.
    const char drive = path.size() > 3 ? path[0] : '\0';
    const bool letter = (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
    return letter && path[1] == ':' && path[2] == '\\';
}

}  // namespace

std::string TempFolder() {
    char buffer[MAX_PATH + 1] = {};
    // GetTempPathA returns the length without the terminator, or the size it needs when the buffer
    // is too small. Both that and 0 give an empty result.
    const DWORD length = GetTempPathA(sizeof buffer, buffer);
    if (length == 0 || length >= sizeof buffer) return std::string();
    // The trailing backslash lets callers append names directly.
    return WithTrailingBackslash(std::string(buffer, length));
}

std::string SystemFolder() {
    char buffer[MAX_PATH + 1] = {};
    const UINT length = GetSystemDirectoryA(buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer) return std::string();
    return WithoutTrailingBackslashes(std::string(buffer, length));
}

std::string ProgramPath() {
    char buffer[MAX_PATH + 1] = {};
    // A truncated path makes the length equal the buffer size, which the >= test catches.
    const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer) return std::string();
    return std::string(buffer, length);
}

std::string ProgramFolder() {
    const std::string path = ProgramPath();
    const std::size_t slash = LastBackslash(path);
    // The backslash is kept, so the folder ends in "\". A path with no backslash gives an empty
    // string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string UniqueName(const std::string& stem) {
    static LONG counter = 0;
    char suffix[64];
    // For example "run_1234_567890_1": process id, tick count and a counter raised atomically, so
    // two calls in the same tick still differ.
    std::snprintf(suffix, sizeof suffix, "_%lu_%lu_%ld", GetCurrentProcessId(), GetTickCount(),
                  InterlockedIncrement(&counter));
    return stem + suffix;
}

ScratchFolder::ScratchFolder(const std::string& stem) {
    const std::string temp = TempFolder();
    // path_ stays empty when there is no temp folder or all 100 attempts fail. The destructor then
    // removes nothing.
    if (temp.empty()) return;
    // A leftover of an aborted run under the same process id is skipped, never reused: the
    // counter makes every attempt a new name.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const std::string candidate = temp + UniqueName(stem) + "\\";
        // CreateDirectoryA fails on a name that exists, so an existing folder is never adopted.
        if (CreateDirectoryA(candidate.c_str(), nullptr)) path_ = candidate;
    }
}

ScratchFolder::~ScratchFolder() {
    if (!path_.empty()) RemoveTree(path_);
}

// Deletes depth-first. Returns true only if the folder is gone afterwards.
bool RemoveTree(const std::string& folder) {
    const std::string root = WithoutTrailingBackslashes(folder);
    // Refuses a drive's root, relative paths and UNC paths before anything is deleted.
    if (!IsBelowADriveRoot(root)) return false;
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((root + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            if (name == "." || name == "..") continue;
            const std::string path = root + "\\" + name;
            // Clears read-only and other attributes so the delete below is not refused because of
            // them.
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA(path.c_str());
            else if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                RemoveDirectoryA(path.c_str());  // the link only, not what it points to
            else
                RemoveTree(path);
        } while (FindNextFileA(find, &entry));
        FindClose(find);
    }
    SetFileAttributesA(root.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryA(root.c_str());
    return !PathExists(root);
}

bool WriteFileBytes(const std::string& path, const std::string& content) {
    // CREATE_ALWAYS truncates an existing file. Share mode 0 keeps others out while writing.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // Empty content skips WriteFile and still leaves an empty file.
    const bool ok = content.empty() ||
                    (WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                     written == content.size());
    // The handle is closed even after a failed write. Either failure makes the result false.
    return CloseHandle(file) && ok;
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
    // Shared for everything, so that a file another process still has open can be looked at.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string content;
    bool ok = true;
    char buffer[65536];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &read, nullptr)) {
            ok = false;
            break;
        }
        // A successful read of 0 bytes is the end of the file.
        if (read == 0) break;
        content.append(buffer, read);
    }
    CloseHandle(file);
    // A read error throws away what was read. A missing file and a failed read both give nullopt.
    if (!ok) return std::nullopt;
    return content;
}

// True for files and folders alike.
bool PathExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    if (folder.empty()) return names;  // not the current folder, nor a drive's root
    WIN32_FIND_DATAA entry;
    // The folder gets a trailing backslash before "*" is appended, so both "X:\dir" and "X:\dir\"
    // work.
    HANDLE find = FindFirstFileA((WithTrailingBackslash(folder) + "*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = entry.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    // Sorted by byte value, so the order does not depend on what FindNextFileA returns.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testsupport
