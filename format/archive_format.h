// The archive format of the package: what the packer writes into a "<name>_ZIP" record and the
// unpacking module ZURIZU.dll expands into the staging folder. Shared by writer and reader.
//
//   [ header, 64 bytes ][ block ][ block ] ... [ block table, 80 bytes a block ][ directory, packed ]
//
// The packer writes the blocks as they are compressed and the table and directory after them, so
// it never holds the whole archive; the header is written last, over 64 bytes kept free for it.
//
//   header:  offset size
//            0      8    magic "ZAVOARC" 0x1A
//            8      2    format version (2)
//            10     1    method of the directory: 0 stored, 1 deflate (raw, no zlib wrapper), 2 LZMA
//            11     5    LZMA properties of the directory (lc/lp/pb byte, dictionary size); zero
//                        for the other methods
//            16     4    entry count
//            20     4    block count
//            24     8    total unpacked size of all file entries
//            32     4    directory packed size
//            36     4    directory unpacked size
//            40     4    CRC32 of the unpacked directory
//            44     4    CRC32 of the block table
//            48     8    offset of the block table: where the last block ends
//            56     4    zero
//            60     4    CRC32 of header bytes 0..59
//
//   block table entry: offset size
//            0      8    packed offset from the start of the archive
//            8      8    packed size, all of the block's streams
//            16     8    unpacked size
//            24     1    method, as for the directory
//            25     1    filter (below)
//            26     5    LZMA properties of the main stream; zero for the other methods
//            31     1    zero
//            32     4    CRC32 of the packed bytes
//            36     4    zero
//            40     32   split filters only (zero otherwise): packed and unpacked size (4 + 4) of
//                        the call, jump, address and flag streams, in that order
//            72     8    zero
//
//   directory (packed as the header says): one record an entry, in order:
//            2      path length n, then n bytes of path: code page 936, components split by "/"
//            4      attributes (Windows bits; 0x10 marks a folder entry)
//            24     creation, last-access and last-write time (FILETIME)
//            8      size (0 for a folder)
//            4      CRC32 of the content
//            4      block index (0xFFFFFFFF for folders and empty files)
//            8      code offset: where the file's x86 machine code starts
//            8      code size (0: the file has none, or its block has no filter)
//
// A block is one or more independent compressed streams holding the contents of its file entries
// one after the other, in directory order. Blocks decode independently, so the module spreads
// them over the processors; each has its own method and LZMA settings, so code, text and
// already-compressed files each get theirs. The blocks follow the header without gaps, in table
// order; the directory ends the archive: nothing may trail it.
//
// The filters work on each file's code range only (header, data and resources stay as they are),
// with positions counted from the file's first byte, so that a call to the same place in two
// similar programs reads the same wherever the programs lie in the block:
//   kX86       the classic stateful E8/E9 converter (format/archive_x86_filter.h), with a fresh
//              state at each code range; the block is one stream.
//   kX86Split  the converter that moves operands out of the code (format/archive_x86_split.h),
//   kX64Split  for 32-bit and for 64-bit code: the main stream, then the call, jump, address and
//              flag streams, each compressed on its own with the block's method (LZMA: with the
//              lc/lp/pb below and a dictionary of their own size).
//
// Version 1 archives (method and LZMA settings for the whole archive, the table and directory in
// front of the blocks) are not read: the module always travels in the same package as the
// archives it unpacks.
//
// All fields are little-endian and fixed width. CRC32 is the zlib/PNG polynomial.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace archive {

inline constexpr char kMagic[8] = {'Z', 'A', 'V', 'O', 'A', 'R', 'C', 0x1A};
inline constexpr std::uint16_t kVersion = 2;
inline constexpr std::size_t kHeaderSize = 64;
inline constexpr std::size_t kBlockEntrySize = 80;
inline constexpr std::size_t kDirectoryFixedSize = 2 + 4 + 24 + 8 + 4 + 4 + 16;  // 62 bytes besides the path
inline constexpr std::uint32_t kNoBlock = 0xFFFFFFFFu;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::size_t kLzmaPropsSize = 5;
inline constexpr int kSideStreams = 4;  // calls, jumps, addresses, flags

enum class Method : std::uint8_t { kStored = 0, kDeflate = 1, kLzma = 2 };
enum class Filter : std::uint8_t { kNone = 0, kX86 = 1, kX86Split = 2, kX64Split = 3 };

inline bool IsSplit(Filter f) { return f == Filter::kX86Split || f == Filter::kX64Split; }

