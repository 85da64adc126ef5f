#include "system/shell_folders.h"

#include <shlobj.h>

#include "engine/system_tools.h"
#include "framework/app.h"
#include "framework/handles.h"

namespace {

const char kFailedToGetDirectory[] = "Failed to get directory";

// Item identifier lists from the shell are freed with the shell's allocator, which on the 95
// family is not the COM task allocator.
void FreeItemList(IMalloc* allocator, LPITEMIDLIST list) {
    if (allocator && list) allocator->Free(list);
}

// The file-system path of an item list; empty when it has none. SHGetPathFromIDListA fails
// rather than overrun its 260-byte buffer, so a path is never cut.
std::string PathOfItemList(LPCITEMIDLIST list) {
    char buffer[MAX_PATH] = {};
    if (!SHGetPathFromIDListA(list, buffer)) return std::string();
    return buffer;
}

using SHGetFolderPathAFunction = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);

// SHFolder.dll from the system directory, loaded once for the process and never freed. A load by
// bare name would search the setup program's own folder first, where a download folder may hold a
// planted library of that name; the altered search path makes the library's own imports come
// from the system directory too.
HMODULE SystemShFolder() {
    static HMODULE module = nullptr;
    if (!module) {
        const std::string folder = CSystemTools().GetSystemFolder();
        if (folder.empty()) return nullptr;
        const std::string path = folder + "\\SHFolder.dll";
        if (!FitsPathBuffer(path)) return nullptr;
        module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    return module;
}

}  // namespace

int ProgramsFolderCsidl(int platformCode) {
    switch (platformCode) {
    case 0:
    case 1: return CSIDL_COMMON_PROGRAMS;
    case 2: return CSIDL_PROGRAMS;
    default: return -1;
    }
}

int DesktopFolderCsidl(int platformCode) {
    switch (platformCode) {
    case 0:
    case 1: return CSIDL_DESKTOPDIRECTORY;
    case 2: return CSIDL_DESKTOP;
    default: return -1;
    }
}

std::string CSystemTools::GetSpecialFolderPath(int csidl) {
    ComPtr<IMalloc> allocator;
    if (SHGetMalloc(allocator.Put()) != S_OK) return std::string();
    LPITEMIDLIST list = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &list)) || !list) return std::string();
    std::string path = PathOfItemList(list);
    FreeItemList(allocator.Get(), list);
    return path;
}

std::string CSystemTools::GetProgramsFolder() {
    const int csidl = ProgramsFolderCsidl(GetPlatformCode());
    return csidl < 0 ? std::string() : GetSpecialFolderPath(csidl);
}

std::string CSystemTools::GetDesktopFolder() {
    const int csidl = DesktopFolderCsidl(GetPlatformCode());
    return csidl < 0 ? std::string() : GetSpecialFolderPath(csidl);
}

bool GetUserProgramsFolder(std::string& path) {
    const HMODULE module = SystemShFolder();
    if (!module) return false;
    const auto getFolderPath = reinterpret_cast<SHGetFolderPathAFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "SHGetFolderPathA")));
    if (!getFolderPath) return false;
    char buffer[MAX_PATH] = {};
    // SHGFP_TYPE_CURRENT (0): where the folder is now, not where it would be by default.
    if (FAILED(getFolderPath(nullptr, CSIDL_PROGRAMS, nullptr, 0, buffer))) return false;
    // An empty answer would make the caller walk the root of the current drive instead.
    if (buffer[0] == '\0') return false;
    path = buffer;
    return true;
}

std::string BrowseForFolder(HWND owner, const std::string& title, UINT flags) {
    // The picker is a COM client and wants an apartment on its thread; the page's thread has
    // none of its own (link making brackets its COM use per call).
    ComInitializer com;
    ComPtr<IMalloc> allocator;
    if (SHGetMalloc(allocator.Put()) != S_OK) return std::string();

    char displayName[MAX_PATH] = {};
    BROWSEINFOA info{};
    info.hwndOwner = owner;
    info.pidlRoot = nullptr;
    info.pszDisplayName = displayName;
    info.lpszTitle = title.c_str();
    info.ulFlags = flags;
    LPITEMIDLIST list = SHBrowseForFolderA(&info);
    if (!list) return std::string();

    std::string path = PathOfItemList(list);
    FreeItemList(allocator.Get(), list);
    if (path.empty()) AfxMessageBox(kFailedToGetDirectory, MB_OK | MB_ICONHAND);
    return path;
}
