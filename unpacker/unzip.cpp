// ZURIZU.dll: the unpacking module of the package. The setup program loads it from the staging
// folder and calls UnzipAndDencrypt once per archive record (contract in format/unpacker_abi.h).
//
// The name says "decrypt" for the setup program's sake; the archives are not enciphered. A key
// that travels inside the installer would protect nothing, so the module only checks integrity
// (CRC32 of every block and file) and safety (no entry may land outside the destination).
#include <windows.h>

#include <new>

#include "format/archive_reader.h"
#include "unpacker/win32_files.h"

extern "C" unsigned char __stdcall UnzipAndDencrypt(const char* archivePath,
                                                                         const char* destinationFolder);

extern "C" unsigned char __stdcall UnzipAndDencrypt(const char* archivePath, const char* destinationFolder) {
    // Nothing may leave through the platform boundary: every failure is a plain zero.
    try {
        if (!archivePath || !destinationFolder) return 0;
        const std::string root = unpacker::ExistingFolderWithSeparator(destinationFolder);
        if (root.empty()) return 0;
        unpacker::Win32Source source;
        if (!source.Open(archivePath)) return 0;
        unpacker::Win32Sink sink(root);
        archive::ExtractOptions options;
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        // Blocks decode independently; beyond two threads the disk is the limit, not the processor.
        options.threads = info.dwNumberOfProcessors >= 2 ? 2 : 1;
        options.runParallel = unpacker::RunOnThreads;
        return archive::Extract(source, sink, options) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
