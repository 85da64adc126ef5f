// The sample package's own install program. Setup starts it as
//   "<install folder>\install_helper.exe" "install___"   after copying, and
//   "<install folder>\install_helper.exe" "uninstall___" before removing.
// It notes each argument it was started with in velmora_settings.ini beside itself ([velmora]
// last_argument, runs), so the demo and the tests can see the program's own work; uninstall
// removes that file again. Its exit code is the package's choice: [install_helper] exit_code of
// install_helper.ini beside it (0 when missing), so a package can play an install program that
// reports blocked registry writes (-6 .. -3).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The folder of this program, ending in "\" (found multibyte-aware: a trail byte may be 0x5C).
std::string OwnFolder() {
    char self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::string();
    char* name = self;
    for (char* p = self; *p; p = CharNextA(p))
        if (*p == '\\') name = p + 1;
    return std::string(self, name);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    const std::string folder = OwnFolder();
    if (folder.empty()) return 1;
    const std::string settings = folder + "velmora_settings.ini";
    const int exitCode = static_cast<int>(
        GetPrivateProfileIntA("install_helper", "exit_code", 0, (folder + "install_helper.ini").c_str()));

    const char* argument = std::strstr(commandLine, "uninstall___") ? "uninstall___"
                           : std::strstr(commandLine, "install___") ? "install___"
                                                                    : nullptr;
    if (!argument) return 2;
    if (std::strcmp(argument, "uninstall___") == 0) {
        DeleteFileA(settings.c_str());
        return exitCode;
    }
    char runs[16];
    std::snprintf(runs, sizeof runs, "%u", GetPrivateProfileIntA("velmora", "runs", 0, settings.c_str()) + 1);
    WritePrivateProfileStringA("velmora", "last_argument", argument, settings.c_str());
    WritePrivateProfileStringA("velmora", "runs", runs, settings.c_str());
    return exitCode;
}
