// The product folder as one archive record: the folder tree is walked in a fixed order and
// compressed into the archive format of format/archive_format.h.
#pragma once

#include "packer/packer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace packer {

struct ProductArchive {
    std::string bytes;               // the whole archive
    std::uint64_t unpackedBytes = 0; // sum of the product's file sizes
    std::uint64_t newestTime = 0;    // newest last-write time among the entries (FILETIME)
    std::vector<std::string> topLevelNames;  // CP936 names directly in the product folder
};

// False with a one-line error on a missing folder, an unreadable file, a name that cannot be
// used, or a compression failure.
[[nodiscard]] bool BuildProductArchive(const PackOptions& options, ProductArchive& archive, std::string& error);

}  // namespace packer
