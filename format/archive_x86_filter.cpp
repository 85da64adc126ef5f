#include "format/archive_x86_filter.h"

namespace archive {

std::size_t X86Filter(unsigned char* data, std::size_t size, std::uint32_t position, bool encode) {
    constexpr std::uint32_t kRange = 1u << 25;  // operands span -2^24 .. 2^24-1
    constexpr std::uint32_t kHalf = 1u << 24;
    std::size_t i = 0;
    while (i + 5 <= size) {
        const unsigned char op = data[i];
        const unsigned char top = data[i + 4];
        if ((op & 0xFE) != 0xE8 || (top != 0x00 && top != 0xFF)) {
            ++i;
            continue;
        }
        const std::uint32_t v = static_cast<std::uint32_t>(data[i + 1]) | (static_cast<std::uint32_t>(data[i + 2]) << 8) |
                                (static_cast<std::uint32_t>(data[i + 3]) << 16) | (static_cast<std::uint32_t>(top) << 24);
        // The address of the next instruction, which a relative operand counts from.
        const std::uint32_t next = position + static_cast<std::uint32_t>(i) + 5;
        const std::uint32_t x = (v + kHalf) & (kRange - 1);
        const std::uint32_t y = (encode ? x + next : x - next) & (kRange - 1);
        const std::uint32_t w = y - kHalf;  // back into -2^24 .. 2^24-1
        data[i + 1] = static_cast<unsigned char>(w);
        data[i + 2] = static_cast<unsigned char>(w >> 8);
        data[i + 3] = static_cast<unsigned char>(w >> 16);
        data[i + 4] = static_cast<unsigned char>(w >> 24);
        i += 5;
    }
    return i;
}

}  // namespace archive
