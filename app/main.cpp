// Entry point of setup.exe: the one application object and the framework's start.
#include <windows.h>

#include <cstdlib>

#include "app/library_search.h"
#include "app/setup_app.h"

CSetupApp theApp;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // Before anything can load a library by name (the common controls, the shell, COM).
    RestrictLibrarySearch();
    return AfxWinMain(instance);
}

// The runtime's default terminate handler prints the demangled exception type to a console this
// GUI program does not have, and pulls the whole C++ demangler into the image for it. No exception
// is meant to reach it; if one does, abort as the plain handler would, without the printout.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
