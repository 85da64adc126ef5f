#include "engine/file_tree_walker.h"

#include "engine/system_tools.h"
#include "framework/handles.h"
#include "framework/mbcs.h"

namespace {
const char kAllEntries[] = "*.*";
constexpr std::size_t kAllEntriesLength = sizeof kAllEntries - 1;

using FinalPathQuery = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);

// GetFinalPathNameByHandleA came with Vista; looked up so that the program still loads on XP.
FinalPathQuery FinalPathFunction() {
    static const FinalPathQuery query = reinterpret_cast<FinalPathQuery>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
    return query;
}

// Where the platform arrives when it opens `path`, following a reparse point at its end only
// when `follow` is set: a "\\?\" path without trailing "\". Empty when it cannot be opened or told.
std::string ArrivalPath(FinalPathQuery query, const std::string& path, bool follow = false) {
    // No access asked for: the open is only a question, and so no other program's sharing
    // mode can refuse it.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    UniqueKernelHandle handle(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, flags, nullptr));
    if (!handle) return std::string();
    // The answer may exceed 260 bytes ("\\?\UNC\..." in front of a full-length path).
    char buffer[2 * MAX_PATH];
    const DWORD length = query(handle.Get(), buffer, sizeof buffer, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= sizeof buffer) return std::string();
    return mbcs::WithoutTrailingBackslashes(std::string(buffer, length));
}

}  // namespace

bool NamesItself(const std::string& path) {
    const std::string trimmed = mbcs::WithoutTrailingBackslashes(path);
    const std::size_t slash = mbcs::FindLastChar(trimmed, '\\');
    if (trimmed.empty() || slash == std::string::npos || !FitsPathBuffer(trimmed)) return false;
    // The entry's own name as its folder lists it: a short (8.3) name in `path` would not match
    // what the platform reports.
    WIN32_FIND_DATAA entry{};
    UniqueFindHandle find(FindFirstFileA(trimmed.c_str(), &entry));
    if (!find) return false;
    const FinalPathQuery query = FinalPathFunction();
    if (!query) return true;
    // Keeping the folder's "\" makes "C:\" the drive's root rather than the drive's current folder.
    const std::string folder = ArrivalPath(query, trimmed.substr(0, slash + 1));
    const std::string arrival = ArrivalPath(query, trimmed);
    return !folder.empty() && !arrival.empty() && mbcs::EqualNoCase(arrival, folder + "\\" + entry.cFileName);
}

