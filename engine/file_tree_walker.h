// CFileTreeWalker: yields every file of a folder tree once, folder by folder. Tree deletion, the
// empty-folder test, the program folder page and the removal of the staging folder walk with it.
//
//   CFileTreeWalker walker;
//   if (walker.Start(root))
//       while (walker.Next()) { walker.GetCurrentName(); walker.DeleteCurrent(); }
//   walker.RemoveFolders();
//
// A walker lives for one walk; Start resets it. It keeps the whole folder list and the set of
// yielded paths in memory, which suits trees of a few thousand files. Not shared between threads.
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "framework/filefind.h"

class CFileTreeWalker {
public:
    CFileTreeWalker() = default;
    CFileTreeWalker(const CFileTreeWalker&) = delete;
    CFileTreeWalker& operator=(const CFileTreeWalker&) = delete;
    virtual ~CFileTreeWalker() = default;  // the finder closes its search

    // Begins a walk of the tree `root` (with or without a trailing "\"). False when there is
    // nothing to walk: `root` is empty, missing, unreadable or too long for a path.
    bool Start(const std::string& root);
    // Moves to the next file of the tree; false when the walk is over. Folders and the "." and
    // ".." entries are never yielded.
    bool Next();
    // Name (with extension) of the file Next last yielded.
    std::string GetCurrentName() const { return fileName; }
    // Full path of the file Next last yielded.
    std::string GetCurrentPath() const { return filePath; }
    // Deletes the file Next last yielded, read-only or not. True when it is gone (a file that is
    // already missing counts as gone).
    bool DeleteCurrent();
    // Removes every folder of the walk, from the last collected to the first, so each subfolder
    // goes before the folder holding it and the root goes last. True when every folder went; a
    // folder that stays does not stop the others.
    bool RemoveFolders();

    // Search patterns ("<folder>\*.*") of every folder of the tree in depth-first pre-order.
    const std::vector<std::string>& GetFolders() const { return folders; }

private:
    bool CollectFolders(const std::string& folder);
    bool OpenNextFolder();

    std::vector<std::string> folders;
    std::set<std::string> seenFiles;
    int folderIndex = 0;
    CFileFind finder;
    std::string filePath;
    std::string fileName;
    BOOL more = FALSE;
};
