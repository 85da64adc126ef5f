// CRC-32 (the polynomial of zip, PNG and zlib), eight bytes per step with eight tables. The
// tables are worked out on first use rather than stored: they live in zero-filled memory, which
// takes no room in the shipped programs' files.
#include <atomic>
#include <cstdint>

#include "format/archive_format.h"

namespace archive {

namespace {

constexpr std::uint32_t kReversedPolynomial = 0xEDB88320u;

std::uint32_t gTable[8][256];
// 0: not made yet, 1: being made by one thread, 2: ready.
std::atomic<int> gTableState{0};

void MakeTable() {
    auto& table = gTable;
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (kReversedPolynomial & (0u - (c & 1u)));
        table[0][i] = c;
    }
    // Column k: the CRC of a byte followed by k zero bytes.
    for (std::uint32_t i = 0; i < 256; ++i)
        for (int k = 1; k < 8; ++k) table[k][i] = (table[k - 1][i] >> 8) ^ table[0][table[k - 1][i] & 0xFFu];
}

void EnsureTable() {
    if (gTableState.load(std::memory_order_acquire) == 2) return;
    int expected = 0;
    if (gTableState.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        MakeTable();
        gTableState.store(2, std::memory_order_release);
        return;
    }
    // Another thread is making it: a few microseconds.
    while (gTableState.load(std::memory_order_acquire) != 2) {
    }
}

std::uint32_t LoadLittle32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
    EnsureTable();
    const auto& t = gTable;
    const auto* p = static_cast<const unsigned char*>(data);
    crc = ~crc;
    for (; size >= 8; p += 8, size -= 8) {
        const std::uint32_t low = LoadLittle32(p) ^ crc;
        const std::uint32_t high = LoadLittle32(p + 4);
        crc = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^ t[4][low >> 24] ^
              t[3][high & 0xFFu] ^ t[2][(high >> 8) & 0xFFu] ^ t[1][(high >> 16) & 0xFFu] ^ t[0][high >> 24];
    }
    for (; size > 0; ++p, --size) crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFFu];
    return ~crc;
}

}  // namespace archive
