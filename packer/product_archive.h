// The product folder as one archive record: the folder tree is walked in a fixed order, every file
// classified by its first bytes (packer/content_kind.h), and compressed into the archive format of
// format/archive_format.h.
#pragma once

#include "format/archive_writer.h"
#include "packer/packer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace packer {

// The product folder walked: what goes into the archive, in archive order. Cheap to make, so the
// packer checks everything else before it spends time compressing.
struct ProductScan {
    struct File {
        std::string sourcePath;  // as the file system spells it
        archive::WriterEntry item;
    };
    std::vector<File> files;         // folders too
    std::uint64_t unpackedBytes = 0; // sum of the product's file sizes
    std::uint64_t newestTime = 0;    // newest last-write time among the entries (FILETIME)
    std::vector<std::string> topLevelNames;  // CP936 names directly in the product folder
};

// False with a one-line error on a missing folder, an unreadable file, or a name that cannot be
// used (not a Windows name, too long, or meeting another in letter case).
[[nodiscard]] bool ScanProduct(const PackOptions& options, ProductScan& scan, std::string& error);

// The archive writer's settings for these pack options (progress reported as "compressing").
archive::WriterOptions WriterOptionsFor(const PackOptions& options, std::uint64_t unpackedBytes);

// Compresses what ScanProduct found into output, reading every file as its block is compressed.
// False with an error when a file cannot be read (or changed since the scan), the output refuses
// bytes, or compression fails.
[[nodiscard]] bool CompressProduct(const PackOptions& options, const ProductScan& scan, archive::ArchiveOutput& output,
                                   std::string& error);
// The same into memory (tests).
[[nodiscard]] bool CompressProduct(const PackOptions& options, const ProductScan& scan, std::string& archive,
                                   std::string& error);

}  // namespace packer
