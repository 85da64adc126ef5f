// The check block in front of a package's records: what the packer writes reads back, and any
// damage to the block itself makes it unknown rather than a wrong figure.
#include <gtest/gtest.h>

#include <string>

#include "format/package_check.h"
#include "format/payload_layout.h"

namespace {

TEST(PackageCheckBlock, ReadsBackAndRefusesEveryFlippedBit) {
    const payload::PackageCheck written{(4ull << 30) - 1, 0xDEADBEEF};
    const std::string block = payload::EncodeCheckBlock(written);
    ASSERT_EQ(payload::kCheckBlockSize, block.size());
    EXPECT_EQ(std::string::npos, block.find(payload::BuildMarker()));
    EXPECT_EQ(std::string::npos, block.find('}'));
    payload::PackageCheck read;
    ASSERT_TRUE(payload::DecodeCheckBlock(reinterpret_cast<const unsigned char*>(block.data()), read));
    EXPECT_EQ(written.size, read.size);
    EXPECT_EQ(written.crc, read.crc);
    for (std::size_t bit = 0; bit < block.size() * 8; ++bit) {
        std::string damaged = block;
        damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (1 << (bit % 8)));
        EXPECT_FALSE(payload::DecodeCheckBlock(reinterpret_cast<const unsigned char*>(damaged.data()), read)) << bit;
    }
    // The end of a stub that is not a check block.
    const std::string stubEnd(payload::kCheckBlockSize, '\0');
    EXPECT_FALSE(payload::DecodeCheckBlock(reinterpret_cast<const unsigned char*>(stubEnd.data()), read));
}

}  // namespace
