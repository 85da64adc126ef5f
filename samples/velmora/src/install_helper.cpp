// The sample package's own install program. Setup starts it as
//   "<install folder>\install_helper.exe" "install___"   after copying, and
//   "<install folder>\install_helper.exe" "uninstall___" before removing.
// It keeps a small settings file beside itself, so the demo shows the program's own work, and
// removes it again on uninstall. Exit code 0: success.
#include <windows.h>

#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    char self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 1;
    // The settings file sits beside this program: cut the path after its last "\" (the
    // multibyte-aware search: a double-byte character's trail byte may be 0x5C).
    char* name = self;
    for (char* p = self; *p; p = CharNextA(p)) {
        if (*p == '\\') name = p + 1;
    }
    const char kSettingsName[] = "velmora_settings.ini";
    if (static_cast<size_t>(name - self) + sizeof kSettingsName > MAX_PATH) return 1;
    std::memcpy(name, kSettingsName, sizeof kSettingsName);
    const char* settings = self;

    if (std::strstr(commandLine, "uninstall___")) {
        DeleteFileA(settings);
        return 0;
    }
    if (std::strstr(commandLine, "install___")) {
        return WritePrivateProfileStringA("velmora", "installed", "1", settings) ? 0 : 1;
    }
    return 2;
}
