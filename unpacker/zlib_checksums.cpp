// zlib's inflate refers to both of zlib's checksums, though the raw deflate streams of our
// archives need neither (they belong to the gzip and zlib wrappers). Defining them here keeps
// zlib's own versions, with their 10 KB of tables, out of the module; they stay correct all the
// same, in case anything ever calls them.
#include <zlib.h>

#include "format/archive_format.h"

extern "C" {

uLong ZEXPORT crc32(uLong crc, const Bytef* buf, uInt len) {
    return buf ? archive::Crc32(static_cast<std::uint32_t>(crc), buf, len) : 0;
}

uLong ZEXPORT adler32(uLong adler, const Bytef* buf, uInt len) {
    if (!buf) return 1;
    constexpr unsigned long kBase = 65521;
    unsigned long a = adler & 0xFFFF;
    unsigned long b = (adler >> 16) & 0xFFFF;
    while (len > 0) {
        // 5552 bytes at most between reductions keep b within 32 bits.
        unsigned run = len < 5552 ? len : 5552;
        len -= run;
        for (; run > 0; --run) {
            a += *buf++;
            b += a;
        }
        a %= kBase;
        b %= kBase;
    }
    return (b << 16) | a;
}

}  // extern "C"
