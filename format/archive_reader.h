// Reads and expands an archive (layout in format/archive_format.h). The file system sits behind
// two small interfaces, so the same code runs in the unpacking module (Windows "A" calls) and in
// the host tests (POSIX calls).
//
// All or nothing. Before anything is written the whole archive is checked: header, block table,
// directory, every entry path (relative, no drive, no "..", within the path limit, no two entries
// meeting in one file) and the CRC of every packed block, so a damaged or truncated file or a
// hostile archive is refused without touching the destination. Blocks are then decoded (in
// parallel) and every file's CRC and size and every stream's end are checked; if anything still
// fails there (a write error, a disk filling up), the files and folders this call created are
// removed again before it reports failure. A file that stood in the destination under the name
// of an entry is replaced and, after such a late failure, not brought back.
//
// Memory stays bounded whatever the archive's size: per decoding thread one LZMA dictionary (at
// most the smaller of kMaxDictionarySize and the block size; a split block's side streams add
// dictionaries of their own sizes, a few per cent of the block) and about 2.5 MiB of buffers,
// plus the directory (at most kMaxDirectorySize).
#pragma once

#include "format/archive_format.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace archive {

class ArchiveSource {
public:
    virtual ~ArchiveSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads exactly size bytes at offset; may be called from several threads at once.
    virtual bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) = 0;
};

// The destination. Paths are entry paths ("/"-separated, relative to the destination). Called
// from several threads at once for different files.
class ExtractSink {
public:
    using File = void*;
    virtual ~ExtractSink() = default;
    // How many bytes an entry path may have so that its full path fits the platform's limit.
    virtual std::size_t MaxPathBytes() const = 0;
    // created is false when the folder was there already.
    virtual bool MakeFolder(const std::string& path, bool& created) = 0;
    // Creates (or replaces) a file for writing; null on failure.
    virtual File OpenNewFile(const std::string& path) = 0;
    virtual bool Write(File file, const void* data, std::size_t size) = 0;
    // Sets the entry's times and attributes and closes the file, also on failure.
    virtual bool FinishFile(File file, const Entry& entry) = 0;
    // Closes a file without finishing it.
    virtual void AbandonFile(File file) = 0;
    // Times and attributes of a folder once everything below it is written.
    virtual bool FinishFolder(const Entry& entry) = 0;
    // Clean-up after a failure; errors are ignored.
    virtual void RemoveFile(const std::string& path) = 0;
    virtual void RemoveFolder(const std::string& path) = 0;
};

// Runs body(0) ... body(count - 1) at the same time and returns when all have ended. The module
// gives one made of platform threads; without one the bodies run one after the other.
using RunParallelFn = std::function<void(int count, const std::function<void(int)>& body)>;

struct ExtractOptions {
    int threads = 2;
    RunParallelFn runParallel;
    // Asked now and then while blocks are checked and decoded, from any of the threads: true ends
    // the extraction as a failure (kStopped), with everything written so far removed again.
    std::function<bool()> stopRequested;
    // Unpacked bytes written so far of all the archive's files. Called from the decoding threads,
    // possibly from two at once, about once per megabyte each; `done` never goes back.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

// Why an extraction failed, for tests and diagnostics.
enum class ExtractError {
    kNone,
    kNotAnArchive,   // wrong magic, version or header CRC, or too short for a header
    kDamaged,        // sizes, offsets, table or directory inconsistent, truncated, CRC mismatch
    kUnsafePath,     // an entry path that would leave the destination or cannot be a file name
    kPathTooLong,    // an entry's full path below this destination passes the platform's limit
    kLimits,         // beyond the reader's limits (dictionary, directory, counts)
    kWriteFailed,    // the destination refused a folder or file
    kOutOfMemory,
    kStopped,        // stopRequested said so
};

[[nodiscard]] bool Extract(ArchiveSource& source, ExtractSink& sink, const ExtractOptions& options,
                           ExtractError* why = nullptr, std::string* detail = nullptr);

// Reads and checks the header, table and directory only (no block data, nothing written).
[[nodiscard]] bool ReadDirectory(ArchiveSource& source, Header& header, std::vector<Block>& blocks,
                                 std::vector<Entry>& entries, ExtractError* why = nullptr);

}  // namespace archive
