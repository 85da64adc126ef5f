// A stand-in for the unpacking module that lets a test act while extraction is under way: the
// real module is far too quick to catch the extraction dialog reliably. Packed as ZURIZU.dll,
// it takes the archive record's name without "_ZIP" as a token, signals the event
// "<token>_entered" and then holds the setup's extraction worker inside the module until the
// test sets "<token>_release" (or a minute passes). Then it writes one file into the destination
// folder, as an archive of one entry would, and reports success.
#include <windows.h>

#include <string>
#include <type_traits>

#include "format/unpacker_abi.h"

namespace {

constexpr DWORD kHoldLimitMs = 60000;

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
    const bool haveEvents = entered && release;
    if (haveEvents) {
        SetEvent(entered);
        WaitForSingleObject(release, kHoldLimitMs);
    }
    if (entered) CloseHandle(entered);
    if (release) CloseHandle(release);
    if (!haveEvents) return 0;

    const std::string unpacked = std::string(destinationFolder) + "e2e_unpacked.txt";
    HANDLE file = CreateFileA(unpacked.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    DWORD written = 0;
    WriteFile(file, "unpacked", 8, &written, nullptr);
    CloseHandle(file);
    return 1;
}

// The setup program calls the export through this type; keep the stand-in's signature the same.
static_assert(std::is_same_v<decltype(&UnzipAndDencrypt), UnzipAndDencryptProc>,
              "UnzipAndDencrypt must match the module interface");
