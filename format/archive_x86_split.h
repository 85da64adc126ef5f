// The x86 split converter of kX86Split and kX64Split blocks (format/archive_format.h): takes the
// 32-bit operands that make machine code look random out of it and writes them, big-endian, into
// streams of their own. What stays, the main stream, is opcodes and the rest, which LZMA finds far
// more repeats in; the operands repeat too once they are made to name their target the same way
// wherever they stand (every call of a function then carries the same number), and compress well
// on their own with settings suited to numbers.
//
//   calls      CALL rel32 (E8): the target, the operand plus the offset of the next instruction.
//   jumps      JMP rel32 (E9) and Jcc rel32 (0F 80..8F): in 32-bit code the operand as it is,
//              in 64-bit code the target (measured: 32-bit jumps are mostly near ones, whose
//              distance repeats; 64-bit ones reach other functions, whose address does).
//   addresses  a memory operand with a 32-bit displacement only (ModRM mod 00, r/m 101) of the
//              common instructions that take one: in 32-bit code an absolute address, taken as it
//              is; in 64-bit code relative to the next instruction, made absolute as for calls.
//   flags      one byte per opcode that may carry such an operand: 1 taken out, 0 left in place.
//
// Only a file's code range is converted, with the file's own offsets: the same function in two
// similar programs gets the same address wherever the programs lie in the block. A relative
// operand is taken out only when its target lies inside the file (a real branch, not an E8 byte
// inside another instruction), an absolute one always; an opcode whose operand would reach past
// the range's end is left alone. The decoder sees the same opcodes in the same places because it
// writes the code back in order, and every decision rests on bytes before the operand, so both
// sides work on pieces of any size.
#pragma once

#include "format/archive_x86_filter.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace archive {

enum class X86Bits : std::uint8_t { k32, k64 };

// The side streams in the order the format stores them.
enum SideStreamIndex : int { kCallStream = 0, kJumpStream = 1, kAddressStream = 2, kFlagStream = 3 };

// The packer's half: one file after the other.
class X86SplitEncoder {
public:
    explicit X86SplitEncoder(X86Bits bits) : bits_(bits) {}

    // The next file of the block.
    void BeginFile(const CodeLayout& file);

    // Converts the file's next bytes, data[0] being the byte after those taken before. Appends the
    // main-stream bytes to main and the side bytes to side[]. Returns how many bytes were taken:
    // all, or (when fileEnds is false) all but at most four at the end that must be passed again
    // with what follows (an opcode whose operand has not come yet).
    std::size_t Code(const unsigned char* data, std::size_t size, bool fileEnds, std::string& main);

    std::string side[4];

private:
    const X86Bits bits_;
    CodeLayout file_;
    std::uint64_t position_ = 0;  // file offset of the next byte
    unsigned char previous_[2] = {0, 0};  // the two bytes before, within the code range
};

// Where the decoder takes the side bytes from: exactly size bytes, false when the stream has
// fewer or cannot be read.
class SideSource {
public:
    virtual ~SideSource() = default;
    virtual bool Get(unsigned char* out, std::size_t size) = 0;
};

// The module's half. Turns the main stream back into the block's file bytes.
class X86SplitDecoder {
public:
    // files: the block's files in order; the caller keeps the vector alive.
    X86SplitDecoder(X86Bits bits, const std::vector<CodeLayout>& files);

    enum class Result { kOk, kDamaged };
    // Converts main bytes from in into file bytes in out. Stops when in is used up or out has
    // fewer than 5 bytes of room left; inUsed and produced say how far it got. kDamaged when a flag
    // is neither 0 nor 1, a side stream runs dry, or the main stream goes on past the last file.
    Result Code(const unsigned char* in, std::size_t inSize, std::size_t& inUsed, unsigned char* out,
                std::size_t outSize, std::size_t& produced, SideSource* const side[4]);

    // True once every file of the block is complete.
    bool Finished() const;

private:
    void SkipEndedFiles();

    const X86Bits bits_;
    const std::vector<CodeLayout>& files_;
    std::size_t file_ = 0;
    std::uint64_t position_ = 0;
    unsigned char previous_[2] = {0, 0};
};

}  // namespace archive
