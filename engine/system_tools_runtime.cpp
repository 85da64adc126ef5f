// The runtime libraries an unpacking module may need, put beside the executable while it runs.
#include "engine/system_tools.h"

namespace {

const char* const kRuntimeLibraries[] = {"mfc71.dll", "msvcp71.dll", "msvcr71.dll"};

// What this run copied, so that only those are removed again. CSystemTools holds no data, and
// the copy and the removal are made from two different service objects; both run in the
// extraction worker thread, one after the other, so no lock is needed.
std::vector<std::string> gCopiedLibraries;

}  // namespace

bool CSystemTools::CopyRuntimeLibraries(const std::string& folder) {
    const std::string target = GetModuleFolder();
    // An empty folder would make the sources relative names, taken from the current directory.
    if (folder.empty() || target.empty()) return false;
    for (const char* name : kRuntimeLibraries) {
        const std::string source = folder + name;
        const std::string destination = target + name;
        if (!FitsPathBuffer(source) || !FitsPathBuffer(destination)) return false;
        // Never replace a library that already stands beside the executable: it belongs to
        // whatever else lives in that folder, and removing it afterwards would break that.
        if (CopyFileA(source.c_str(), destination.c_str(), TRUE)) {
            gCopiedLibraries.push_back(destination);
            continue;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
        return false;
    }
    return true;
}

void CSystemTools::RemoveRuntimeLibraries() {
    for (const std::string& path : gCopiedLibraries) DeleteFileA(path.c_str());
    gCopiedLibraries.clear();
}
