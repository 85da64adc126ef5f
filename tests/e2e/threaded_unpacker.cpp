// A stand-in for an unpacking module that decodes on threads of its own and cannot be asked to
// stop (it has no UnzipStop export): the case the setup's forced stop is there for. Packed as
// ZURIZU.dll with the same token scheme as e2e_hold_unpacker, it starts two threads that keep
// writing into files of the destination folder, signals "<token>_entered" and waits for them;
// they run until the test sets "<token>_release" (or a minute passes). A setup that unloaded the
// module while they run would crash; one that left their files open could not remove its folder.
#include <windows.h>

#include <string>
#include <type_traits>

#include "format/unpacker_abi.h"

namespace {

constexpr DWORD kHoldLimitMs = 60000;

struct Writer {
    std::string path;
    HANDLE release;
};

DWORD WINAPI WriteUntilReleased(LPVOID parameter) {
    const Writer* writer = static_cast<const Writer*>(parameter);
    // Share mode 0, as a careless module would: nobody else can open or delete the file meanwhile.
    HANDLE file = CreateFileA(writer->path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    static const char piece[4096] = {'b', 'u', 's', 'y'};
    const DWORD start = GetTickCount();
    while (WaitForSingleObject(writer->release, 5) == WAIT_TIMEOUT && GetTickCount() - start < kHoldLimitMs) {
        DWORD written = 0;
        WriteFile(file, piece, sizeof piece, &written, nullptr);
    }
    CloseHandle(file);
    return 0;
}

std::string TokenOf(const char* archivePath) {
    std::string name = archivePath;
    const std::size_t slash = name.find_last_of('\\');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    return name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
}

}  // namespace

extern "C" unsigned char __stdcall UnzipAndDencrypt(const char* archivePath, const char* destinationFolder) {
    if (!archivePath || !destinationFolder) return 0;
    const std::string token = TokenOf(archivePath);
    HANDLE entered = OpenEventA(EVENT_MODIFY_STATE, FALSE, (token + "_entered").c_str());
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, (token + "_release").c_str());
    unsigned char result = 0;
    if (entered && release) {
        Writer writers[2] = {{std::string(destinationFolder) + "busy_1.bin", release},
                             {std::string(destinationFolder) + "busy_2.bin", release}};
        HANDLE threads[2] = {CreateThread(nullptr, 0, WriteUntilReleased, &writers[0], 0, nullptr),
                             CreateThread(nullptr, 0, WriteUntilReleased, &writers[1], 0, nullptr)};
        if (threads[0] && threads[1]) {
            SetEvent(entered);
            WaitForMultipleObjects(2, threads, TRUE, INFINITE);
            result = 1;
        }
        for (HANDLE h : threads)
            if (h) CloseHandle(h);
    }
    if (entered) CloseHandle(entered);
    if (release) CloseHandle(release);
    return result;
}

static_assert(std::is_same_v<decltype(&UnzipAndDencrypt), UnzipAndDencryptProc>,
              "UnzipAndDencrypt must match the module interface");
