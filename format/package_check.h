// The check block of a package: 24 bytes that the packer writes between the setup program's image
// and the first record, so that the setup can tell a damaged or incomplete download before it
// writes anything:
//
//   offset  size  content
//   0       8     "ZAVOSUM1"
//   8       8     bytes of the package, from the first record's marker to the end of the last
//                 record as packed (little-endian)
//   16      4     CRC32 of those bytes
//   20      4     CRC32 of bytes 0..19
//
// It stands in front of the records, not in a record: a download cut anywhere must still find
// it. The size also marks where the package ends, so that bytes appended later (a signature's
// certificate table) are not taken for part of the last record. A package without the block
// (made by another tool) is read as before. No marker can arise in it (it holds no "}").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace payload {

inline constexpr std::size_t kCheckBlockSize = 24;

struct PackageCheck {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

std::string EncodeCheckBlock(const PackageCheck& check);
// True when `block` (kCheckBlockSize bytes) is a check block whose own CRC holds.
bool DecodeCheckBlock(const unsigned char* block, PackageCheck& check);
// True when `block` starts like a check block (whether or not the rest of it holds).
bool HasCheckMagic(const unsigned char* block);

}  // namespace payload
