// What the lean start-up probes (lean_probe.exe, lean_probe_module.dll) write down: one line per
// event, appended to the file that ZAVO_PROBE_REPORT names, with nothing but kernel32 calls so that
// it works before and after the C runtime's part of start-up and exit.
#pragma once

#include <windows.h>

#include <cstring>

inline void ProbeReport(const char* line) {
    char path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("ZAVO_PROBE_REPORT", path, sizeof path);
    if (length == 0 || length >= sizeof path) return;
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
    WriteFile(file, "\n", 1, &written, nullptr);
    CloseHandle(file);
}

// Says when it is made and when it goes.
class ProbeObject {
public:
    explicit ProbeObject(const char* name) : name_(name) { Say('+'); }
    ~ProbeObject() { Say('-'); }
    ProbeObject(const ProbeObject&) = delete;
    ProbeObject& operator=(const ProbeObject&) = delete;

private:
    void Say(char sign) const {
        char line[64];
        const std::size_t n = std::strlen(name_);
        std::memcpy(line, name_, n);
        line[n] = sign;
        line[n + 1] = '\0';
        ProbeReport(line);
    }
    const char* name_;
};
