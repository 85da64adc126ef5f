// ZURIZU.dll: the unpacking module of the package. The setup program loads it from the staging
// folder and calls UnzipAndDencrypt once per archive record (contract in format/unpacker_abi.h).
//
// The name says "decrypt" for the setup program's sake; the archives are not enciphered. A key
// that travels inside the installer would protect nothing, so the module only checks integrity
// (CRC32 of every block and file) and safety (no entry may land outside the destination).
#include <windows.h>

#include <atomic>
#include <new>

#include "format/archive_reader.h"
#include "format/setup_messages.h"
#include "format/unpacker_abi.h"
#include "framework/mbcs.h"
#include "unpacker/win32_files.h"

extern "C" {
unsigned char __stdcall UnzipAndDencrypt(const char* archivePath, const char* destinationFolder);
void __stdcall UnzipStop();
void __stdcall UnzipSetProgress(UnzipProgressProc progress, void* context);
}

namespace {

const char kCaption[] = "Setup";

// Sticky: once the setup asked to stop, nothing more is unpacked while the module stays loaded.
volatile LONG gStopRequested = 0;
UnzipProgressProc volatile gProgress = nullptr;
void* volatile gProgressContext = nullptr;

bool StopRequested() { return InterlockedCompareExchange(&gStopRequested, 0, 0) != 0; }

// Hands the decoding threads' running count to the setup's callback on the calling thread only:
// the setup reports it to its progress bar with messages that must come from its own worker.
class ProgressRelay {
public:
    ProgressRelay() : callerThread_(GetCurrentThreadId()), proc_(gProgress), context_(gProgressContext) {}

    // From any decoding thread.
    void Record(std::uint64_t done, std::uint64_t total) {
        total_ = total;
        std::uint64_t seen = done_.load();
        while (seen < done && !done_.compare_exchange_weak(seen, done)) {
        }
        if (GetCurrentThreadId() == callerThread_) Pump(false);
    }

    // On the calling thread; at most every kIntervalMs unless `now`.
    void Pump(bool now) {
        if (!proc_) return;
        const DWORD tick = GetTickCount();
        if (!now && tick - lastTick_ < kIntervalMs) return;
        const std::uint64_t done = done_.load();
        if (done == reported_ && !now) return;
        lastTick_ = tick;
        reported_ = done;
        proc_(context_, done, total_.load());
    }

private:
    static constexpr DWORD kIntervalMs = 100;
    const DWORD callerThread_;
    const UnzipProgressProc proc_;
    void* const context_;
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> total_{0};
    std::uint64_t reported_ = ~0ull;
    DWORD lastTick_ = 0;
};

bool IsDamage(archive::ExtractError why) {
    switch (why) {
    case archive::ExtractError::kNotAnArchive:
    case archive::ExtractError::kDamaged:
    case archive::ExtractError::kUnsafePath:
    case archive::ExtractError::kLimits:
        return true;
    default:
        return false;
    }
}

// The folder that holds `destination` (the staging folder sits in the user's temporary folder):
// the place the user can free or recognise, rather than this run's own folder name.
std::string HoldingFolder(const std::string& destination) {
    const std::string bare = mbcs::WithoutTrailingBackslashes(destination);
    const std::size_t slash = mbcs::FindLastChar(bare, '\\');
    return slash == std::string::npos ? destination : bare.substr(0, slash + 1);
}

void ExplainFailure(archive::ExtractError why, const unpacker::Win32Sink& sink, const std::string& destination) {
    // A stop is the user's wish, not a fault.
    if (StopRequested()) return;
    // Damage asks for a new download; a folder or file that could not be written, for room
    // or access on the disk. Other failures have nothing the user could do about them.
    if (IsDamage(why)) {
        MessageBoxA(nullptr, messages::kDamagedSetup, kCaption, MB_OK | MB_ICONEXCLAMATION);
    } else if (why == archive::ExtractError::kWriteFailed && sink.FirstError() != 0) {
        MessageBoxA(nullptr, messages::TemporaryWriteFailed(HoldingFolder(destination), sink.FirstError()).c_str(), kCaption,
                    MB_OK | MB_ICONEXCLAMATION);
    }
}

}  // namespace

extern "C" void __stdcall UnzipStop() { InterlockedExchange(&gStopRequested, 1); }

extern "C" void __stdcall UnzipSetProgress(UnzipProgressProc progress, void* context) {
    gProgressContext = context;
    gProgress = progress;
}

extern "C" unsigned char __stdcall UnzipAndDencrypt(const char* archivePath, const char* destinationFolder) {
    // Every failure is a plain zero. The module is built without exceptions (running out of memory
    // ends the process), so nothing can unwind into the caller.
    if (!archivePath || !destinationFolder || StopRequested()) return 0;
    const std::string root = unpacker::ExistingFolderWithSeparator(destinationFolder);
    if (root.empty()) return 0;
    unpacker::Win32Source source;
    if (!source.Open(archivePath)) return 0;
    unpacker::Win32Sink sink(root);
    ProgressRelay relay;
    archive::ExtractOptions options;
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    // Blocks decode independently; beyond two threads the disk is the limit, not the processor.
    options.threads = info.dwNumberOfProcessors >= 2 ? 2 : 1;
    options.runParallel = [&relay](int count, const std::function<void(int)>& body) {
        unpacker::RunOnThreads(count, body, [&relay] { relay.Pump(false); });
    };
    options.stopRequested = &StopRequested;
    options.progress = [&relay](std::uint64_t done, std::uint64_t total) { relay.Record(done, total); };
    archive::ExtractError why = archive::ExtractError::kNone;
    if (archive::Extract(source, sink, options, &why)) {
        relay.Pump(true);
        // Every file of it now stands in the destination, so the archive has served: left in
        // the staging folder, it would be copied into the install folder beside what it
        // unpacked. A failed delete costs only that copy, not the unpacking.
        source.Close();
        DeleteFileA(archivePath);
        return 1;
    }
    ExplainFailure(why, sink, root);
    return 0;
}
