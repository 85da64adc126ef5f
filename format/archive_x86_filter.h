// The x86 branch-call filter: makes the operands of CALL (E8) and JMP (E9) instructions absolute
// before compression, so that every call of one function carries the same four bytes and the
// compressor finds them as repeats. The decoder turns them back after decompression.
//
// An operand is converted only when its top byte is 0x00 or 0xFF (a relative distance within
// +-16 MiB, as real branches are); it is mapped to the target address modulo 2^25 and kept in the
// same +-16 MiB range, so its top byte stays 0x00 or 0xFF and the decoder, scanning the same
// bytes, takes the same decisions. The mapping is a bijection, so arbitrary data (not code)
// survives the round trip unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace archive {

// Converts data in place; position is the offset of data[0] in the whole stream. Returns how many
// bytes are final. The rest (fewer than 5 bytes, possibly the start of an instruction) must be
// passed again at the front of the next call, with the data that follows; at the end of the
// stream it stays as it is.
std::size_t X86Filter(unsigned char* data, std::size_t size, std::uint32_t position, bool encode);

}  // namespace archive
