// A module started the way ZURIZU.dll is (framework/lean_dll_startup.cpp), for
// tests/unit/framework/lean_startup_test.cpp: it reports its globals' lives; ProbeTouch makes a
// function-local static on the calling thread.
#include <windows.h>

#include "tests/helpers/lean/probe_report.h"

ProbeObject gModuleGlobal("module-global");

extern "C" __declspec(dllexport) void ProbeTouch() { static ProbeObject local("module-local"); }
