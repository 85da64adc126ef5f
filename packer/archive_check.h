// The packer's check of its own work: the archive it has just built is unpacked by the same reader
// the unpacking module runs, writing nothing, so that a setup whose archive the module
// would refuse (a fault in a filter or an encoder) is never written.
//
// Every block is decoded, and every file's CRC and size and every stream's end checked, on as many
// threads as compression used. Memory: per thread one LZMA dictionary (or, for split code, one
// and the small ones of its side streams) and a few buffers, plus the directory; the archive
// itself is read where it lies.
#pragma once

#include "format/archive_reader.h"

#include <cstdint>
#include <functional>
#include <string>

namespace packer {

struct ArchiveCheck {
    std::uint64_t files = 0;  // files unpacked and found right (empty ones too; folders not)
    std::uint64_t bytes = 0;  // their unpacked bytes
};

// Progress over the unpacked bytes; called from one thread at a time, done never going back.
using CheckProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

// False with a one-line error naming what failed (the reader's verdict and its detail). The
// archive is read where it lies: in the setup file being written, or in memory.
[[nodiscard]] bool VerifyArchive(archive::ArchiveSource& archive, int threads, const CheckProgressFn& progress,
                                 ArchiveCheck& result, std::string& error);
[[nodiscard]] bool VerifyArchive(const std::string& archive, int threads, const CheckProgressFn& progress,
                                 ArchiveCheck& result, std::string& error);

}  // namespace packer
