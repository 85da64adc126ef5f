// Entry point of setup.exe: the one application object and the framework's start.
#include <windows.h>

#include "app/setup_app.h"

CSetupApp theApp;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return AfxWinMain(instance); }
