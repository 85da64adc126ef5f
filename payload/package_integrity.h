// The setup's look at its own package before it writes anything: a package that carries a check
// block (format/package_check.h) must be whole and unchanged, or the user is told that the
// download is damaged. The extraction worker calls it first.
#pragma once

#include <cstdint>
#include <string>

enum class PackageIntegrity {
    Unchecked,  // no check block: a package from another tool, read as before
    Whole,      // size and CRC as packed
    Damaged,    // cut short, or some byte changed
};

// Reads `imagePath` a window at a time. For a Whole package `packageEnd` is the offset just
// behind its last record (bytes after it, such as a signature, are no part of it); otherwise it
// is the file's size.
PackageIntegrity CheckPackageIntegrity(const std::string& imagePath, std::uint64_t& packageEnd);
