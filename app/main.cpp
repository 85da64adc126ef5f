// Entry point of setup.exe: the one application object and the framework's start.
#include <windows.h>

#include "app/library_search.h"
#include "app/setup_app.h"

namespace {

// Every system library but kernel32 and the C runtime is delay-loaded and comes in on its first
// call (see app/library_search.h). Priority 101, the first one left to programs, runs this before
// any other global object is constructed, theApp included, so none of them can be that first call.
struct LibrarySearchFirst {
    LibrarySearchFirst() { RestrictLibrarySearch(); }
};
const LibrarySearchFirst gLibrarySearchFirst __attribute__((init_priority(101)));

}  // namespace

CSetupApp theApp;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return AfxWinMain(instance); }
