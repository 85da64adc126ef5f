// A program started the way the shipped programs are (framework/lean_startup.cpp), for
// tests/unit/framework/lean_startup_test.cpp: it reports its globals' lives and WinMain's
// arguments, and ends with exit code 7.
#include <windows.h>

#include <cstdio>

#include "tests/helpers/lean/probe_report.h"

ProbeObject gGlobal("global");

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR arguments, int show) {
    char line[512];
    std::snprintf(line, sizeof line, "main instance=%d previous=%d show=%d args=[%s]",
                  instance == GetModuleHandleA(nullptr), previous == nullptr, show, arguments);
    ProbeReport(line);
    static ProbeObject local("local");
    return 7;
}
