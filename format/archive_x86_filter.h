// The x86 branch-call filter: makes the operands of CALL (E8) and JMP (E9) instructions absolute
// before compression, so that every call of one function carries the same four bytes and the
// compressor finds them as repeats. The decoder turns them back after decompression.
//
// This is the classic stateful converter that LZMA-based archivers use, byte for byte: an operand
// is converted only when its top byte is 0x00 or 0xFF (a distance within +-16 MiB, as real branches
// are) and no recent unconverted E8/E9 byte stands in the way. A small state remembers which of the
// last few bytes were E8/E9 left as they were, so that a conversion never writes, where such a byte
// expects its own operand's top byte, a value that would make the decoder decide otherwise there.
// The decoder scans converted data and takes exactly the encoder's decisions, so any input, code
// or not, comes back unchanged.
//
// A stream starts with a fresh state; its last four bytes are never converted. In an archive a
// stream is the code range of one file (X86CodeFilter), its offsets counted from the file's start.
#pragma once

#include <cstddef>
#include <cstdint>

namespace archive {

class X86Filter {
public:
    // A fresh state at stream offset start.
    explicit X86Filter(bool encode, std::uint32_t start = 0)
        : encode_(encode), position_(start), lastOpcode_(start - 5u) {}

    // Converts data in place. data[0] is the next stream byte after everything passed before, minus
    // the bytes the previous call left unconverted (the caller passes those again at the front).
    // Returns how many leading bytes are final; the rest (at most 4, possibly the start of an
    // instruction) must be passed again with what follows. At the end of the stream they stay as
    // they are.
    std::size_t Code(unsigned char* data, std::size_t size);

private:
    bool encode_;
    std::uint32_t position_;  // stream offset of the next data[0], modulo 2^32
    // Stream offset of the last E8/E9 byte seen; starts as if one lay five bytes before the start,
    // too far back to matter.
    std::uint32_t lastOpcode_;
    // Bits 1..3: an E8/E9 byte 1..3 bytes back was left unconverted; bits 5..7: and the byte where
    // its operand's top byte lies was 0x00 or 0xFF. Bit 0 and bit 4 hold the same for the current
    // byte until the next E8/E9 shifts them up.
    std::uint32_t recent_ = 0;
};

// One file of a filtered block as the filters see it: its bytes [codeOffset, codeOffset +
// codeSize) are x86 code (codeOffset + codeSize <= size).
struct CodeLayout {
    std::uint64_t size = 0;
    std::uint64_t codeOffset = 0;
    std::uint64_t codeSize = 0;
};

// X86Filter over the code range of one file after the other: a fresh stream at each range, its
// offsets those of the file, the bytes around the range as they are.
class X86CodeFilter {
public:
    explicit X86CodeFilter(bool encode) : encode_(encode), filter_(encode) {}
    void BeginFile(const CodeLayout& file);
    // Converts the file's next bytes in place, data[0] being the first byte not yet final.
    // Returns how many leading bytes are final: all, or, inside the code range and when fileEnds
    // is false, all but at most four at the end, to be passed again with what follows.
    std::size_t Code(unsigned char* data, std::size_t size, bool fileEnds);

private:
    bool encode_;
    X86Filter filter_;
    CodeLayout file_;
    std::uint64_t position_ = 0;  // file offset of the next data[0]
};

}  // namespace archive
