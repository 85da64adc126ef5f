// The sample package's own install program. Setup starts it as
//   "<install folder>\install_helper.exe" "install___"   after copying, and
//   "<install folder>\install_helper.exe" "uninstall___" before removing.
// It keeps a small settings file beside itself, so the demo shows the program's own work, and
// removes it again on uninstall. Exit code 0: success.
#include <windows.h>

#include <cstring>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    char self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 1;
    std::string settings(self);
    settings = settings.substr(0, settings.find_last_of('\\') + 1) + "velmora_settings.ini";

    if (std::strstr(commandLine, "uninstall___")) {
        DeleteFileA(settings.c_str());
        return 0;
    }
    if (std::strstr(commandLine, "install___")) {
        return WritePrivateProfileStringA("velmora", "installed", "1", settings.c_str()) ? 0 : 1;
    }
    return 2;
}