// Limits the reader holds any archive to, so that a hostile header cannot make it allocate or
// loop without bound: the dictionaries and the directory are the only buffers that grow with
// input.
inline constexpr std::uint32_t kMaxDictionarySize = 64u << 20;
inline constexpr std::uint32_t kMaxDirectorySize = 64u << 20;
inline constexpr std::uint32_t kMaxEntries = 1u << 20;
inline constexpr std::uint32_t kMaxBlocks = 1u << 16;

// The lc/lp/pb byte ((pb * 5 + lp) * 9 + lc) of the side streams of a split block: operands are
// big-endian 32-bit numbers (lp2 pb2: their byte position matters, the byte before does not); the
// flags are single bytes. Their dictionary is their own size.
inline constexpr unsigned char kTargetStreamLcLpPb = (2 * 5 + 2) * 9 + 0;
inline constexpr unsigned char kFlagStreamLcLpPb = 0;

struct Entry {
    std::string path;  // "/"-separated, code page 936
    std::uint32_t attributes = 0;
    std::uint64_t creation = 0;
    std::uint64_t lastAccess = 0;
    std::uint64_t lastWrite = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::uint32_t block = kNoBlock;
    std::uint64_t codeOffset = 0;  // the file's bytes [codeOffset, codeOffset + codeSize) are x86
    std::uint64_t codeSize = 0;    // code, filtered when its block has a filter
    bool IsFolder() const { return (attributes & kAttrDirectory) != 0; }
};

struct SideStream {
    std::uint32_t packedSize = 0;
    std::uint32_t unpackedSize = 0;
};

struct Block {
    std::uint64_t packedOffset = 0;
    std::uint64_t packedSize = 0;
    std::uint64_t unpackedSize = 0;
    Method method = Method::kStored;
    Filter filter = Filter::kNone;
    unsigned char lzmaProps[kLzmaPropsSize] = {};
    std::uint32_t packedCrc = 0;
    SideStream side[kSideStreams];  // split filters only

    // Packed bytes of the main stream: what the side streams leave.
    std::uint64_t MainPackedSize() const {
        std::uint64_t n = packedSize;
        for (const SideStream& s : side) n -= s.packedSize;
        return n;
    }
    // Unpacked bytes of the main stream: the block's less the operands taken out of it.
    std::uint64_t MainUnpackedSize() const {
        return unpackedSize - side[0].unpackedSize - side[1].unpackedSize - side[2].unpackedSize;
    }
};

struct Header {
    Method directoryMethod = Method::kStored;
    unsigned char directoryProps[kLzmaPropsSize] = {};
    std::uint32_t entryCount = 0;
    std::uint32_t blockCount = 0;
    std::uint64_t totalSize = 0;
    std::uint32_t directoryPackedSize = 0;
    std::uint32_t directoryUnpackedSize = 0;
    std::uint32_t directoryCrc = 0;
    std::uint32_t tableCrc = 0;
    std::uint64_t tableOffset = kHeaderSize;
};

// The CRC-32 of zip and zlib, continued from `crc` (0 to begin) over `size` bytes (format/crc32.cpp).
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);

// The LZMA property bytes for an lc/lp/pb byte and a dictionary size.
void MakeLzmaProps(unsigned char lcLpPb, std::uint32_t dictionary, unsigned char out[kLzmaPropsSize]);
// The dictionary size of LZMA property bytes.
std::uint32_t LzmaPropsDictionary(const unsigned char props[kLzmaPropsSize]);

// Serialisation of the fixed parts. The Parse functions check what a field alone can tell
// (magic, version, method and filter numbers, LZMA property byte, CRCs, zero padding, sizes of
// side streams that fit the block); the reader checks how the parts fit together. A dictionary
// beyond kMaxDictionarySize is left to the reader, which refuses it as beyond its limits.
void WriteHeader(const Header& header, unsigned char out[kHeaderSize]);
bool ParseHeader(const unsigned char in[kHeaderSize], Header& header);
void WriteBlockEntry(const Block& block, unsigned char out[kBlockEntrySize]);
bool ParseBlockEntry(const unsigned char in[kBlockEntrySize], Block& block);
void AppendDirectoryEntry(const Entry& entry, std::string& out);
// Parses exactly count entries filling the whole of data; false on any excess or shortfall.
bool ParseDirectory(const std::string& data, std::uint32_t count, std::vector<Entry>& entries);

}  // namespace archive
