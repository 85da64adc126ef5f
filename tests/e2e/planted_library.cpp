// A library someone dropped beside a downloaded setup, built once under each name the setup
// must never take from its own folder (see CMakeLists.txt). Its exports carry the real library's
// names, so the loader would accept it in the real one's place; all of them are one stub, which
// is fine: by the time anything calls one, DllMain has already left the evidence.
//
// Loaded, it writes "<its own file name>.loaded" beside itself. That file is what the tests
// look for; a library that is never loaded leaves none.
#include <windows.h>

#include <string>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(instance, path, sizeof path);
    if (length == 0 || length >= sizeof path) return TRUE;
    const std::string marker = std::string(path, length) + ".loaded";
    HANDLE file = CreateFileA(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        // Which process took it, for the failure message.
        char process[MAX_PATH] = {};
        const DWORD processLength = GetModuleFileNameA(nullptr, process, sizeof process);
        DWORD written = 0;
        WriteFile(file, process, processLength < sizeof process ? processLength : 0, &written, nullptr);
        CloseHandle(file);
    }
    return TRUE;
}

// Every export of the generated .def is bound to this one function.
extern "C" int PlantedStub() { return 0; }
