#include "tests/support/links.h"

#include <windows.h>

namespace testsupport {

namespace {

using UnixNameQuery = char*(CDECL*)(LPCWSTR);

// Wine's own export: the Unix path of a Windows path. Null when not running under Wine.
UnixNameQuery UnixNameFunction() {
    return reinterpret_cast<UnixNameQuery>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
}

std::wstring Wide(const std::string& text, UINT codePage) {
    const int length = MultiByteToWideChar(codePage, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.c_str(), -1, &wide[0], length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

// The Unix path of `path` as UTF-16 (Wine hands it over in UTF-8); empty when unknown.
std::wstring UnixPath(const std::string& path) {
    const UnixNameQuery query = UnixNameFunction();
    if (!query) return std::wstring();
    char* unix = query(Wide(path, CP_ACP).c_str());
    if (!unix) return std::wstring();
    std::wstring result = Wide(unix, CP_UTF8);
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

// Runs a Unix program from inside Wine (Wine starts a Unix executable named by its Unix path)
// and waits for it, bounded.
bool RunUnix(std::wstring commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// Polls `done` every 20 ms for at most 5 s: Wine's handle of a Unix process may be signalled
// before the program has finished its work.
template <typename Predicate>
bool Eventually(Predicate done) {
    for (int i = 0; i < 250; ++i) {
        if (done()) return true;
        Sleep(20);
    }
    return done();
}

}  // namespace

bool UnderWine() { return UnixNameFunction() != nullptr; }

ScopedLink::ScopedLink(const std::string& link, const std::string& target, bool folder) : link_(link) {
    if (UnderWine()) {
        wine_ = true;
        const std::wstring from = UnixPath(target), to = UnixPath(link);
        if (from.empty() || to.empty()) return;
        RunUnix(L"/bin/ln -s \"" + from + L"\" \"" + to + L"\"");
    } else {
        using Make = BOOLEAN(WINAPI*)(LPCSTR, LPCSTR, DWORD);
        const auto make = reinterpret_cast<Make>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateSymbolicLinkA")));
        // 1: a folder link; 2: allowed without privilege where developer mode is on.
        if (make) make(link.c_str(), target.c_str(), (folder ? 1u : 0u) | 2u);
    }
    made_ = Eventually([&] { return GetFileAttributesA(link_.c_str()) != INVALID_FILE_ATTRIBUTES; });
}

ScopedLink::~ScopedLink() {
    if (GetFileAttributesA(link_.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    if (wine_) {
        // Through Wine a removal would act on the target.
        RunUnix(L"/bin/rm -f \"" + UnixPath(link_) + L"\"");
        Eventually([&] { return GetFileAttributesA(link_.c_str()) == INVALID_FILE_ATTRIBUTES; });
    } else if (!RemoveDirectoryA(link_.c_str())) {
        DeleteFileA(link_.c_str());
    }
}

}  // namespace testsupport
