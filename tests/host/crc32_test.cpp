// Our CRC-32 against zlib's, on the machine's own libraries (about 200 MB of real data) fed in
// pieces of every alignment and size, and on the standard check value.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "format/archive_format.h"
#include "tests/host/host_files.h"

namespace {

namespace fs = std::filesystem;

std::uint32_t ZlibCrc(std::uint32_t crc, const unsigned char* p, std::size_t size) {
    while (size > 0) {
        const uInt piece = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        crc = static_cast<std::uint32_t>(crc32(crc, p, piece));
        p += piece;
        size -= piece;
    }
    return crc;
}

// The machine's shared libraries in name order, until `budget` bytes.
std::string RealData(std::uint64_t budget) {
    std::vector<std::string> paths;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/lib/x86_64-linux-gnu", ec))
        if (e.is_regular_file(ec) && !e.is_symlink(ec)) paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    std::string data;
    for (const std::string& path : paths) {
        if (data.size() >= budget) break;
        data += hostfiles::ReadFile(path);
    }
    return data.substr(0, std::min<std::size_t>(data.size(), budget));
}

TEST(Crc32, CheckValueAndEmptyInput) {
    EXPECT_EQ(0xCBF43926u, archive::Crc32(0, "123456789", 9));
    EXPECT_EQ(0u, archive::Crc32(0, "", 0));
    EXPECT_EQ(0x12345678u, archive::Crc32(0x12345678u, "", 0));
}

TEST(Crc32, EqualsZlibOnRealDataInAnyPieces) {
    const std::string data = RealData(200u << 20);
    ASSERT_GT(data.size(), 50u << 20) << "too few libraries on this machine to compare";
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    EXPECT_EQ(ZlibCrc(0, bytes, data.size()), archive::Crc32(0, bytes, data.size()));

    // Pieces from 0 to 40 bytes and larger ones, at every alignment, continued from any value.
    std::mt19937 rng(7);
    std::uint32_t ours = 0, theirs = 0;
    std::size_t at = 0;
    const std::size_t span = std::min<std::size_t>(data.size(), 8u << 20);
    while (at < span) {
        const std::size_t piece = std::min(span - at, static_cast<std::size_t>(rng() % 4 ? rng() % 41 : rng() % 100000));
        ours = archive::Crc32(ours, bytes + at, piece);
        theirs = ZlibCrc(theirs, bytes + at, piece);
        ASSERT_EQ(theirs, ours) << "after " << at + piece << " bytes";
        at += piece;
    }
    for (std::size_t offset = 0; offset < 16; ++offset)
        for (std::size_t size : {0u, 1u, 7u, 8u, 9u, 63u, 4097u})
            EXPECT_EQ(ZlibCrc(~0u, bytes + offset, size), archive::Crc32(~0u, bytes + offset, size)) << offset << "+" << size;
}

}  // namespace
