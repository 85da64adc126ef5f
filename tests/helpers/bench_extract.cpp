// bench_extract: times what the setup program does between its start and the end of unpacking,
// with the setup program's own code (not shipped; scripts/bench runs it under Wine).
//
//   bench_extract <setup.exe> [keep]
//
// Reads the setup executable through the extraction's window, writing every payload record into a
// fresh staging folder under the temporary folder, loads ZURIZU.dll from there and unpacks every
// archive record: the same PackageSettings calls the extraction worker makes, without the dialog
// and without the half-second pause that only lets the user see a full progress bar. Prints one
// line (records_ms: reading the setup and writing its records, which go together):
//
//   ok=1 records_ms=.. unpack_ms=.. total_ms=.. peak_working_set=.. files=.. bytes=..
//
// and removes the staging folder unless "keep" is given (then it prints staging=<folder>).
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/private_folder.h"
#include "engine/system_tools.h"
#include "framework/mbcs.h"
#include "payload/package_settings.h"

namespace {

double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void CountTree(const std::string& folder, unsigned long long& files, unsigned long long& bytes) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = data.cFileName;
        if (name == "." || name == "..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            CountTree(folder + name + "\\", files, bytes);
        } else {
            ++files;
            bytes += (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        }
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_extract <setup.exe> [keep]\n");
        return 2;
    }
    const bool keep = argc > 2 && std::string(argv[2]) == "keep";
    LARGE_INTEGER start, written, unpacked;
    QueryPerformanceCounter(&start);

    CSystemTools tools;
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    PackageSettings settings;
    settings.stagingFolder = mbcs::WithTrailingBackslash(temp) + tools.MakeUniqueName() + "_zavo\\";
    // Made and held as the program makes it (engine/private_folder.h).
    if (!CreateAndHoldPrivateFolder(settings.stagingFolder)) {
        std::printf("ok=0 error=staging\n");
        return 1;
    }
    std::vector<std::string> archives;
    if (!settings.WritePayloadFromFile(argv[1], archives)) {
        std::printf("ok=0 error=read\n");
        ReleaseHeldFolders();
        tools.DeleteTree(settings.stagingFolder);
        return 1;
    }
    QueryPerformanceCounter(&written);
    const int ok = settings.UnpackArchives(archives);
    QueryPerformanceCounter(&unpacked);

    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    unsigned long long files = 0, bytes = 0;
    CountTree(settings.stagingFolder, files, bytes);
    std::printf("ok=%d records_ms=%.1f unpack_ms=%.1f total_ms=%.1f peak_working_set=%lu files=%llu bytes=%llu\n",
                ok, Milliseconds(start, written), Milliseconds(written, unpacked),
                Milliseconds(start, unpacked), static_cast<unsigned long>(memory.PeakWorkingSetSize), files, bytes);
    ReleaseHeldFolders();
    if (keep) std::printf("staging=%s\n", settings.stagingFolder.c_str());
    else tools.DeleteTree(settings.stagingFolder);
    return ok ? 0 : 1;
}
