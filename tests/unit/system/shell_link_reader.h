// Reads a .lnk file back for the tests: through the shell's own link object (what a user's
// shell would see) and from the file's header (what the file itself says it holds, whatever a
// reader might fill in on its own).
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <optional>
#include <string>

#include "framework/handles.h"
#include "framework/mbcs.h"
#include "tests/support/files.h"

namespace testlinks {

struct LinkContents {
    std::string target;
    std::string description;
    std::string arguments;
    std::string workingDirectory;
    std::string iconPath;
    WORD hotkey = 0;
    int showCommand = 0;
    // From the file's header: the flags of the parts it stores, its hot key and show command.
    DWORD headerFlags = 0;
    WORD headerHotkey = 0;
    DWORD headerShowCommand = 0;
};

// Header flags of the parts a link made by setup must not have.
inline constexpr DWORD kHasArguments = 0x20;
inline constexpr DWORD kHasWorkingDir = 0x10;
inline constexpr DWORD kHasIconLocation = 0x40;

// Nothing when the file is missing or is no link.
inline std::optional<LinkContents> ReadLink(const std::string& path) {
    const std::optional<std::string> bytes = testsupport::ReadFileBytes(path);
    // The header: size 0x4C, flags at 0x14, show command at 0x3C, hot key at 0x40.
    if (!bytes || bytes->size() < 0x4C || static_cast<unsigned char>((*bytes)[0]) != 0x4C) return std::nullopt;
    LinkContents link;
    std::memcpy(&link.headerFlags, bytes->data() + 0x14, sizeof link.headerFlags);
    std::memcpy(&link.headerShowCommand, bytes->data() + 0x3C, sizeof link.headerShowCommand);
    std::memcpy(&link.headerHotkey, bytes->data() + 0x40, sizeof link.headerHotkey);

    ComInitializer com;
    ComPtr<IShellLinkA> shellLink;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                shellLink.PutVoid())))
        return std::nullopt;
    ComPtr<IPersistFile> file;
    if (FAILED(shellLink->QueryInterface(IID_IPersistFile, file.PutVoid()))) return std::nullopt;
    if (FAILED(file->Load(mbcs::ToWide(path).c_str(), STGM_READ))) return std::nullopt;

    char text[1024] = {};
    int icon = 0;
    if (SUCCEEDED(shellLink->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH))) link.target = text;
    text[0] = '\0';
    if (SUCCEEDED(shellLink->GetDescription(text, sizeof text))) link.description = text;
    text[0] = '\0';
    if (SUCCEEDED(shellLink->GetArguments(text, sizeof text))) link.arguments = text;
    text[0] = '\0';
    if (SUCCEEDED(shellLink->GetWorkingDirectory(text, MAX_PATH))) link.workingDirectory = text;
    text[0] = '\0';
    if (SUCCEEDED(shellLink->GetIconLocation(text, MAX_PATH, &icon))) link.iconPath = text;
    shellLink->GetHotkey(&link.hotkey);
    shellLink->GetShowCmd(&link.showCommand);
    return link;
}

}  // namespace testlinks
