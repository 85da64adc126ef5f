// Entry point of setup.exe and ZAVOInstallRestart.exe, in place of the C runtime's start-up code.
// That code splits the command line into argv (with wildcard expansion), installs handlers that
// turn processor exceptions into signals, sets the x87 precision, runs thread-local storage
// callbacks and applies pseudo-relocations; neither program uses any of it, and it was about
// 10 KB of each. What they do need is kept: the constructors of the globals (the application
// object, theSettings) before WinMain, their destructors at exit, and WinMain's arguments.
// msvcrt.dll initialises itself when it is loaded, so malloc and the file functions work as
// before.
#include <windows.h>

#include <cstdlib>

extern "C" {

// libmingw32: runs the global constructors and registers the destructors with atexit.
void __main();

// The start-up code defined atexit, on msvcrt's table of the program, which exit() runs; the
// library's import alone would only be reachable through a pseudo-relocation that nobody applies.
int atexit(void (*function)()) { return _onexit(reinterpret_cast<_onexit_t>(function)) ? 0 : -1; }

}  // extern "C"

namespace {

// The command line after the program's own name, as the runtime hands it to WinMain. No code
// page has '"' or a blank as the second byte of a character, so a byte scan finds the name's end.
LPSTR ArgumentsOf(LPSTR line) {
    if (*line == '"') {
        ++line;
        while (*line && *line != '"') ++line;
        if (*line == '"') ++line;
    } else {
        while (static_cast<unsigned char>(*line) > ' ') ++line;
    }
    while (*line && static_cast<unsigned char>(*line) <= ' ') ++line;
    return line;
}

}  // namespace

// The linker's default entry point for a GUI program. It never returns: exit() runs the
// destructors and ends the process with WinMain's result.
extern "C" void WinMainCRTStartup() {
    __main();
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
    std::exit(WinMain(GetModuleHandleA(nullptr), nullptr, ArgumentsOf(GetCommandLineA()), show));
}
