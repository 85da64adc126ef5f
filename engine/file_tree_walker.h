// CFileTreeWalker: yields every file of a folder tree once, folder by folder. Behind DeleteTree
// and IsFolderEmpty, the program-folder page's listing, and removal scheduled for the next restart.
//
//   CFileTreeWalker walker;
//   if (walker.Start(root))
//       while (walker.Next()) { walker.GetCurrentName(); walker.DeleteCurrent(); }
//   walker.RemoveFolders();
//
// A walker lives for one walk; Start resets it. Every folder found and every path already yielded
// stay in memory, fine for trees of a few thousand files. Not shared between threads.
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
    // A folder inside the tree that is a link (see IsFolderLink) is not walked into: its content
    // belongs to another tree. It is listed in GetLinks instead. The root itself is walked as
    // given, link or not (a user's Programs folder may well be one).
    bool Start(const std::string& root);
    // Moves to the next file of the tree; false when the walk is over. Folders and the "." and
    // ".." entries are never yielded.
    bool Next();
    // Name (with extension) of the file Next last yielded.
    std::string GetCurrentName() const { return fileName; }
    // Full path of the file Next last yielded.
    std::string GetCurrentPath() const { return filePath; }
    // Deletes the file Next last yielded, read-only or not. True when it is gone (a file that is
    // already missing counts as gone). A name that does not lead to the file itself (a link the
    // platform resolves on every open, or a path through a folder that has become a link since
    // Start) is left alone and gives false; a symbolic link to a file is deleted as a link, its
    // target's attributes untouched.
    bool DeleteCurrent();
    // Removes the links of GetLinks (as links, see RemoveFolderLink), then every folder of the
    // walk from the last collected to the first, so each subfolder goes before the folder holding
    // it and the root goes last. True when everything went; what stays does not stop the others.
    bool RemoveFolders();

    // Search patterns ("<folder>\*.*") of every folder of the tree in depth-first pre-order.
    const std::vector<std::string>& GetFolders() const { return folders; }
    // Full paths of the folder links met inside the tree, not walked into.
    const std::vector<std::string>& GetLinks() const { return links; }

private:
    bool CollectFolders(const std::string& folder);
    bool OpenNextFolder();
    // True when `path` (a file or folder of this walk) is reached under its own name below the
    // root: opening it, without following a link at its end, arrives at the root's place
    // followed by the names the walk found. False as soon as anything on the way leads
    // elsewhere, which a check of the last step alone (NamesItself) would miss when a folder of
    // the tree was replaced by a link after the walk had listed it.
    bool InPlace(const std::string& path) const;

    std::string rootFolder;   // the root as given, ending in "\"
    std::string rootArrival;  // where the root is reached ("\\?\..."); empty when unknown
    std::vector<std::string> folders;
    std::vector<std::string> links;
    std::set<std::string> seenFiles;
    int folderIndex = 0;
    CFileFind finder;
    std::string filePath;
    std::string fileName;
    DWORD fileAttributes = 0;  // of the file last yielded, as the search reported them
    BOOL more = FALSE;
};

// Links and tree walks. A junction or symbolic link shows up in a search as a folder or file
// with FILE_ATTRIBUTE_REPARSE_POINT. Wine has more: a Unix symbolic link inside a Wine drive
// shows as a reparse-point folder when it leads to a folder, but as a plain file when it leads
// to a file, and every open through it - a deletion too - acts on its target (seen with Wine
// 8.0: RemoveDirectoryA on such a link to an empty folder removes that folder, DeleteFileA on a
// link to a file deletes the file). So a name is trusted only when the platform, opening it,
// arrives where the name says.

// True when opening `path` (without following a reparse point at its end) reaches the entry
// that `path`'s own folder and name give, rather than a place a link leads to. False when it
// does not exist or cannot be opened to tell. Before Vista the platform cannot report where an
// open arrives, and there nothing but reparse points lead elsewhere: true.
bool NamesItself(const std::string& path);
// True when `path` is a link to be removed as a link and never walked into: a reparse point,
// or an existing entry that does not name itself.
bool IsFolderLink(const std::string& path);
// Removes the folder link `path` itself, never its target: only when the platform lets the
// link be addressed (NamesItself), where RemoveDirectoryA removes a junction or symbolic link
// whatever its target holds. False when it stays (on Wine a Unix link always stays).
bool RemoveFolderLink(const std::string& path);
