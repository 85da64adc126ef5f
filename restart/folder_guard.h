// Which folders the restart program may remove. The install folder arrives as text from another
// process; whatever it says, the program never removes a folder the system or the user relies on,
// nor one that holds such a folder.
#pragma once

#include <string>
#include <vector>

// `path` as the platform resolves it, for comparing: "/" taken as "\", repeated separators
// collapsed (a share keeps its leading "\\"), trailing dots and blanks of each name dropped
// (the platform drops them too: "C:\Windows." is "C:\Windows"), no trailing "\", and the
// letters of single-byte characters in lower case. Code page 936 aware: a double-byte
// character whose trail byte is "\" or a letter is left alone.
std::string NormaliseFolder(const std::string& path);

// True when `folder` may be removed as a whole: a full path below a drive's or share's root
// (IsFolderBelowRoot), and neither one of `protectedFolders` nor a parent of one, compared
// after NormaliseFolder. Empty entries of `protectedFolders` are ignored.
[[nodiscard]] bool IsRemovableFolder(const std::string& folder, const std::vector<std::string>& protectedFolders);

// True when `folder` is one of ours in the temporary folder: directly inside `tempFolder`, named
// "<something>_zavo" (the staging folder and the picture's folder are made like that).
[[nodiscard]] bool IsOwnTempFolder(const std::string& folder, const std::string& tempFolder);

// The folder part of `path` (up to, not including, its last "\"); empty when it has none.
std::string FolderOf(const std::string& path);

// The folders of this machine and user that are never removed: the system and Windows folders,
// both Program Files folders and their common files, the profile, its desktop, documents and
// application data, the shared ones, the temporary folder; each also in its long and short
// form. Entries the platform does not know are left out.
std::vector<std::string> ProtectedFolders();

// IsRemovableFolder against ProtectedFolders(), for `folder` as given and for its long form
// (so "C:\PROGRA~1" is judged as "C:\Program Files").
[[nodiscard]] bool IsRemovableOnThisMachine(const std::string& folder);
