// The archive format of the package: what the packer writes into a "<name>_ZIP" record and the
// unpacking module ZURIZU.dll expands into the staging folder. Shared by writer and reader.
//
//   [ header, 64 bytes ][ block table, 32 bytes a block ][ directory, packed ][ block ][ block ]...
//
//   header:  offset size
//            0      8    magic "ZAVOARC" 0x1A
//            8      2    format version (1)
//            10     1    method: 0 stored, 1 deflate (raw, no zlib wrapper), 2 LZMA
//            11     5    LZMA properties (lc/lp/pb byte, dictionary size); zero otherwise
//            16     4    entry count
//            20     4    block count
//            24     8    total unpacked size of all file entries
//            32     4    directory packed size
//            36     4    directory unpacked size
//            40     4    CRC32 of the unpacked directory
//            44     4    CRC32 of the block table
//            48     12   zero
//            60     4    CRC32 of header bytes 0..59
//
//   block table entry: offset size
//            0      8    packed offset from the start of the archive
//            8      8    packed size
//            16     8    unpacked size
//            24     1    filter: 0 none, 1 x86 branch-call (applied before compression: the
//                        classic stateful E8/E9 converter, format/archive_x86_filter.h)
//            25     3    zero
//            28     4    CRC32 of the packed bytes
//
//   directory (packed with the archive's method, no filter): one record an entry, in order:
//            2      path length n, then n bytes of path: code page 936, components split by "/"
//            4      attributes (Windows bits; 0x10 marks a folder entry)
//            24     creation, last-access and last-write time (FILETIME)
//            8      size (0 for a folder)
//            4      CRC32 of the content
//            4      block index (0xFFFFFFFF for folders and empty files)
//
// A block is one independent compressed stream holding the contents of its file entries one after
// the other, in directory order; a filtered block is one filter stream, its state fresh at the
// block's first byte. Blocks decode independently, so the module spreads them over the
// processors. The blocks follow the directory without gaps, in table order, up to the end of the
// archive: nothing may trail them.
//
// All fields are little-endian and fixed width. CRC32 is the zlib/PNG polynomial.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace archive {

inline constexpr char kMagic[8] = {'Z', 'A', 'V', 'O', 'A', 'R', 'C', 0x1A};
inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 64;
inline constexpr std::size_t kBlockEntrySize = 32;
inline constexpr std::size_t kDirectoryFixedSize = 2 + 4 + 24 + 8 + 4 + 4;  // 46 bytes besides the path
inline constexpr std::uint32_t kNoBlock = 0xFFFFFFFFu;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::size_t kLzmaPropsSize = 5;

enum class Method : std::uint8_t { kStored = 0, kDeflate = 1, kLzma = 2 };
enum class Filter : std::uint8_t { kNone = 0, kX86 = 1 };

// Limits the reader holds any archive to, so that a hostile header cannot make it allocate or
// loop without bound: the dictionary and the directory are the only buffers that grow with input.
inline constexpr std::uint32_t kMaxDictionarySize = 64u << 20;
inline constexpr std::uint32_t kMaxDirectorySize = 64u << 20;
inline constexpr std::uint32_t kMaxEntries = 1u << 20;
inline constexpr std::uint32_t kMaxBlocks = 1u << 16;

struct Entry {
    std::string path;  // "/"-separated, code page 936
    std::uint32_t attributes = 0;
    std::uint64_t creation = 0;
    std::uint64_t lastAccess = 0;
    std::uint64_t lastWrite = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::uint32_t block = kNoBlock;
    bool IsFolder() const { return (attributes & kAttrDirectory) != 0; }
};

struct Block {
    std::uint64_t packedOffset = 0;
    std::uint64_t packedSize = 0;
    std::uint64_t unpackedSize = 0;
    Filter filter = Filter::kNone;
    std::uint32_t packedCrc = 0;
};

struct Header {
    Method method = Method::kStored;
    unsigned char lzmaProps[kLzmaPropsSize] = {};
    std::uint32_t entryCount = 0;
    std::uint32_t blockCount = 0;
    std::uint64_t totalSize = 0;
    std::uint32_t directoryPackedSize = 0;
    std::uint32_t directoryUnpackedSize = 0;
    std::uint32_t directoryCrc = 0;
    std::uint32_t tableCrc = 0;
};

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);

// Serialisation of the fixed parts. The Parse functions check what a field alone can tell
// (magic, version, method, CRCs, zero padding); the reader checks how the parts fit together.
void WriteHeader(const Header& header, unsigned char out[kHeaderSize]);
bool ParseHeader(const unsigned char in[kHeaderSize], Header& header);
void WriteBlockEntry(const Block& block, unsigned char out[kBlockEntrySize]);
bool ParseBlockEntry(const unsigned char in[kBlockEntrySize], Block& block);
void AppendDirectoryEntry(const Entry& entry, std::string& out);
// Parses exactly count entries filling the whole of data; false on any excess or shortfall.
bool ParseDirectory(const std::string& data, std::uint32_t count, std::vector<Entry>& entries);

}  // namespace archive
