/*
 * Converts the archive's fixed records between the structs and their little-endian byte layout.
 * The Write functions zero the whole record first and then place each field at its offset, so
 * padding reaches the file as zeros. The Parse functions refuse a record whose magic, CRC,
 * version, method or filter number, zero padding, LZMA property byte or side-stream sizes fail the
 * checks. ParseBlockEntry fills a local copy and touches the caller's block only on success, while
 * ParseHeader may have filled part of the header before it refuses. Directory records are appended
 * one at a time and read back all at once.
 */
#include "format/archive_format.h"


#include <cstring>

namespace archive {

namespace {

// Every Put stores the lowest byte first and every Get reads it back in the same order.
void Put16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put64(unsigned char* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint16_t Get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t Get64(const unsigned char* p) { return Get32(p) | (static_cast<std::uint64_t>(Get32(p + 4)) << 32); }

bool AllZero(const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

}  // namespace

// The five bytes are the lc/lp/pb byte followed by the little-endian dictionary size.
void MakeLzmaProps(unsigned char lcLpPb, std::uint32_t dictionary, unsigned char out[kLzmaPropsSize]) {
    out[0] = lcLpPb;
    Put32(out + 1, dictionary);
}

std::uint32_t LzmaPropsDictionary(const unsigned char props[kLzmaPropsSize]) { return Get32(props + 1); }

namespace {

// The method numbers 0..2 are contiguous, so one upper bound on an unsigned byte covers the whole
// range.
bool IsMethod(unsigned char m) { return m <= static_cast<unsigned char>(Method::kLzma); }

// LZMA properties as the decoder takes them: lc/lp/pb within range (pb <= 4, lp <= 4, lc <= 8);
// for the other methods all zero.
bool PropsFit(Method method, const unsigned char props[kLzmaPropsSize]) {
    if (method != Method::kLzma) return AllZero(props, kLzmaPropsSize);
    // 9 * 5 * 5 = 225. Every byte below that gives lc 0..8, lp 0..4 and pb 0..4; e.g. 224 = (4 * 5
    // + 4) * 9 + 8.
    return props[0] < 9 * 5 * 5;
}

}  // namespace

void WriteHeader(const Header& h, unsigned char out[kHeaderSize]) {
    // Also zeroes the reserved bytes 56..59.
    std::memset(out, 0, kHeaderSize);
    std::memcpy(out, kMagic, sizeof kMagic);
    Put16(out + 8, kVersion);
    out[10] = static_cast<unsigned char>(h.directoryMethod);
    std::memcpy(out + 11, h.directoryProps, kLzmaPropsSize);
    Put32(out + 16, h.entryCount);
    Put32(out + 20, h.blockCount);
    Put64(out + 24, h.totalSize);
    Put32(out + 32, h.directoryPackedSize);
    Put32(out + 36, h.directoryUnpackedSize);
    Put32(out + 40, h.directoryCrc);
    Put32(out + 44, h.tableCrc);
    Put64(out + 48, h.tableOffset);
    // The CRC covers bytes 0..59, so it is computed last, over every other field.
    Put32(out + 60, Crc32(0, out, 60));
}

bool ParseHeader(const unsigned char in[kHeaderSize], Header& h) {
    if (std::memcmp(in, kMagic, sizeof kMagic) != 0) return false;
    // The CRC is checked before any field is read as a value.
    if (Get32(in + 60) != Crc32(0, in, 60)) return false;
    if (Get16(in + 8) != kVersion) return false;
    // Bytes 56..59 must be zero, as WriteHeader leaves them.
    if (!IsMethod(in[10]) || !AllZero(in + 56, 4)) return false;
    h.directoryMethod = static_cast<Method>(in[10]);
    std::memcpy(h.directoryProps, in + 11, kLzmaPropsSize);
    // When this fails, h already holds the method and properties.
    if (!PropsFit(h.directoryMethod, h.directoryProps)) return false;
    h.entryCount = Get32(in + 16);
    h.blockCount = Get32(in + 20);
    h.totalSize = Get64(in + 24);
    h.directoryPackedSize = Get32(in + 32);
    h.directoryUnpackedSize = Get32(in + 36);
    h.directoryCrc = Get32(in + 40);
    h.tableCrc = Get32(in + 44);
    h.tableOffset = Get64(in + 48);
    return true;
}

void WriteBlockEntry(const Block& b, unsigned char out[kBlockEntrySize]) {
    std::memset(out, 0, kBlockEntrySize);
    Put64(out, b.packedOffset);
    Put64(out + 8, b.packedSize);
    Put64(out + 16, b.unpackedSize);
    out[24] = static_cast<unsigned char>(b.method);
    out[25] = static_cast<unsigned char>(b.filter);
    std::memcpy(out + 26, b.lzmaProps, kLzmaPropsSize);
    Put32(out + 32, b.packedCrc);
    // Side stream s has its packed size at 40 + 8s and its unpacked size at 44 + 8s; stream 3 ends
    // at byte 72.
    for (int s = 0; s < kSideStreams; ++s) {
        Put32(out + 40 + 8 * s, b.side[s].packedSize);
        Put32(out + 44 + 8 * s, b.side[s].unpackedSize);
    }
}

bool ParseBlockEntry(const unsigned char in[kBlockEntrySize], Block& b) {
    // Filter numbers 0..3 are contiguous.
    if (!IsMethod(in[24]) || in[25] > static_cast<unsigned char>(Filter::kX64Split)) return false;
    // Reserved bytes: 31, 36..39 and 72..79.
    if (in[31] != 0 || !AllZero(in + 36, 4) || !AllZero(in + 72, 8)) return false;
    // Parsed into a local copy so b is left unchanged on any refusal.
    Block parsed;
    parsed.packedOffset = Get64(in);
    parsed.packedSize = Get64(in + 8);
    parsed.unpackedSize = Get64(in + 16);
    parsed.method = static_cast<Method>(in[24]);
    parsed.filter = static_cast<Filter>(in[25]);
    std::memcpy(parsed.lzmaProps, in + 26, kLzmaPropsSize);
    parsed.packedCrc = Get32(in + 32);
    if (!PropsFit(parsed.method, parsed.lzmaProps)) return false;
    if (!IsSplit(parsed.filter)) {
        if (!AllZero(in + 40, 32)) return false;
    } else {
        // Stored code cannot be split (there is nothing to compress the streams with), and the
        // side streams hold at most the block's own bytes and lie inside its packed bytes.
        if (parsed.method == Method::kStored) return false;
        std::uint64_t sidePacked = 0, sideUnpacked = 0;
        for (int s = 0; s < kSideStreams; ++s) {
            parsed.side[s].packedSize = Get32(in + 40 + 8 * s);
            parsed.side[s].unpackedSize = Get32(in + 44 + 8 * s);
            // A stream must be empty on both sides or on neither.
            if ((parsed.side[s].packedSize == 0) != (parsed.side[s].unpackedSize == 0)) return false;
            // Four 32-bit sizes summed in 64 bits cannot overflow.
            sidePacked += parsed.side[s].packedSize;
            sideUnpacked += parsed.side[s].unpackedSize;
        }
        // With >=, the main stream keeps at least one packed byte: a 100-byte block whose side
        // streams pack to 100 is refused.
        if (sidePacked >= parsed.packedSize || sideUnpacked > parsed.unpackedSize) return false;
    }
    // This also refuses kX86 on a stored block.
    if (parsed.filter != Filter::kNone && parsed.method == Method::kStored) return false;
    b = parsed;
    return true;
}

void AppendDirectoryEntry(const Entry& e, std::string& out) {
    unsigned char fixed[kDirectoryFixedSize];
    Put16(fixed, static_cast<std::uint16_t>(e.path.size()));
    Put32(fixed + 2, e.attributes);
    Put64(fixed + 6, e.creation);
    Put64(fixed + 14, e.lastAccess);
    Put64(fixed + 22, e.lastWrite);
    Put64(fixed + 30, e.size);
    Put32(fixed + 38, e.crc);
    Put32(fixed + 42, e.block);
    Put64(fixed + 46, e.codeOffset);
    Put64(fixed + 54, e.codeSize);
    // The record is the 2-byte length, then the path, then fixed bytes 2..61: one buffer split
    // around the path.
    out.append(reinterpret_cast<const char*>(fixed), 2);
    out += e.path;
    out.append(reinterpret_cast<const char*>(fixed) + 2, kDirectoryFixedSize - 2);
}

// Each bound compares the bytes left (data.size() - pos, where pos never passes the size) with
// what is needed, so no sum can overflow.
bool ParseDirectory(const std::string& data, std::uint32_t count, std::vector<Entry>& entries) {
    entries.clear();
    // The count bound also caps the reserve below.
    if (count > kMaxEntries) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t pos = 0;
    entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (data.size() - pos < 2) return false;
        const std::size_t n = Get16(p + pos);
        // kDirectoryFixedSize counts the 2 length bytes: a 5-byte path needs 67 bytes from pos.
        if (data.size() - pos < kDirectoryFixedSize + n) return false;
        Entry e;
        e.path.assign(data, pos + 2, n);
        // The fixed fields follow the path, at AppendDirectoryEntry's offsets less 2.
        const unsigned char* f = p + pos + 2 + n;
        e.attributes = Get32(f);
        e.creation = Get64(f + 4);
        e.lastAccess = Get64(f + 12);
        e.lastWrite = Get64(f + 20);
        e.size = Get64(f + 28);
        e.crc = Get32(f + 36);
        e.block = Get32(f + 40);
        e.codeOffset = Get64(f + 44);
        e.codeSize = Get64(f + 52);
        entries.push_back(std::move(e));
        pos += kDirectoryFixedSize + n;
    }
    // Bytes left over after the last record make the directory invalid.
    return pos == data.size();
}

}  // namespace archive