bool IsFolderLink(const std::string& path) {
    // With a trailing "\" the attributes would be those of whatever the link leads to.
    const DWORD attributes = GetFileAttributesA(mbcs::WithoutTrailingBackslashes(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !NamesItself(path);
}

bool RemoveFolderLink(const std::string& path) {
    if (!NamesItself(path)) return false;
    return RemoveDirectoryA(mbcs::WithoutTrailingBackslashes(path).c_str()) != FALSE;
}

bool CFileTreeWalker::Start(const std::string& root) {
    folders.clear();
    links.clear();
    seenFiles.clear();
    folderIndex = 0;
    finder.Close();
    filePath.clear();
    fileName.clear();
    fileAttributes = 0;
    more = FALSE;
    rootFolder.clear();
    rootArrival.clear();
    if (root.empty()) return false;
    // Where the root is reached, link or not: everything of the walk must be reached below it,
    // under the names the walk found.
    rootFolder = root.find(kAllEntries) == std::string::npos ? mbcs::WithTrailingBackslash(root)
                                                              : root.substr(0, root.size() - kAllEntriesLength);
    if (const FinalPathQuery query = FinalPathFunction()) rootArrival = ArrivalPath(query, rootFolder, true);
    if (!CollectFolders(root)) return false;
    return OpenNextFolder();
}

bool CFileTreeWalker::InPlace(const std::string& path) const {
    const FinalPathQuery query = FinalPathFunction();
    // Without an answer about the root only the entry's own last step can be judged.
    if (!query || rootArrival.empty() || path.compare(0, rootFolder.size(), rootFolder) != 0) return NamesItself(path);
    const std::string expected = rootArrival + "\\" + mbcs::WithoutTrailingBackslashes(path.substr(rootFolder.size()));
    return mbcs::EqualNoCase(ArrivalPath(query, mbcs::WithoutTrailingBackslashes(path)), expected);
}

// Appends the search pattern of `folder` and, depth first, those of all its subfolders.
// False when `folder` itself cannot be searched; unreadable subfolders are skipped.
bool CFileTreeWalker::CollectFolders(const std::string& folder) {
    if (folder.empty()) return false;
    std::string pattern = folder;
    if (pattern.find(kAllEntries) == std::string::npos) pattern = mbcs::WithTrailingBackslash(pattern) + kAllEntries;
    // A pattern the platform would cut could enumerate another folder; such a folder counts as
    // unreadable.
    if (!FitsPathBuffer(pattern)) return false;
    folders.push_back(pattern);

    CFileFind search;
    if (!search.FindFile(pattern)) return false;
    BOOL another = TRUE;
    while (another) {
        another = search.FindNextFile();
        if (search.IsDots() || !search.IsDirectory()) continue;
        const std::string path = search.GetFilePath();
        // Walking into a link would reach whatever it leads to (a system folder, or an ancestor
        // of this very tree, which would never end).
        if ((search.GetAttributes() & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !InPlace(path)) {
            links.push_back(path);
            continue;
        }
        CollectFolders(path);
    }
    return true;
}

// Opens the first folder from folderIndex on whose search finds anything, with its first entry
// current. False when no folder is left.
bool CFileTreeWalker::OpenNextFolder() {
    while (folderIndex < static_cast<int>(folders.size())) {
        finder.Close();
        const BOOL found = finder.FindFile(folders[static_cast<std::size_t>(folderIndex)]);
        ++folderIndex;
        if (found) {
            more = finder.FindNextFile();
            return true;
        }
    }
    return false;
}

bool CFileTreeWalker::Next() {
    for (;;) {
        for (;;) {
            if (!finder.IsDots() && !finder.IsDirectory() && !finder.GetFileName().empty()) {
                const std::string path = finder.GetFilePath();
                // The finder keeps showing the last entry after it has run out: a path seen
                // before means this folder is done.
                if (seenFiles.count(path) != 0) break;
                seenFiles.insert(path);
                filePath = path;
                fileName = finder.GetFileName();
                fileAttributes = finder.GetAttributes();
                more = finder.FindNextFile();
                return true;
            }
            if (!more) break;
            more = finder.FindNextFile();
        }
        if (!OpenNextFolder()) {
            finder.Close();
            return false;
        }
    }
}

bool CFileTreeWalker::DeleteCurrent() {
    if (filePath.empty()) return false;
    if (GetFileAttributesA(filePath.c_str()) == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
    // Through a Wine Unix link the deletion would remove the file it leads to; and a folder on
    // the way that became a link since the walk looked (a junction put in place of a folder)
    // would take the deletion elsewhere.
    if (!InPlace(filePath)) return false;
    // Attributes set through a link's name land on its target; the link goes as it is.
    if ((fileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) ClearReadOnly(filePath);
    if (DeleteFileA(filePath.c_str())) return true;
    return GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool CFileTreeWalker::RemoveFolders() {
    bool all = true;
    // Links first: each sits in a folder of the walk, which can only go once they have.
    for (const std::string& link : links) {
        if (!RemoveFolderLink(link)) all = false;
    }
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        std::string folder = *it;
        if (folder.size() >= kAllEntriesLength) folder.erase(folder.size() - kAllEntriesLength);
        // A folder that is no longer where the walk found it stays: under Wine the removal of a
        // link to an empty folder removes that folder. (A Windows junction put in its place is
        // still reached under its own name, and goes as a link.) The root is taken as given.
        if (it != folders.rend() - 1 && GetFileAttributesA(folder.c_str()) != INVALID_FILE_ATTRIBUTES && !InPlace(folder)) {
            all = false;
            continue;
        }
        if (!RemoveDirectoryA(folder.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) all = false;
    }
    return all;
}
