// The shell's folders: which special folders links go into on each platform family, the current
// user's Programs folder that the program folder page lists, and the folder picker of the install
// location page. The CSystemTools operations that return the special folders themselves are
// declared in engine/system_tools.h and built in shell_folders.cpp as well.
#pragma once

#include <windows.h>

#include <string>

// The CSIDL of the Start-menu Programs folder for a platform code of CSystemTools:
// NT family (0, 1) the one shared by all users, 95 family (2) the current user's; -1 for any
// other code, which has no folder.
int ProgramsFolderCsidl(int platformCode);
// The same for the desktop: the current user's desktop directory on the NT family, the desktop
// itself on the 95 family; -1 for any other code.
int DesktopFolderCsidl(int platformCode);

// The Programs folder of the user running setup, asked of SHFolder.dll (loaded once, by its full
// path in the system directory, and kept). False, with `path`
// untouched, when the library or its entry point is missing or the call fails or gives no path.
[[nodiscard]] bool GetUserProgramsFolder(std::string& path);

// Shows the shell's folder picker owned by `owner` with `title` and BIF_* `flags`, and returns
// the chosen folder's path. Empty when the user cancels (silently) or when the chosen item has no
// file-system path (after telling the user so in the application message box).
std::string BrowseForFolder(HWND owner, const std::string& title, UINT flags);
