// File and folder services of CSystemTools: the folder chain down to the install folder, the tree
// copy, the drive check and free space, the uninstaller copy, and tree emptiness and deletion.
#include <direct.h>

#include <cstring>

#include "engine/file_tree_walker.h"
#include "engine/system_tools.h"
#include "format/payload_scan.h"
#include "framework/app.h"
#include "framework/filefind.h"
#include "framework/mbcs.h"

namespace {

// Texts of the drive check (the path's first character goes before kInvalidDrive).
const char kInvalidDrive[] = ":是无效的驱动器";
const char kDiskFull[] = "磁盘空间不足，请删除文件后重试";
const char kOpticalDrive[] = "光驱是只读的";

// Below this, drive A: (a floppy) is refused; exactly this much passes.
constexpr std::uint64_t kFloppyMinimum = 0x200000;

bool PlatformChangeDrive(int number) { return _chdrive(number) == 0; }

UINT PlatformDriveType(const std::string& root) { return GetDriveTypeA(root.c_str()); }

bool PlatformFreeBytes(const std::string& root, std::uint64_t& bytes) {
    // The Ex query counts in 64 bits (the cluster counts of GetDiskFreeSpaceA overflow a 32-bit
    // product beyond 2 TiB) and, like the old query, reports what this user's quota leaves.
    ULARGE_INTEGER available{}, total{}, totalFree{};
    if (!GetDiskFreeSpaceExA(root.c_str(), &available, &total, &totalFree)) {
        bytes = 0;
        return false;
    }
    bytes = available.QuadPart;
    return true;
}

DriveProbe gDriveProbe{PlatformChangeDrive, PlatformDriveType, PlatformFreeBytes};

// The running program's full path; empty when it does not fit the 260-byte buffer.
std::string ModulePath() {
    char buffer[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    // A full buffer means the path was cut (older systems do not even terminate it).
    if (length == 0 || length >= sizeof buffer) return std::string();
    return std::string(buffer, length);
}

// The drive number (1 = A ... 26 = Z) of a path's first character, 0 when it is no letter.
int DriveNumber(const std::string& path) {
    const char c = path.empty() ? '\0' : path[0];
    if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
    if (c >= 'a' && c <= 'z') return c - 'a' + 1;
    return 0;
}

// The path's first character, whole (a double-byte character keeps both bytes).
std::string FirstCharacter(const std::string& path) {
    if (path.empty()) return std::string();
    const bool lead = IsDBCSLeadByte(static_cast<BYTE>(path[0])) && path.size() > 1;
    return path.substr(0, lead ? 2 : 1);
}

// Makes the drive of `path` current; shows the invalid-drive message and returns 0 when the
// first character is no letter or the drive cannot be entered.
int EnterDrive(const std::string& path) {
    const int number = DriveNumber(path);
    if (number == 0 || !gDriveProbe.changeDrive(number)) {
        AfxMessageBox(FirstCharacter(path) + kInvalidDrive, MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    return number;
}

std::string DriveRoot(int number) { return std::string(1, static_cast<char>('A' + number - 1)) + ":\\"; }

// Case-insensitive comparison of the first prefix.size() bytes of `text` with `prefix`, character by
// character in the system code page: only single-byte letters fold, so a trail byte that happens
// to be a letter's code is never folded.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    std::size_t i = 0;
    while (i < prefix.size()) {
        const BYTE a = static_cast<BYTE>(text[i]);
        const BYTE b = static_cast<BYTE>(prefix[i]);
        if (IsDBCSLeadByte(b) && i + 1 < prefix.size()) {
            if (a != b || text[i + 1] != prefix[i + 1]) return false;
            i += 2;
            continue;
        }
        // Equal after folding means `text` holds a single-byte character here too (lead bytes
        // are never ASCII), so both stay on the same character boundaries.
        const auto fold = [](BYTE c) { return (c >= 'A' && c <= 'Z') ? static_cast<BYTE>(c - 'A' + 'a') : c; };
        if (fold(a) != fold(b)) return false;
        ++i;
    }
    return true;
}

bool IsSystemLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The names between the separators ("\\" and "/", which the platform takes alike) of `text`,
// empty ones included. Walked character by character: 0x5C inside a two-byte character is text.
std::vector<std::string> SplitPathNames(const std::string& text) {
    std::vector<std::string> names(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size()) {
            names.back().append(text, i, 2);
            ++i;
        } else if (IsSeparator(text[i])) {
            names.emplace_back();
        } else {
            names.back() += text[i];
        }
    }
    return names;
}

// Whether `name` holds a character a search takes for a wildcard ("<", ">" and a double quote
// are the platform's DOS wildcards). "|" is refused too; as a trail byte it is none of these.
bool HasWildcard(const std::string& name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (IsDBCSLeadByte(static_cast<BYTE>(name[i])) && i + 1 < name.size()) {
            ++i;
            continue;
        }
        if (std::strchr("*?<>\"|", name[i]) != nullptr) return true;
    }
    return false;
}

// A full path taken apart: the names after its root ("C:\" or "\\server\share"). False when
// `path` has no such root.
bool NamesBelowRoot(const std::string& path, std::vector<std::string>& names) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (path.size() >= 3 && letter(path[0]) && path[1] == ':' && IsSeparator(path[2])) {
        names = SplitPathNames(path.substr(3));
        return true;
    }
    if (path.size() < 3 || !IsSeparator(path[0]) || !IsSeparator(path[1])) return false;
    std::vector<std::string> parts = SplitPathNames(path.substr(2));
    // "\\?\" and "\\.\" open the platform's own namespaces (devices, raw volumes), not shares.
    if (parts.size() < 2 || parts[0].empty() || parts[0] == "?" || parts[0] == "." || parts[1].empty()) return false;
    names.assign(parts.begin() + 2, parts.end());
    return true;
}

}  // namespace

