/*
 * Decides what a file holds from its first bytes and its size. The tests run in order: PE image,
 * then ELF (tagged group 1), then known compressed-format signatures, then a text test; anything
 * else stays kOther. For PE and ELF, the file ranges of the executable sections or segments are
 * merged by Span into one range clipped to the file. An image with no such range fails its test
 * and falls through to the later ones.
 */
#include "packer/content_kind.h"

#include <algorithm>
#include <cstring>

namespace packer {

namespace {

// Little-endian read of `bytes` bytes at `at`; for example, bytes 64 86 give 0x8664. Every caller
// checks that the bytes lie inside `head` first.
std::uint64_t Get(const std::string& s, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

// [start, end) spanning the ranges added, clipped to the file.
class Span {
public:
    explicit Span(std::uint64_t size) : size_(size) {}
    // Ranges that start past the end are ignored, and longer ones are cut at the file's end:
    // offset 0x400 with length 0x2000 in a 0x1000-byte file ends at 0x1000.
    void Add(std::uint64_t offset, std::uint64_t length) {
        if (length == 0 || offset >= size_) return;
        const std::uint64_t end = length > size_ - offset ? size_ : offset + length;
        start_ = std::min(start_, offset);
        end_ = std::max(end_, end);
    }
    bool Fill(ContentClass& c, bool wide) const {
        // start_ keeps its all-ones start value when nothing was added, so no range means no code
        // class.
        if (start_ >= end_) return false;
        c.kind = wide ? archive::ContentKind::kX64Code : archive::ContentKind::kX86Code;
        c.codeOffset = start_;
        c.codeSize = end_ - start_;
        return true;
    }

private:
    std::uint64_t size_;
    std::uint64_t start_ = ~0ull;
    std::uint64_t end_ = 0;
};

bool PeCode(const std::string& head, std::uint64_t size, ContentClass& c) {
    if (head.size() < 0x40 || head.compare(0, 2, "MZ") != 0) return false;
    // The PE header's offset is stored at 0x3C. The 24 bytes checked next cover its signature and
    // file header.
    const std::uint64_t pe = Get(head, 0x3C, 4);
    if (pe > head.size() || head.size() - pe < 24 || head.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return false;
    const std::uint64_t machine = Get(head, pe + 4, 2);
    if (machine != 0x14C && machine != 0x8664) return false;  // i386, x86-64
    const std::uint64_t sections = Get(head, pe + 6, 2);
    // The section table follows the optional header, whose size is stored at pe + 20.
    const std::uint64_t table = pe + 24 + Get(head, pe + 20, 2);
    // Each section header is 40 bytes; dividing instead of multiplying keeps a huge section count
    // from overflowing.
    if (table > head.size() || (head.size() - table) / 40 < sections) return false;
    Span span(size);
    for (std::uint64_t i = 0; i < sections; ++i) {
        const std::size_t s = static_cast<std::size_t>(table + 40 * i);
        const std::uint64_t characteristics = Get(head, s + 36, 4);
        if (!(characteristics & (0x20 | 0x20000000))) continue;  // contains code, executable
        // The raw data is padded to the file alignment; the virtual size, when given and smaller,
        // says where the code ends.
        std::uint64_t length = Get(head, s + 16, 4);
        // Raw size 0x1200 with virtual size 0x11A4 gives length 0x11A4; a virtual size of 0 keeps
        // the raw size.
        const std::uint64_t virtualSize = Get(head, s + 8, 4);
        if (virtualSize != 0 && virtualSize < length) length = virtualSize;
        // Raw data pointer and length: a file range, not a memory address.
        span.Add(Get(head, s + 20, 4), length);
    }
    return span.Fill(c, machine == 0x8664);
}

bool ElfCode(const std::string& head, std::uint64_t size, ContentClass& c) {
    // Only little-endian files pass; byte 4 must be 1 (32-bit) or 2 (64-bit).
    if (head.size() < 64 || head.compare(0, 4, "\x7F" "ELF") != 0 || head[5] != 1) return false;  // little-endian
    const bool wide = head[4] == 2;
    if (!wide && head[4] != 1) return false;
    const std::uint64_t machine = Get(head, 18, 2);
    if (machine != 3 && machine != 62) return false;  // i386, x86-64
    const std::uint64_t table = wide ? Get(head, 32, 8) : Get(head, 28, 4);
    const std::uint64_t entrySize = Get(head, wide ? 54 : 42, 2);
    const std::uint64_t entries = Get(head, wide ? 56 : 44, 2);
    // The entry size must be at least the standard program header size, which also keeps the
    // division from being by zero.
    if (entrySize < (wide ? 56u : 32u) || table > head.size() || (head.size() - table) / entrySize < entries) return false;
    Span span(size);
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::size_t p = static_cast<std::size_t>(table + entrySize * i);
        const std::uint64_t type = Get(head, p, 4);
        // The flags field sits at a different offset in the 32-bit and 64-bit program headers.
        const std::uint64_t flags = Get(head, p + (wide ? 4 : 24), 4);
        if (type == 1 && (flags & 1))  // PT_LOAD, PF_X
            span.Add(wide ? Get(head, p + 8, 8) : Get(head, p + 4, 4), wide ? Get(head, p + 32, 8) : Get(head, p + 16, 4));
    }
    return span.Fill(c, machine == 62);
}

// Formats that are compressed through and through, by their first bytes.
bool IsCompressed(const std::string& head) {
    static const struct {
        std::size_t at;
        const char* magic;
        std::size_t size;
    } kMagic[] = {
        {0, "\x1F\x8B", 2},                  // gzip
        {0, "PK\x03\x04", 4},                // zip, jar, docx, apk
        {0, "\x89PNG\r\n\x1A\n", 8},         // PNG
        {0, "\xFF\xD8\xFF", 3},              // JPEG
        {0, "GIF8", 4},                      // GIF
        {0, "\xFD" "7zXZ\x00", 6},           // xz
        {0, "BZh", 3},                       // bzip2
        {0, "7z\xBC\xAF\x27\x1C", 6},        // 7z
        {0, "MSCF", 4},                      // cabinet
        {0, "\x28\xB5\x2F\xFD", 4},          // zstd
        {0, "Rar!\x1A\x07", 6},              // RAR
        {0, "OggS", 4},                      // Ogg
        {0, "fLaC", 4},                      // FLAC
        {8, "WEBP", 4},                      // WebP (after "RIFF" and a size)
        {4, "ftyp", 4},                      // MP4, MOV, HEIF
    };
    // A signature may sit past the start (WebP at 8, ftyp at 4); a head too short for a signature
    // skips it.
    for (const auto& m : kMagic)
        if (head.size() >= m.at + m.size && head.compare(m.at, m.size, m.magic, m.size) == 0) return true;
    return false;
}

// No NUL and hardly any other control byte: ASCII, UTF-8 or code page 936 text.
bool IsText(const std::string& head) {
    if (head.empty()) return false;
    std::size_t odd = 0;
    for (unsigned char b : head) {
        if (b == 0) return false;
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f') ++odd;
    }
    // At most 1% of bytes may be odd control bytes: a full 4096-byte head tolerates 40.
    return odd * 100 <= head.size();
}

}  // namespace

ContentClass Classify(const std::string& head, std::uint64_t size) {
    ContentClass c;
    if (PeCode(head, size, c)) return c;
    if (ElfCode(head, size, c)) {
        c.group = 1;
        return c;
    }
    if (IsCompressed(head)) c.kind = archive::ContentKind::kCompressed;
    else if (IsText(head)) c.kind = archive::ContentKind::kText;
    return c;
}

}  // namespace packer
