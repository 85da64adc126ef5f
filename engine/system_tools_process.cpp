// Process services of CSystemTools: starting another program with one argument, and restarting
// the computer.
#include <utility>
#include <vector>

#include "engine/system_tools.h"
#include "framework/handles.h"

namespace {

// What the package's install program means by exit codes -6 to -3: its registry writes were
// blocked.
const char kRegistryBlocked[] =
    "安装可能不正确，某些防火墙或防病毒软件阻止了对注册表的写入，请关闭你的防火墙或防病毒软件，然后，继续安装！";

constexpr DWORD kRegistryBlockedFirst = 0xFFFFFFFA;  // -6
constexpr DWORD kRegistryBlockedLast = 0xFFFFFFFD;   // -3

}  // namespace

bool CSystemTools::RunProcess(const std::string& program, const std::string& argument, bool wait,
                              std::string& message, UniqueKernelHandle* started) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};

    // "program" "argument": both quoted as they stand, nothing escaped; an empty argument still
    // gives its pair of quotes.
    const std::string line = "\"" + program + "\" \"" + argument + "\"";
    // CreateProcessA may write into the command line, so it gets a copy of its own.
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    if (!CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    UniqueKernelHandle processHandle(process.hProcess);
    UniqueKernelHandle threadHandle(process.hThread);

    // The wait blocks the calling thread without pumping messages: the wizard stays frozen until
    // the install program ends, as the install action expects.
    if (wait) WaitForSingleObject(processHandle.Get(), INFINITE);

    // Without the wait the program normally still runs (STILL_ACTIVE), which means nothing here.
    DWORD code = 0;
    if (GetExitCodeProcess(processHandle.Get(), &code) && code >= kRegistryBlockedFirst &&
        code <= kRegistryBlockedLast)
        message = kRegistryBlocked;
    if (!wait && started != nullptr) *started = std::move(processHandle);
    return true;
}

bool CSystemTools::RestartWindows() {
    // Without the shutdown privilege the request is refused; enabling it may fail too, and then
    // that refusal is the answer.
    UniqueKernelHandle token;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Put())) {
        TOKEN_PRIVILEGES privileges{};
        if (LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) {
            privileges.PrivilegeCount = 1;
            privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
            AdjustTokenPrivileges(token.Get(), FALSE, &privileges, 0, nullptr, nullptr);
        }
    }
    Sleep(200);
    return ExitWindowsEx(EWX_REBOOT, 0) != FALSE;
}
