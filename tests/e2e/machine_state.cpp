/*
 * Gathers file paths and uninstall key names into one sorted set, so two snapshots compare with a
 * plain equality. ListTree walks a folder recursively and records every entry's full path.
 * MachineState feeds it the shell folders, the top level of Program Files and the record folder,
 * then adds each uninstall subkey.
 */
#include "tests/e2e/machine_state.h"

#include <windows.h>
#include <shlobj.h>

#include "tests/support/files.h"

namespace e2e {
namespace {

// Every path below `folder`, down to `depth` levels.
void ListTree(const std::string& folder, std::set<std::string>& out, int depth = 8) {
    // An empty folder would search "\*", the root of the current drive.
    if (folder.empty()) return;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = data.cFileName;
        if (name == "." || name == "..") continue;
        out.insert(folder + "\\" + name);
        // Depth 1 records only the top entries; the default 8 goes seven levels further down.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && depth > 1) ListTree(folder + "\\" + name, out, depth - 1);
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

}  // namespace

std::string SpecialFolder(int csidl) {
    char path[MAX_PATH] = {};
    return SHGetFolderPathA(nullptr, csidl, nullptr, 0, path) == S_OK ? std::string(path) : std::string();
}

std::set<std::string> MachineState() {
    std::set<std::string> state;
    for (int csidl : {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS, CSIDL_DESKTOPDIRECTORY}) ListTree(SpecialFolder(csidl), state);
    // Setup installs into a new folder here: the top level tells.
    ListTree(SpecialFolder(CSIDL_PROGRAM_FILES), state, 1);
    ListTree(testsupport::SystemFolder() + "\\ZAVOUPCom", state);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        char name[256];
        for (DWORD i = 0;; ++i) {
            // RegEnumKeyExA overwrites size with the name's length, so it is reset for each key.
            DWORD size = sizeof name;
            if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            // The prefix keeps key names apart from file paths in the same set.
            state.insert(std::string("HKLM uninstall\\") + name);
        }
        RegCloseKey(key);
    }
    return state;
}

}  // namespace e2e
