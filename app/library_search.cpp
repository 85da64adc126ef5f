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

}  // namespace

LibrarySearch RestrictLibrarySearch() {
    // Looked up rather than imported: systems before Windows 8 have these calls only with
    // KB2533623 (SetDefaultDllDirectories) or from XP SP1 on (SetDllDirectoryA), and an import
    // of a missing call would keep the program from starting at all.
    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
    if (const auto setDefault = KernelExport<SetDefaultDllDirectoriesFunction>("SetDefaultDllDirectories")) {
        if (setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return LibrarySearch::SystemOnly;
    }
    using SetDllDirectoryFunction = BOOL(WINAPI*)(LPCSTR);
    if (const auto setDirectory = KernelExport<SetDllDirectoryFunction>("SetDllDirectoryA")) {
        if (setDirectory("")) return LibrarySearch::NoCurrentDirectory;
    }
    return LibrarySearch::Unchanged;
}
