// Entry point of setup.exe: the one application object and the framework's start.
#include <windows.h>

#include "app/library_search.h"
#include "app/setup_app.h"

CSetupApp theApp;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // Before anything can load a library by name (the common controls, the shell, COM).
    RestrictLibrarySearch();
    return AfxWinMain(instance);
}
