// Shell links of the installed product. CSystemTools::CreateShortcut (declared with the other
// CSystemTools operations in engine/system_tools.h, built in shortcuts.cpp) writes one .lnk file;
// MakeProductShortcut makes one link of the package's shortcut list and records it so that the
// uninstall can remove it again. Paths are code page 936 bytes.
#pragma once

#include <string>

class InstallRecord;

// Description of every link setup makes.
inline constexpr char kShortcutDescription[] = "velmora";

// Makes the link `folder`\`name`.lnk to `targetFolder`\`name` and adds its entry to `record`:
// `link` = the link path, `directory` = `folder` with a trailing "\" when this call created the
// folder and it is not the desktop (`isDesktop`), else empty. The entry is added whether or not
// the link could be written (CreateShortcut has told the user then). When `folder` is not a full
// path (IsFullPath of engine/system_tools.h: the platform has no such special folder), nothing
// is created and nothing is recorded.
// True when the link file was written.
bool MakeProductShortcut(InstallRecord& record, const std::string& folder, const std::string& name,
                         const std::string& targetFolder, bool isDesktop);
