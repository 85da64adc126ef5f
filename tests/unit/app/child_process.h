// Runs this very test program again as a child process, limited to one test, for what a test
// cannot do inside its own process: run under another Windows version Wine pretends to be, or
// end the process it runs in. The child's console output is dropped.
#pragma once

#include <windows.h>

#include <string>

namespace testing_child {

// Runs `program` (a copy of this test program, or itself) with only `test` selected, disabled
// tests included. Returns its exit code, or -1 when it could not start or did not end within
// `limitMs` (it is then ended).
inline long RunChildTest(const std::string& program, const std::string& test, DWORD limitMs = 60000) {
    std::string commandLine = "\"" + program + "\" --gtest_also_run_disabled_tests --gtest_filter=" + test;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE sink = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = sink;
    startup.hStdOutput = sink;
    startup.hStdError = sink;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                       &startup, &process);
    if (sink != INVALID_HANDLE_VALUE) CloseHandle(sink);
    if (!started) return -1;
    CloseHandle(process.hThread);
    long code = -1;
    if (WaitForSingleObject(process.hProcess, limitMs) == WAIT_OBJECT_0) {
        DWORD exitCode = 0;
        if (GetExitCodeProcess(process.hProcess, &exitCode)) code = static_cast<long>(exitCode);
    } else {
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, 5000);
    }
    CloseHandle(process.hProcess);
    return code;
}

}  // namespace testing_child
