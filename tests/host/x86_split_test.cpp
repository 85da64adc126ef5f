// The x86 split converter on its own: however the packer's reads and the module's buffers cut the
// data, the encoder makes the same streams and the decoder gives back every byte, on real 32-bit
// Windows programs and 64-bit Linux libraries (their code ranges as the packer finds them), on
// random bytes taken for code, and over several files in one block.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "format/archive_x86_split.h"
#include "host_files.h"
#include "packer/content_kind.h"

namespace {

namespace fs = std::filesystem;
using archive::CodeLayout;
using archive::X86Bits;

// One input to the converter: its bytes plus the layout given to BeginFile and to the decoder,
// built as {file size, code offset, code size} in RealFiles and in the cases below.
struct File {
    std::string name;
    std::string data;
    CodeLayout layout;
};

// Output of one encoding: the main stream that Code appends to, plus the four side streams.
// Equality needs all five strings to match byte for byte.
struct Streams {
    std::string main;
    std::string side[4];
    bool operator==(const Streams& o) const {
        return main == o.main && std::equal(std::begin(side), std::end(side), std::begin(o.side));
    }
};

using PieceFn = std::function<std::size_t()>;

// Feeds every file to one encoder, in pieces whose sizes come from piece. Whatever Code does not
// take stays in held and goes in front of the next piece. The check below lets at most 4 bytes
// wait mid-file and none at the file's end.
Streams Encode(const std::vector<File>& files, X86Bits bits, const PieceFn& piece) {
    archive::X86SplitEncoder encoder(bits);
    Streams out;
    for (const File& f : files) {
        encoder.BeginFile(f.layout);
        std::string held;  // bytes handed over and not taken yet
        for (std::size_t at = 0;;) {
            // Clamped to what is left of the file, so a piece of ~size_t{0} means "all the rest".
            // A file of 0 bytes gives n = 0 and ends = true, so Code still runs once for it.
            const std::size_t n = std::min(piece(), f.data.size() - at);
            held.append(f.data, at, n);
            at += n;
            const bool ends = at == f.data.size();
            const std::size_t taken =
                encoder.Code(reinterpret_cast<const unsigned char*>(held.data()), held.size(), ends, out.main);
            EXPECT_LE(held.size() - taken, ends ? 0u : 4u);
            held.erase(0, taken);
            if (ends) break;
        }
    }
    // The side streams are copied only after the last file, so they cover the whole block rather
    // than a single file.
    for (int s = 0; s < 4; ++s) out.side[s] = encoder.side[s];
    return out;
}

// SideSource over a string. Get hands out the next size bytes in order, or returns false without
// moving if fewer remain. AllTaken tells whether every byte was handed out. data_ is a reference,
// so the string must outlive this object.
class StringSide : public archive::SideSource {
public:
    explicit StringSide(const std::string& data) : data_(data) {}
    bool Get(unsigned char* out, std::size_t size) override {
        // at_ never passes data_.size(), so this subtraction cannot wrap.
        if (data_.size() - at_ < size) return false;
        std::copy(data_.begin() + at_, data_.begin() + at_ + size, out);
        at_ += size;
        return true;
    }
    bool AllTaken() const { return at_ == data_.size(); }

private:
    const std::string& data_;
    std::size_t at_ = 0;
};

// The main stream in pieces of the sizes piece gives, into output room of 5 + room() bytes.
std::string Decode(const Streams& streams, const std::vector<File>& files, X86Bits bits, const PieceFn& piece,
                   const PieceFn& room) {
    // The decoder gets every layout at construction. Its Code calls carry no file boundaries.
    std::vector<CodeLayout> layouts;
    for (const File& f : files) layouts.push_back(f.layout);
    archive::X86SplitDecoder decoder(bits, layouts);
    StringSide sides[4] = {StringSide(streams.side[0]), StringSide(streams.side[1]), StringSide(streams.side[2]),
                           StringSide(streams.side[3])};
    archive::SideSource* const sources[4] = {&sides[0], &sides[1], &sides[2], &sides[3]};
    std::string out;
    for (std::size_t at = 0; at < streams.main.size();) {
        const std::size_t n = std::min(piece(), streams.main.size() - at);
        // mixed gives 1 to 70000, so the output room runs from 6 to 70005 bytes. A fresh buffer is
        // made for each call.
        std::vector<unsigned char> buffer(5 + room());
        std::size_t used = 0, produced = 0;
        EXPECT_EQ(archive::X86SplitDecoder::Result::kOk,
                  decoder.Code(reinterpret_cast<const unsigned char*>(streams.main.data()) + at, n, used, buffer.data(),
                               buffer.size(), produced, sources));
        // A call that neither takes input nor gives output would repeat forever. The test fails
        // once and stops instead. Because at < size, n is always at least 1.
        if (used == 0 && produced == 0) {
            ADD_FAILURE() << "no progress at " << at;
            break;
        }
        out.append(reinterpret_cast<const char*>(buffer.data()), produced);
        // Only the used bytes are skipped, so bytes the decoder did not take are offered again in
        // the next call.
        at += used;
    }
    // Once the main stream is used up, the decoder must say it has finished. Leftover bytes in any
    // side stream count as a failure.
    EXPECT_TRUE(decoder.Finished());
    for (const StringSide& s : sides) EXPECT_TRUE(s.AllTaken());
    return out;
}

// Gathers the regular, non-symlink files in folder whose name contains nameHas, sorted by path so
// every run sees the same order. A missing folder sets ec and gives an empty list, which the
// test's ASSERT_FALSE then reports.
std::vector<File> RealFiles(const std::string& folder, const std::string& nameHas, std::uint64_t budget) {
    std::vector<std::string> paths;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file(ec) && !e.is_symlink(ec) && name.find(nameHas) != std::string::npos) paths.push_back(e.path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<File> files;
    std::uint64_t total = 0;
    for (const std::string& path : paths) {
        File f;
        f.name = path;
        f.data = hostfiles::ReadFile(path);
        // Classify sees only the first kClassifyHeadBytes and the full size. Its code range
        // becomes the layout. A file that would push the total past budget is skipped, but a
        // smaller one later may still fit.
        const packer::ContentClass c = packer::Classify(f.data.substr(0, packer::kClassifyHeadBytes), f.data.size());
        if (c.codeSize == 0 || total + f.data.size() > budget) continue;
        f.layout = {f.data.size(), c.codeOffset, c.codeSize};
        total += f.data.size();
        files.push_back(std::move(f));
    }
    return files;
}

std::string Random(std::size_t size, unsigned start) {
    std::mt19937 rng(start);
    std::string s(size, '\0');
    // Bytes that often make opcodes the converter looks at, among others.
    const unsigned char hot[] = {0xE8, 0xE9, 0x0F, 0x85, 0x8B, 0x05, 0x15, 0xFF, 0x00};
    // When rng() % 3 is nonzero, two times in three, the byte comes from hot. Otherwise it is the
    // low byte of a fresh random value. The same seed always gives the same bytes.
    for (char& c : s) c = static_cast<char>(rng() % 3 ? hot[rng() % sizeof hot] : rng());
    return s;
}

std::string Concatenated(const std::vector<File>& files) {
    std::string all;
    for (const File& f : files) all += f.data;
    return all;
}

TEST(X86Split, AnyPiecesGiveTheSameStreamsAndEveryByteBack) {
    const std::string noise = Random(300000, 1);
    struct Case {
        const char* what;
        std::vector<File> files;
        X86Bits bits;
    };
    std::vector<Case> cases = {
        {"real 32-bit Windows programs", RealFiles("/usr/lib/i386-linux-gnu/wine/i386-windows", ".dll", 3u << 20), X86Bits::k32},
        {"real 64-bit Linux libraries", RealFiles("/usr/lib/x86_64-linux-gnu", ".so", 3u << 20), X86Bits::k64},
        {"random bytes, all code, 32-bit", {{"noise", noise, {noise.size(), 0, noise.size()}}}, X86Bits::k32},
        {"random bytes, all code, 64-bit", {{"noise", noise, {noise.size(), 0, noise.size()}}}, X86Bits::k64},
        {"code ranges inside and at the end, an empty range, files of one byte",
         {{"a", noise.substr(0, 5000), {5000, 1000, 2000}},
          {"b", noise.substr(5000, 7), {7, 0, 7}},
          {"c", noise.substr(6000, 1), {1, 0, 1}},
          {"d", noise.substr(7000, 4000), {4000, 3990, 10}},
          {"e", noise.substr(12000, 3000), {3000, 0, 0}},
          {"f", noise.substr(20000, 9000), {9000, 8995, 5}}},
         X86Bits::k32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.files.empty());
        // Each file goes in as one piece. The result is the reference that every cut must match,
        // and the input every decode starts from.
        const Streams whole = Encode(c.files, c.bits, [] { return ~std::size_t{0}; });
        // The synthetic cases hold 1 or 6 files, so these checks apply only to real sets of more
        // than 10 files. Those must fill every side stream and shrink the main stream below 97% of
        // the input.
        if (c.files.size() > 10) {
            // Real code gives every stream something to hold.
            for (const std::string& side : whole.side) EXPECT_FALSE(side.empty());
            EXPECT_LT(whole.main.size(), Concatenated(c.files).size() * 97 / 100);
        }
        // Seed 1 cuts into pieces of 1 to 9 bytes. Seeds 2 and 3 mix such pieces with ones of up
        // to 70000 bytes. One rng serves both piece and room, so their sizes interleave.
        for (unsigned start : {1u, 2u, 3u}) {
            std::mt19937 rng(start);
            const PieceFn small = [&rng] { return std::size_t(1 + rng() % 9); };
            const PieceFn mixed = [&rng] { return std::size_t(1 + rng() % (rng() % 2 ? 9 : 70000)); };
            const PieceFn& piece = start == 1 ? small : mixed;
            // The encoder's output must not depend on where the input was cut, and decoding the
            // reference streams must give back the plain concatenation of the files.
            EXPECT_TRUE(whole == Encode(c.files, c.bits, piece));
            const std::string back = Decode(whole, c.files, c.bits, piece, mixed);
            EXPECT_TRUE(back == Concatenated(c.files)) << "sizes " << back.size() << " and " << Concatenated(c.files).size();
        }
    }
}

// What the decoder cannot take is refused, never read past or looped on.
TEST(X86Split, DamagedStreamsAreRefused) {
    const std::string noise = Random(20000, 4);
    const std::vector<File> files = {{"a", noise, {noise.size(), 0, noise.size()}}};
    // 20000 random bytes, taken as one 64-bit file, encoded in one piece. The flag stream must not
    // be empty, or spoiling it would test nothing.
    const Streams good = Encode(files, X86Bits::k64, [] { return ~std::size_t{0}; });
    ASSERT_FALSE(good.side[archive::kFlagStream].empty());
    struct Case {
        const char* what;
        std::function<void(Streams&)> spoil;
    } cases[] = {
        {"a flag of 2", [](Streams& s) { s.side[archive::kFlagStream][0] = 2; }},
        {"no flags left", [](Streams& s) { s.side[archive::kFlagStream].clear(); }},
        {"no targets left", [](Streams& s) {
             // Clears side streams 0 to 2 and leaves only the flag stream.
             for (int i = 0; i < 3; ++i) s.side[i].clear();
         }},
        {"main bytes past the last file", [](Streams& s) { s.main += "extra bytes"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Streams bad = good;
        c.spoil(bad);
        std::vector<CodeLayout> layouts = {files[0].layout};
        archive::X86SplitDecoder decoder(X86Bits::k64, layouts);
        StringSide sides[4] = {StringSide(bad.side[0]), StringSide(bad.side[1]), StringSide(bad.side[2]),
                               StringSide(bad.side[3])};
        archive::SideSource* const sources[4] = {&sides[0], &sides[1], &sides[2], &sides[3]};
        // 64 KiB is more than the 20000 input bytes, so a lack of output room never stops a call.
        std::vector<unsigned char> out(1 << 16);
        bool refused = false;
        // Stops at the first result other than kOk. Each kOk call must take or give something, so
        // a decoder that stalls fails rather than spinning.
        for (std::size_t at = 0; at < bad.main.size() && !refused;) {
            std::size_t used = 0, produced = 0;
            refused = decoder.Code(reinterpret_cast<const unsigned char*>(bad.main.data()) + at, bad.main.size() - at, used,
                                   out.data(), out.size(), produced, sources) != archive::X86SplitDecoder::Result::kOk;
            ASSERT_TRUE(refused || used > 0 || produced > 0);
            at += used;
        }
        // If every main byte is taken without a refusal, that is a failure, even when the damage
        // sits only in a side stream.
        EXPECT_TRUE(refused);
    }
}

}  // namespace
