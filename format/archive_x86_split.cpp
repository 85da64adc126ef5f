#include "format/archive_x86_split.h"

#include <cstring>

namespace archive {

namespace {

enum class Operand : std::uint8_t { kNone, kCall, kJump, kAddress };

constexpr int StreamOf(Operand op) { return op == Operand::kCall ? kCallStream : op == Operand::kJump ? kJumpStream : kAddressStream; }

// Opcodes whose ModRM byte commonly names a memory operand: arithmetic and logic (01 03 09 0B 13 1B
// 21 23 29 2B 31 33), compare (38 39 3A 3B), MOVSXD (63), TEST (84 85), XCHG (87), MOV (88 89 8A 8B),
// LEA (8D), and the INC/DEC/CALL/JMP/PUSH group (FF).
struct OpcodeSet {
    bool one[256] = {};
    bool two[256] = {};  // second bytes after 0F: SSE moves and arithmetic, MOVZX/MOVSX
    constexpr OpcodeSet() {
        for (int op : {0x01, 0x03, 0x09, 0x0B, 0x13, 0x1B, 0x21, 0x23, 0x29, 0x2B, 0x31, 0x33, 0x38, 0x39, 0x3A, 0x3B,
                       0x63, 0x84, 0x85, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8D, 0xFF})
            one[op] = true;
        for (int op : {0x10, 0x11, 0x12, 0x16, 0x28, 0x29, 0x2E, 0x2F, 0x54, 0x57, 0x58, 0x59, 0x5C, 0x5E, 0x6E, 0x6F,
                       0x7E, 0x7F, 0xB6, 0xB7, 0xBE, 0xBF, 0xD6})
            two[op] = true;
    }
};
constexpr OpcodeSet kOpcodes;

// What a 32-bit operand right after byte b would be, given the two bytes before b.
inline Operand OperandAfter(unsigned char before2, unsigned char before1, unsigned char b) {
    if ((b & 0xFE) == 0xE8) return b == 0xE8 ? Operand::kCall : Operand::kJump;
    if (before1 == 0x0F && (b & 0xF0) == 0x80) return Operand::kJump;
    if ((b & 0xC7) == 0x05 && (before2 == 0x0F ? kOpcodes.two[before1] : kOpcodes.one[before1])) return Operand::kAddress;
    return Operand::kNone;
}

// The number the side stream holds for an operand, and whether it is taken out at all. next is
// the file offset of the byte after the operand, where relative operands count from.
inline bool Convert(Operand op, X86Bits bits, std::uint32_t operand, std::uint64_t next, std::uint64_t fileSize,
                    std::uint32_t& value) {
    const std::uint32_t target = operand + static_cast<std::uint32_t>(next);
    if (op == Operand::kAddress && bits == X86Bits::k32) {
        value = operand;  // already absolute
        return true;
    }
    value = op == Operand::kJump && bits == X86Bits::k32 ? operand : target;
    return target < fileSize;
}

inline std::uint32_t Restore(Operand op, X86Bits bits, std::uint32_t value, std::uint64_t next) {
    const bool asIs = bits == X86Bits::k32 && op != Operand::kCall;
    return asIs ? value : value - static_cast<std::uint32_t>(next);
}

inline std::uint32_t Get32Le(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

void X86SplitEncoder::BeginFile(const CodeLayout& file) {
    file_ = file;
    position_ = 0;
    previous_[0] = previous_[1] = 0;
}

std::size_t X86SplitEncoder::Code(const unsigned char* data, std::size_t size, bool fileEnds, std::string& main) {
    const std::uint64_t codeEnd = file_.codeOffset + file_.codeSize;
    std::size_t i = 0;
    while (i < size) {
        const std::uint64_t p = position_ + i;
        if (p < file_.codeOffset || p >= codeEnd) {
            // Outside the code: through as it is, up to where the code starts.
            std::size_t n = size - i;
            if (p < file_.codeOffset && file_.codeOffset - p < n) n = static_cast<std::size_t>(file_.codeOffset - p);
            main.append(reinterpret_cast<const char*>(data + i), n);
            i += n;
            previous_[0] = previous_[1] = 0;
            continue;
        }
        // Inside: copy up to the next opcode that may carry an operand.
        std::size_t end = size;
        if (codeEnd - p < end - i) end = i + static_cast<std::size_t>(codeEnd - p);
        std::size_t j = i;
        unsigned char before2 = previous_[0], before1 = previous_[1];
        Operand op = Operand::kNone;
        while (j < end && (op = OperandAfter(before2, before1, data[j])) == Operand::kNone) {
            before2 = before1;
            before1 = data[j++];
        }
        main.append(reinterpret_cast<const char*>(data + i), j - i);
        previous_[0] = before2;
        previous_[1] = before1;
        if (j == end) {
            i = j;
            continue;
        }
        const unsigned char b = data[j];
        const std::uint64_t at = position_ + j;
        const bool fits = codeEnd - at >= 5;
        if (fits && size - j < 5 && !fileEnds) {
            i = j;  // the operand comes with the next piece
            break;
        }
        main += static_cast<char>(b);
        std::uint32_t value = 0;
        // A file that ended inside its code range after all (it changed while it was read) has
        // nothing to convert; the writer notices the size.
        if (fits && size - j >= 5) {
            const bool take = Convert(op, bits_, Get32Le(data + j + 1), at + 5, file_.size, value);
            side[kFlagStream] += static_cast<char>(take ? 1 : 0);
            if (take) {
                const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                                       static_cast<char>(value >> 8), static_cast<char>(value)};
                side[StreamOf(op)].append(bytes, 4);
                previous_[0] = previous_[1] = 0;
                i = j + 5;
                continue;
            }
        }
        previous_[0] = previous_[1];
        previous_[1] = b;
        i = j + 1;
    }
    position_ += i;
    return i;
}

X86SplitDecoder::X86SplitDecoder(X86Bits bits, const std::vector<CodeLayout>& files) : bits_(bits), files_(files) {
    SkipEndedFiles();
}

void X86SplitDecoder::SkipEndedFiles() {
    while (file_ < files_.size() && position_ == files_[file_].size) {
        ++file_;
        position_ = 0;
        previous_[0] = previous_[1] = 0;
    }
}

bool X86SplitDecoder::Finished() const { return file_ == files_.size(); }

X86SplitDecoder::Result X86SplitDecoder::Code(const unsigned char* in, std::size_t inSize, std::size_t& inUsed,
                                              unsigned char* out, std::size_t outSize, std::size_t& produced,
                                              SideSource* const side[4]) {
    std::size_t i = 0, o = 0;
    Result result = Result::kOk;
    while (i < inSize && outSize - o >= 5) {
        if (file_ >= files_.size()) {
            result = Result::kDamaged;  // main bytes beyond the block's files
            break;
        }
        const CodeLayout& f = files_[file_];
        const std::uint64_t codeEnd = f.codeOffset + f.codeSize;
        const std::uint64_t p = position_;
        std::size_t room = inSize - i < outSize - o ? inSize - i : outSize - o;
        if (p < f.codeOffset || p >= codeEnd) {
            const std::uint64_t limit = (p < f.codeOffset ? f.codeOffset : f.size) - p;
            const std::size_t n = limit < room ? static_cast<std::size_t>(limit) : room;
            std::memcpy(out + o, in + i, n);
            i += n;
            o += n;
            position_ += n;
            previous_[0] = previous_[1] = 0;
            SkipEndedFiles();
            continue;
        }
        // Room for an operand written back behind the last byte copied.
        if (outSize - o - 4 < room) room = outSize - o - 4;
        if (codeEnd - p < room) room = static_cast<std::size_t>(codeEnd - p);
        // Code bytes up to the next opcode that may carry an operand (that one included).
        std::size_t n = 0;
        unsigned char before2 = previous_[0], before1 = previous_[1];
        Operand op = Operand::kNone;
        while (n < room && (op = OperandAfter(before2, before1, in[i + n])) == Operand::kNone) {
            before2 = before1;
            before1 = in[i + n++];
        }
        if (op != Operand::kNone) {
            before2 = before1;
            before1 = in[i + n++];
        }
        std::memcpy(out + o, in + i, n);
        i += n;
        o += n;
        position_ += n;
        previous_[0] = before2;
        previous_[1] = before1;
        const std::uint64_t at = position_ - 1;  // the opcode's own offset
        if (op != Operand::kNone && codeEnd - at >= 5) {
            unsigned char flag = 0;
            if (!side[kFlagStream]->Get(&flag, 1) || flag > 1) {
                result = Result::kDamaged;
                break;
            }
            if (flag) {
                unsigned char v[4];
                if (!side[StreamOf(op)]->Get(v, 4)) {
                    result = Result::kDamaged;
                    break;
                }
                const std::uint32_t value = (static_cast<std::uint32_t>(v[0]) << 24) |
                                            (static_cast<std::uint32_t>(v[1]) << 16) |
                                            (static_cast<std::uint32_t>(v[2]) << 8) | v[3];
                const std::uint32_t operand = Restore(op, bits_, value, at + 5);
                for (int k = 0; k < 4; ++k) out[o + k] = static_cast<unsigned char>(operand >> (8 * k));
                o += 4;
                position_ += 4;
                previous_[0] = previous_[1] = 0;
            }
        }
        SkipEndedFiles();
    }
    inUsed = i;
    produced = o;
    return result;
}

}  // namespace archive
