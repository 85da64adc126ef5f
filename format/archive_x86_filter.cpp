#include "format/archive_x86_filter.h"

namespace archive {

namespace {

// The top byte of a near branch operand: 0x00 or 0xFF.
inline bool IsNearTop(unsigned char b) { return b == 0x00 || b == 0xFF; }

}  // namespace

std::size_t X86Filter::Code(unsigned char* data, std::size_t size) {
    if (size < 5) return 0;
    std::uint32_t recent = recent_;
    std::uint32_t last = lastOpcode_;
    // Only the last five bytes before data[0] can still matter; keeping the distance small keeps
    // the subtraction below from wrapping on long streams.
    if (position_ - last > 5) last = position_ - 5;

    const std::size_t end = size - 4;  // an E8/E9 here or later lacks its four operand bytes
    std::size_t i = 0;
    while (i < end) {
        if ((data[i] & 0xFE) != 0xE8) {
            ++i;
            continue;
        }
        const std::uint32_t here = position_ + static_cast<std::uint32_t>(i);
        const std::uint32_t gap = here - last;
        last = here;
        // Age the history by the distance to the previous E8/E9; after four steps nothing is left.
        if (gap > 4) {
            recent = 0;
        } else {
            for (std::uint32_t k = 0; k < gap; ++k) recent = (recent & 0x77) << 1;
        }

        const unsigned char top = data[i + 4];
        // Convert when the operand looks near and at most one unconverted E8/E9 lies 1..3 bytes
        // back, and its top-byte position did not hold 0x00/0xFF.
        const std::uint32_t before = recent >> 1;
        if (!IsNearTop(top) || !(before == 0 || before == 1 || before == 2 || before == 4)) {
            recent |= 1;
            if (IsNearTop(top)) recent |= 0x10;
            ++i;
            continue;
        }

        std::uint32_t operand = static_cast<std::uint32_t>(data[i + 1]) | (static_cast<std::uint32_t>(data[i + 2]) << 8) |
                                (static_cast<std::uint32_t>(data[i + 3]) << 16) | (static_cast<std::uint32_t>(top) << 24);
        const std::uint32_t next = here + 5;  // a relative operand counts from the next instruction
        // The unconverted E8/E9 `back` bytes before this one reads its top byte from operand byte
        // 3 - back of ours. Should the result put 0x00/0xFF there, that E8/E9 would look near to
        // the decoder: then the bytes up to that one are inverted and converted again. That yields
        // the inverse of our input bytes there, and the input byte that E8/E9 was judged by was not
        // 0x00/0xFF (or the history would have refused this conversion), so one round is enough.
        // The decoder meets the same bytes and undoes the same steps.
        const unsigned back = before == 4 ? 3 : before;  // 0 when there is none
        std::uint32_t value = encode_ ? operand + next : operand - next;
        if (back != 0 && IsNearTop(static_cast<unsigned char>(value >> (24 - 8 * back)))) {
            operand = value ^ ((1u << (32 - 8 * back)) - 1);
            value = encode_ ? operand + next : operand - next;
        }
        // Bits 25..31 are implied by bit 24: the stored top byte is 0x00 or 0xFF again.
        data[i + 1] = static_cast<unsigned char>(value);
        data[i + 2] = static_cast<unsigned char>(value >> 8);
        data[i + 3] = static_cast<unsigned char>(value >> 16);
        data[i + 4] = (value >> 24) & 1 ? 0xFF : 0x00;
        i += 5;
        recent = 0;
    }

    recent_ = recent;
    lastOpcode_ = last;
    position_ += static_cast<std::uint32_t>(i);
    return i;
}

void X86CodeFilter::BeginFile(const CodeLayout& file) {
    file_ = file;
    position_ = 0;
    filter_ = X86Filter(encode_, static_cast<std::uint32_t>(file.codeOffset));
}

std::size_t X86CodeFilter::Code(unsigned char* data, std::size_t size, bool fileEnds) {
    const std::uint64_t codeEnd = file_.codeOffset + file_.codeSize;
    const std::uint64_t end = position_ + size;
    const std::uint64_t from = file_.codeOffset > position_ ? file_.codeOffset : position_;
    const std::uint64_t to = codeEnd < end ? codeEnd : end;
    if (from >= to) {
        position_ = end;
        return size;
    }
    const std::size_t a = static_cast<std::size_t>(from - position_);
    const std::size_t final = filter_.Code(data + a, static_cast<std::size_t>(to - from));
    if (to == codeEnd || fileEnds) {
        // The end of the range: its last bytes stay as they are.
        position_ = end;
        return size;
    }
    position_ += a + final;
    return a + final;
}

}  // namespace archive
