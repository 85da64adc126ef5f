/*
 * Builds and reads the package check block: EncodeCheckBlock writes the magic, size and CRC
 * little-endian, then seals bytes 0..19 with their own CRC. DecodeCheckBlock accepts a block only
 * when both the magic and that seal match, while HasCheckMagic looks at the magic alone.
 */
#include "format/package_check.h"

#include <cstring>

#include "format/archive_format.h"
#include "format/payload_layout.h"

namespace payload {

namespace {

// The literal carries a trailing zero; only the first kMagicSize bytes are ever copied or
// compared.
const char kMagic[] = "ZAVOSUM1";
constexpr std::size_t kMagicSize = 8;
constexpr std::size_t kBodySize = 20;

void PutU32(unsigned char* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint32_t GetU32(const unsigned char* in) {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

}  // namespace

std::string EncodeCheckBlock(const PackageCheck& check) {
    unsigned char block[kCheckBlockSize] = {};
    std::memcpy(block, kMagic, kMagicSize);
    PutU64(block + 8, check.size);
    PutU32(block + 16, check.crc);
    PutU32(block + kBodySize, archive::Crc32(0, block, kBodySize));
    return std::string(reinterpret_cast<const char*>(block), kCheckBlockSize);
}

bool HasCheckMagic(const unsigned char* block) { return std::memcmp(block, kMagic, kMagicSize) == 0; }

bool DecodeCheckBlock(const unsigned char* block, PackageCheck& check) {
    // On either failure check is left as it was, so callers must not read it after a false return.
    if (std::memcmp(block, kMagic, kMagicSize) != 0) return false;
    if (GetU32(block + kBodySize) != archive::Crc32(0, block, kBodySize)) return false;
    check.size = GetU64(block + 8);
    check.crc = GetU32(block + 16);
    return true;
}

}  // namespace payload