bool IsBareFileName(const std::string& name) { return payload::IsBareName(name, IsSystemLeadByte); }

bool IsFullPath(const std::string& path) {
    std::vector<std::string> names;
    if (!NamesBelowRoot(path, names)) return false;
    for (const std::string& name : names) {
        if (name.find(':') != std::string::npos) return false;
    }
    return true;
}

bool IsFolderBelowRoot(const std::string& path) {
    std::vector<std::string> names;
    if (!FitsPathBuffer(path) || !IsFullPath(path) || !NamesBelowRoot(path, names)) return false;
    bool named = false;
    for (const std::string& name : names) {
        if (name.empty()) continue;  // doubled or trailing separators change nothing
        // "." and "..", and names the platform strips of their trailing dots and blanks to
        // nothing, would lead up the tree or stay where they are.
        if (name.find_first_not_of(". ") == std::string::npos) return false;
        // A search pattern built from a wildcard enumerates whatever matches it.
        if (HasWildcard(name)) return false;
        named = true;
    }
    return named;
}

DriveProbe DefaultDriveProbe() { return DriveProbe{PlatformChangeDrive, PlatformDriveType, PlatformFreeBytes}; }

DriveProbe SetDriveProbe(const DriveProbe& probe) {
    const DriveProbe previous = gDriveProbe;
    gDriveProbe = probe;
    return previous;
}

bool FitsPathBuffer(const std::string& path) { return path.size() < MAX_PATH; }

bool FitsFolderBuffer(const std::string& path) {
    constexpr int kFolderLimit = MAX_PATH - 12;  // 248
    const std::string folder = mbcs::WithoutTrailingBackslashes(path);
    if (!FitsPathBuffer(folder)) return false;
    const int characters = MultiByteToWideChar(CP_ACP, 0, folder.data(), static_cast<int>(folder.size()), nullptr, 0);
    return characters < kFolderLimit && (characters > 0 || folder.empty());
}

