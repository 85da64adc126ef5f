// Writes an archive (layout in format/archive_format.h) from a list of entries whose contents a
// callback supplies. Used by the packer and by tests.
#pragma once

#include "format/archive_codec.h"
#include "format/archive_format.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace archive {

struct WriterEntry {
    Entry entry;              // path, attributes, times and size; crc and block are filled in
    bool executable = false;  // x86 code worth the branch-call filter
};

struct WriterOptions {
    Method method = Method::kLzma;
    LzmaSettings lzma;
    bool x86Filter = true;
    int threads = 2;
    // Target unpacked size of one block; 0 picks one that gives the module's two decoding threads
    // a few blocks each without costing much ratio.
    std::uint64_t blockSize = 0;
    // Progress over the unpacked bytes; called from one thread at a time.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

// Supplies the content of entries[index]; called from several threads at once. Its size must
// equal the entry's size (the writer fails otherwise: the file changed while it was packed).
using ContentFn = std::function<bool(std::size_t index, std::string& content, std::string& error)>;

// Entries keep their relative order within their block, executables and other files each in a
// run of blocks of their own. False with error when content cannot be had or compression fails.
bool WriteArchive(const std::vector<WriterEntry>& entries, const ContentFn& content, const WriterOptions& options,
                  std::string& archive, std::string& error);

}  // namespace archive
