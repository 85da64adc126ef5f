#include "app/library_search.h"

#include <windows.h>

namespace {

template <typename Function>
Function KernelExport(const char* name) {
    // kernel32 is mapped into every process before the program's first instruction, so asking
    // for it by name searches nothing.
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    return kernel ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel, name))) : nullptr;
}

// Loaded by name by the common controls, the shell, COM and the security code of the older
// systems, typically on first use, long after start-up.
const char* const kLateLoadedSystemLibraries[] = {
    "uxtheme.dll", "dwmapi.dll",  "version.dll", "cryptbase.dll", "userenv.dll",  "profapi.dll",
    "propsys.dll", "apphelp.dll", "oleacc.dll",  "clbcatq.dll",   "ntmarta.dll", "setupapi.dll",
};

}  // namespace

int PreloadSystemLibraries() {
    // Only kernel32 calls here: this runs before the delay-loaded libraries may be touched.
    char folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(folder, sizeof folder);
    if (length == 0 || length >= sizeof folder) return 0;
    int loaded = 0;
    for (const char* name : kLateLoadedSystemLibraries) {
        char path[MAX_PATH] = {};
        if (lstrlenA(folder) + 1 + lstrlenA(name) >= static_cast<int>(sizeof path)) continue;
        lstrcpyA(path, folder);
        lstrcatA(path, "\\");
        lstrcatA(path, name);
        // Kept for the process: a later load by name must find it still there. The altered
        // search path takes its own dependencies from the system directory as well.
        if (GetModuleHandleA(name) != nullptr || LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH) != nullptr)
            ++loaded;
    }
    return loaded;
}

LibrarySearch RestrictLibrarySearch() {
    // Looked up rather than imported: systems before Windows 8 have these calls only with
    // KB2533623 (SetDefaultDllDirectories) or from XP SP1 on (SetDllDirectoryA), and an import
    // of a missing call would keep the program from starting at all.
    // SetDllDirectoryA("") comes first, whatever follows: a load that asks for the altered search
    // order (LOAD_WITH_ALTERED_SEARCH_PATH) leaves the default directories aside and would
    // otherwise search the current directory.
    using SetDllDirectoryFunction = BOOL(WINAPI*)(LPCSTR);
    const auto setDirectory = KernelExport<SetDllDirectoryFunction>("SetDllDirectoryA");
    const bool noCurrentDirectory = setDirectory && setDirectory("");
    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
    if (const auto setDefault = KernelExport<SetDefaultDllDirectoriesFunction>("SetDefaultDllDirectories")) {
        if (setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return LibrarySearch::SystemOnly;
    }
    // The program's folder stays first in the search: what the platform would look for by name
    // later had better be in the process already.
    PreloadSystemLibraries();
    return noCurrentDirectory ? LibrarySearch::NoCurrentDirectory : LibrarySearch::Unchanged;
}
