// Folders of an elevated run that the user's ordinary programs must not reach into: the staging
// folder (the unpacking module is loaded from it, and its tree is copied into the install folder
// and deleted at exit, all with administrative rights) and the restart program's picture folder.
// Both lie in the user's temporary folder, whose access every new folder would inherit, so any
// program of the same user could otherwise swap a file between its writing and its use, or put a
// junction into the tree for the administrator's writes and deletions to go through.
#pragma once

#include <string>

// Creates the one folder `path` (a full path without "." or ".." parts, as the temporary folder
// gives it), which must not exist yet, with a protected access list (nothing
// inherited from the temporary folder) that grants full access to Administrators and SYSTEM
// only, and passes that on to everything made inside. A process that is not a member of
// Administrators (a limited user on a system without elevation) is granted access too: it gains
// nothing from being shut out of its own folder, and no one else gets in. False when the folder
// existed already or could not be made; nothing is changed then.
[[nodiscard]] bool CreatePrivateFolder(const std::string& path);

// CreatePrivateFolder, and the folder stays open from the moment it exists until
// ReleaseHeldFolders, without letting anyone delete or rename it: whoever may delete entries in
// the temporary folder (every program of the user) could otherwise move the folder away and put
// one of their own under its name. Not for use from two threads at once.
[[nodiscard]] bool CreateAndHoldPrivateFolder(const std::string& path);
// Lets every held folder go, so that they can be removed. Nothing when none is held.
void ReleaseHeldFolders();
