// exitwith: a stand-in program that tests start as a real process (not shipped).
//
//   exitwith [code] [anything...]
//
// Exit code: the first argument when it is a decimal number ("-4" and "4294967292" both give
// 0xFFFFFFFC); otherwise ZAVO_EXITWITH_CODE from the environment; otherwise 0. That lets it stand
// in for an install program, whose first argument is "install___" or "uninstall___".
//
// Before exiting it appends its full command line (GetCommandLineA) and a CR LF to the log file:
// ZAVO_EXITWITH_LOG from the environment, or "exitwith.log" beside the program. The line is the
// last thing it does, so a complete log line means the process is about to end.
//
// ZAVO_EXITWITH_HOLD names an event to wait for (at most 60 s) before logging and exiting, so a
// test can prove that its launcher did not wait.
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

bool ParseCode(const char* text, DWORD& code) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const long long value = strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0') return false;
    if (value < -2147483648LL || value > 4294967295LL) return false;
    code = static_cast<DWORD>(value);
    return true;
}

std::string Environment(const char* name) {
    char buffer[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

std::string LogPath() {
    std::string path = Environment("ZAVO_EXITWITH_LOG");
    if (!path.empty()) return path;
    char self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    if (length == 0 || length >= sizeof self) return std::string();
    path.assign(self, length);
    // The program's own folder: everything up to the last "\" (a plain byte search is enough
    // here, the build folder's path is ASCII).
    return path.substr(0, path.rfind('\\') + 1) + "exitwith.log";
}

}  // namespace

int main(int argc, char** argv) {
    DWORD code = 0;
    if (!(argc > 1 && ParseCode(argv[1], code))) {
        const std::string fromEnvironment = Environment("ZAVO_EXITWITH_CODE");
        if (!ParseCode(fromEnvironment.c_str(), code)) code = 0;
    }

    const std::string hold = Environment("ZAVO_EXITWITH_HOLD");
    if (!hold.empty()) {
        HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, hold.c_str());
        if (event) {
            WaitForSingleObject(event, 60000);
            CloseHandle(event);
        }
    }

    const std::string log = LogPath();
    if (!log.empty()) {
        HANDLE file = CreateFileA(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            const std::string line = std::string(GetCommandLineA()) + "\r\n";
            DWORD written = 0;
            WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
            CloseHandle(file);
        }
    }
    ExitProcess(code);
}
