#include "engine/file_tree_walker.h"

#include "engine/system_tools.h"
#include "framework/mbcs.h"

namespace {
const char kAllEntries[] = "*.*";
constexpr std::size_t kAllEntriesLength = sizeof kAllEntries - 1;
}  // namespace

bool CFileTreeWalker::Start(const std::string& root) {
    folders.clear();
    seenFiles.clear();
    folderIndex = 0;
    finder.Close();
    filePath.clear();
    fileName.clear();
    more = FALSE;
    if (!CollectFolders(root)) return false;
    return OpenNextFolder();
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
        CollectFolders(search.GetFilePath());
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
    ClearReadOnly(filePath);
    if (DeleteFileA(filePath.c_str())) return true;
    return GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool CFileTreeWalker::RemoveFolders() {
    bool all = true;
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        std::string folder = *it;
        if (folder.size() >= kAllEntriesLength) folder.erase(folder.size() - kAllEntriesLength);
        if (!RemoveDirectoryA(folder.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) all = false;
    }
    return all;
}
