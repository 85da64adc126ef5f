// Writes an archive (layout in format/archive_format.h) from a list of entries whose contents are
// read as they are compressed. Used by the packer and by tests.
//
// Files are grouped by kind, each kind compressed in blocks of its own with settings that suit it
// (ContentKind below). Blocks are compressed on several threads and written out in table order as
// they are done: the block whose turn it is goes straight to the output, a block done early waits
// in memory (up to heldBackLimit bytes of them; beyond that its thread waits for its turn).
//
// Memory, whatever the number and size of the files: per thread one LZMA encoder (about 11 times
// its dictionary, which is at most the block's size rounded up), about 3 MiB of buffers, the
// operands a split filter takes out of a code block (a few per cent of it), and the packed bytes
// of the block in hand when it is not yet its turn (or is being tried for storing); the blocks
// held back; and the directory. Identical input gives identical bytes, whatever the number of
// threads.
#pragma once

#include "format/archive_codec.h"
#include "format/archive_format.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace archive {

// What a file holds, as far as compression cares.
enum class ContentKind : std::uint8_t {
    kOther,       // binary data
    kText,        // text: literals depend on the bytes before them, not on their position
    kX86Code,     // a program or library with 32-bit x86 code at Entry::codeOffset/codeSize: filtered
    kCompressed,  // already compressed: stored when compressing gains next to nothing
    kX64Code,     // the same with x86-64 code
};

struct WriterEntry {
    Entry entry;  // path, attributes, times, size and code range; crc and block are filled in
    ContentKind kind = ContentKind::kOther;
    // Files of one kind that have little in common (Windows and Linux programs) are kept apart
    // further: each kind and group gets blocks of its own.
    std::uint8_t group = 0;
};

enum class X86Mode : std::uint8_t {
    kNone,
    kClassic,  // Filter::kX86
    kSplit,    // Filter::kX86Split, kX64Split
};

// 32 MiB rather than the 64 the reader takes: on a product of 100 MB the larger one saved 4 KB of
// 29 MB, while it cost the setup 13 MiB more memory while unpacking and the packer about 340 MiB
// more per thread once blocks reach it.
inline constexpr std::uint32_t kDefaultDictionarySize = 32u << 20;

struct WriterOptions {
    Method method = Method::kLzma;
    // LZMA dictionary; a block's own is at most its size, so small blocks cost the encoder and the
    // module little memory.
    std::uint32_t dictionarySize = kDefaultDictionarySize;
    X86Mode x86 = X86Mode::kSplit;
    int threads = 2;
    // Target unpacked size of one block; 0 picks one that gives the module's two decoding threads
    // work without costing much ratio.
    std::uint64_t blockSize = 0;
    // Packed bytes of finished blocks that may wait in memory for their turn.
    std::uint64_t heldBackLimit = 32u << 20;
    // Progress over the unpacked bytes read; called from one thread at a time, done rising.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

// The content of one entry, from its first byte.
class EntryReader {
public:
    virtual ~EntryReader() = default;
    // Reads up to size bytes; got is 0 at the end. False with a one-line error.
    virtual bool Read(unsigned char* buffer, std::size_t size, std::size_t& got, std::string& error) = 0;
};

// Opens the content of entries[index]; called from several threads at once, and more than once
// for an entry whose block is tried compressed and then stored. Null with a one-line error. What
// it reads must be the entry's size (the writer fails otherwise: the file changed while it was
// packed).
using OpenEntryFn = std::function<std::unique_ptr<EntryReader>(std::size_t index, std::string& error)>;

// Where the archive goes.
class ArchiveOutput {
public:
    virtual ~ArchiveOutput() = default;
    // Appends bytes, in archive order, one call at a time (from any thread).
    virtual bool Append(const void* data, std::size_t size) = 0;
    // Writes over bytes appended before, at offset from the archive's first byte (the header,
    // which is written last).
    virtual bool Overwrite(std::uint64_t offset, const void* data, std::size_t size) = 0;
};

// False with a one-line error when content cannot be had, the output refuses bytes or
// compression fails; what was appended until then is the caller's to throw away.
[[nodiscard]] bool WriteArchive(const std::vector<WriterEntry>& entries, const OpenEntryFn& open,
                                const WriterOptions& options, ArchiveOutput& output, std::string& error);

// The same with whole contents at hand and the archive built in memory (tests, small archives).
using ContentFn = std::function<bool(std::size_t index, std::string& content, std::string& error)>;
[[nodiscard]] bool WriteArchive(const std::vector<WriterEntry>& entries, const ContentFn& content,
                                const WriterOptions& options, std::string& archive, std::string& error);

}  // namespace archive