bool CreateFolder(const std::string& path) {
    if (!FitsFolderBuffer(path)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return CreateDirectoryA(path.c_str(), nullptr) != FALSE;
}

void ClearReadOnly(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesA(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

bool CSystemTools::FileExists(const std::string& path) {
    if (path.empty() || !FitsPathBuffer(path)) return false;
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string CSystemTools::GetSystemFolder() {
    char buffer[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer) return std::string();
    return std::string(buffer, length);
}

std::string CSystemTools::GetModuleFolder() {
    const std::string path = ModulePath();
    const std::size_t slash = mbcs::FindLastChar(path, '\\');
    if (slash == std::string::npos) return std::string();
    return path.substr(0, slash + 1);
}

bool CSystemTools::IsModuleInFolder(const std::string& folder) {
    // A pure prefix test on the text: C:\Prog matches a program in C:\Program Files\App. An
    // empty folder matches every program folder.
    const std::string module = mbcs::WithoutTrailingBackslashes(GetModuleFolder());
    return StartsWithNoCase(module, mbcs::WithoutTrailingBackslashes(folder));
}

bool CSystemTools::EnsureFolder(const std::string& path, bool create) {
    if (FileExists(path) || !create) return true;
    return CreateFolder(path);
}

int CSystemTools::CreateFolderChain(const std::string& path, std::vector<std::string>& created) {
    const std::string full = mbcs::WithTrailingBackslash(path);
    // Nothing is made of a path that does not fit: its outer folders would be left behind by an
    // install that cannot go on.
    if (!FitsFolderBuffer(full)) return 0;
    std::string prefix;
    std::size_t from = 0;
    BOOL last = FALSE;
    while (from < full.size()) {
        const std::size_t slash = mbcs::FindChar(full, '\\', from);
        const std::size_t end = slash == std::string::npos ? full.size() : slash + 1;
        prefix = full.substr(0, end);
        from = end;
        // An existing folder or a drive root fails here and is not listed as made.
        last = CreateFolder(prefix);
        if (last) created.push_back(prefix);
    }
    return last ? 1 : 0;
}

bool CSystemTools::CopyTree(const std::string& source, const std::string& destination,
                            std::vector<std::string>* copied) {
    if (copied) copied->clear();
    const std::string pattern = source + "\\*.*";
    if (!FitsPathBuffer(pattern)) return false;
    CFileFind finder;
    if (!finder.FindFile(pattern)) return false;  // missing or unreadable: destination untouched
    EnsureFolder(destination, true);

    BOOL another = TRUE;
    while (another) {
        another = finder.FindNextFile();
        if (finder.IsDots()) continue;
        const std::string name = finder.GetFileName();
        const std::string from = source + name;
        const std::string to = destination + name;
        if (finder.IsDirectory()) {
            // A subfolder that cannot be copied whole fails the copy like a file would: the
            // install must not report success with part of the product missing.
            if (!CopyTree(from + "\\", to + "\\", nullptr)) return false;
            continue;
        }
        if (copied) copied->push_back(name);
        if (!FitsPathBuffer(from) || !FitsPathBuffer(to)) return false;
        if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) return false;
    }
    return true;
}

bool CSystemTools::CopySelfTo(const std::string& folder, std::string& name) {
    const std::string self = ModulePath();
    const std::size_t slash = mbcs::FindLastChar(self, '\\');
    name = slash == std::string::npos ? self : self.substr(slash + 1);
    if (self.empty() || folder.empty()) return false;
    const std::string destination = mbcs::WithTrailingBackslash(folder) + name;
    if (!FitsPathBuffer(destination)) return false;
    return CopyFileA(self.c_str(), destination.c_str(), FALSE) != FALSE;
}

bool CSystemTools::CheckInstallDrive(const std::string& path) {
    if (mbcs::FindChar(path, ':') == std::string::npos) return false;  // the caller says why
    const int number = EnterDrive(path);
    if (number == 0) return false;
    if (number == 1) {
        std::uint64_t free = 0;
        gDriveProbe.freeBytes(DriveRoot(number), free);
        if (free < kFloppyMinimum) {
            AfxMessageBox(kDiskFull, MB_OK | MB_ICONEXCLAMATION);
            return false;
        }
    }
    if (gDriveProbe.driveType(DriveRoot(number)) == DRIVE_CDROM) {
        AfxMessageBox(kOpticalDrive, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

std::uint64_t CSystemTools::GetFreeSpace(const std::string& path) {
    if (path.empty() || mbcs::FindChar(path, ':') == std::string::npos) return 0;
    const int number = EnterDrive(path);
    if (number == 0) return 0;
    std::uint64_t free = 0;
    gDriveProbe.freeBytes(DriveRoot(number), free);  // 0 when the query fails
    return free;
}

bool CSystemTools::IsFolderEmpty(const std::string& path) {
    CFileTreeWalker walker;
    // A missing or unreadable folder holds no file either.
    if (!walker.Start(path)) return true;
    return !walker.Next();
}

bool CSystemTools::DeleteTree(const std::string& root) {
    // A relative path hangs off whatever the current folder is, and a root or "C:\x\.." is a
    // whole drive: no tree of the program ever lies there.
    if (!IsFolderBelowRoot(root)) return false;
    if (IsFolderLink(root)) return RemoveFolderLink(root);
    CFileTreeWalker walker;
    if (walker.Start(root)) {
        // A file that stays does not stop the walk; its folder then stays too, and that is what
        // the result reports.
        while (walker.Next()) walker.DeleteCurrent();
    }
    return walker.RemoveFolders();
}
