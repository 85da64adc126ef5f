// Entry point of ZURIZU.dll, in place of the C runtime's start-up code for libraries (about 8 KB
// of a module every package carries; see framework/lean_startup.cpp for the programs). What a
// module needs of it is kept: the constructors of its globals when it is loaded, and at unload the
// destructors registered through atexit, which in a library must run from its own table: the
// process's would call them after the module is gone.
#include <windows.h>

extern "C" {

// libmingw32: runs the global constructors and registers the destructors with atexit.
void __main();

}  // extern "C"

namespace {

// Globals with destructors and function-local statics register here; a handful at most.
constexpr int kMaxExitFunctions = 32;
void (*gExitFunctions[kMaxExitFunctions])();
int gExitCount = 0;
volatile LONG gExitLock = 0;

void RunExitFunctions() {
    while (gExitCount > 0) gExitFunctions[--gExitCount]();
}

}  // namespace

// First reached statics may register from the decoding threads, so the table has a lock.
extern "C" int atexit(void (*function)()) {
    while (InterlockedCompareExchange(&gExitLock, 1, 0) != 0) Sleep(0);
    const bool stored = gExitCount < kMaxExitFunctions;
    if (stored) gExitFunctions[gExitCount++] = function;
    InterlockedExchange(&gExitLock, 0);
    return stored ? 0 : -1;
}

// The linker's default entry point for a library.
extern "C" BOOL WINAPI DllMainCRTStartup(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) __main();
    if (reason == DLL_PROCESS_DETACH) RunExitFunctions();
    return TRUE;
}
