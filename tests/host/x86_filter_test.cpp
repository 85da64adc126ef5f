// The x86 branch-call filter against liblzma's x86 filter, which implements the same converter:
// our encoder must write its bytes exactly, and our decoder must undo them, on real programs and
// libraries, on crafted branch patterns and on random data, whole and fed in pieces. Then a
// product of real executables packed with the packer's defaults and unpacked again.
#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive_io.h"
#include "format/archive_reader.h"
#include "format/archive_writer.h"
#include "format/archive_x86_filter.h"
#include "host_files.h"
#include "packer/product_archive.h"

namespace {

namespace fs = std::filesystem;
using hostfiles::ReadFile;
using hostfiles::TempDir;

// wine32 is a build dependency (scripts/bootstrap): its 32-bit Windows DLLs are real x86 code
// the packer filters, and the system's shared libraries are x86-64 code with the same branches.
const char kWineDlls[] = "/usr/lib/i386-linux-gnu/wine/i386-windows";
const char kSharedLibraries[] = "/usr/lib/x86_64-linux-gnu";

// Regular files of folder whose names contain nameHas, in name order, as many as fit in budget
// bytes (larger ones are passed over), so that every run sees the same set.
std::vector<std::string> PickFiles(const std::string& folder, const std::string& nameHas, std::uint64_t budget) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file(ec) && !e.is_symlink(ec) && name.find(nameHas) != std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> picked;
    std::uint64_t total = 0;
    for (const std::string& name : names) {
        const std::uint64_t size = fs::file_size(folder + "/" + name, ec);
        if (ec || size == 0 || total + size > budget) continue;
        total += size;
        picked.push_back(folder + "/" + name);
    }
    return picked;
}

std::uint64_t TotalSize(const std::vector<std::string>& paths) {
    std::uint64_t total = 0;
    for (const auto& p : paths) total += fs::file_size(p);
    return total;
}

// Byte comparison that names the first difference instead of printing megabytes.
::testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    auto hex = [&](const std::string& s) {
        std::string out;
        const std::size_t from = at < 8 ? 0 : at - 8;
        for (std::size_t i = from; i < std::min(s.size(), at + 8); ++i) {
            char b[4];
            std::snprintf(b, sizeof b, "%02X ", static_cast<unsigned char>(s[i]));
            out += (i == at ? "[" : "") + std::string(b);
        }
        return out;
    };
    return ::testing::AssertionFailure() << "sizes " << expected.size() << " and " << actual.size()
                                         << ", first difference at offset " << at << "\n  expected " << hex(expected)
                                         << "\n  actual   " << hex(actual);
}

// --- liblzma as the reference ---------------------------------------------------------------

std::string LzmaRaw(const lzma_filter* filters, bool encode, const std::string& in) {
    lzma_stream s = LZMA_STREAM_INIT;
    const lzma_ret init = encode ? lzma_raw_encoder(&s, filters) : lzma_raw_decoder(&s, filters);
    if (init != LZMA_OK) {
        ADD_FAILURE() << "liblzma refused the filter chain: " << init;
        return {};
    }
    s.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    s.avail_in = in.size();
    std::string out;
    std::vector<std::uint8_t> buffer(1 << 16);
    lzma_ret r;
    do {
        s.next_out = buffer.data();
        s.avail_out = buffer.size();
        r = lzma_code(&s, LZMA_FINISH);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - s.avail_out);
    } while (r == LZMA_OK);
    lzma_end(&s);
    EXPECT_EQ(LZMA_STREAM_END, r);
    return out;
}

// liblzma's x86 filter alone. Its raw coders need LZMA2 last in the chain, so the filtered bytes
// come from compressing through {x86, LZMA2} and decompressing with LZMA2 alone (the other way
// round for its decoder).
std::string ReferenceX86(const std::string& in, bool encode) {
    lzma_options_lzma lzma2;
    if (lzma_lzma_preset(&lzma2, 0)) ADD_FAILURE() << "no LZMA2 preset 0";
    const lzma_filter both[] = {{LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA2, &lzma2}, {LZMA_VLI_UNKNOWN, nullptr}};
    const lzma_filter plain[] = {{LZMA_FILTER_LZMA2, &lzma2}, {LZMA_VLI_UNKNOWN, nullptr}};
    return encode ? LzmaRaw(plain, false, LzmaRaw(both, true, in)) : LzmaRaw(both, false, LzmaRaw(plain, true, in));
}

// --- ours -------------------------------------------------------------------------------------

// One stream through a fresh filter, handed over in pieces of the sizes nextSize gives; the
// bytes a call leaves unconverted go again at the front of the next, as the archive reader does.
std::string OurX86(const std::string& in, bool encode, const std::function<std::size_t()>& nextSize) {
    archive::X86Filter filter(encode);
    std::string out, buffer;
    for (std::size_t at = 0; at < in.size();) {
        const std::size_t n = std::min(nextSize(), in.size() - at);
        buffer.append(in, at, n);
        at += n;
        const std::size_t done = filter.Code(reinterpret_cast<unsigned char*>(&buffer[0]), buffer.size());
        EXPECT_LE(buffer.size() - done, 4u);
        out.append(buffer, 0, done);
        buffer.erase(0, done);
    }
    return out + buffer;  // the end of the stream: what is left stays as it is
}

std::string OurX86(const std::string& in, bool encode) {
    return OurX86(in, encode, [&] { return in.size(); });
}

// --- inputs -----------------------------------------------------------------------------------

// Two branch opcodes `distance` bytes apart, for every distance up to past the reach of the
// filter's history, with every mix of near (00/FF) and far top bytes and operand bytes that make
// the converted values land on 00/FF where the earlier opcode expects its top byte. Each pattern
// starts at a different offset (the conversion depends on it) and nine bytes without opcodes
// keep it apart from the next.
std::string BranchPairs() {
    std::mt19937 rng(21);
    const unsigned char fills[] = {0x00, 0xFF, 0x01, 0xFE, 0x80, 0x7F, 0xE8};
    std::string s;
    for (int round = 0; round < 40; ++round) {
        for (int distance = 1; distance <= 8; ++distance) {
            for (unsigned char first : {0xE8, 0xE9}) {
                for (unsigned char firstTop : {0x00, 0xFF, 0x35}) {
                    for (unsigned char secondTop : {0x00, 0xFF}) {
                        std::string p(distance + 5, '\0');
                        for (auto& c : p) c = static_cast<char>(rng() % 3 ? fills[rng() % sizeof fills] : rng());
                        p[0] = static_cast<char>(first);
                        if (distance != 4) p[4] = static_cast<char>(firstTop);  // at 4 the second opcode sits there
                        p[distance] = static_cast<char>(rng() % 2 ? 0xE8 : 0xE9);
                        p[distance + 4] = static_cast<char>(secondTop);
                        s += p;
                        s.append(9 + rng() % 7, '\x90');
                    }
                }
            }
        }
    }
    return s;
}

// Runs of opcodes every `step` bytes with near operands between them, three and more in a row.
std::string BranchRuns() {
    std::mt19937 rng(22);
    std::string s;
    for (int round = 0; round < 30; ++round) {
        for (int step = 1; step <= 8; ++step) {
            const int count = 3 + static_cast<int>(rng() % 6);
            std::string p(step * count + 5, '\0');
            for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<char>(rng() % 2 ? 0x00 : 0xFF);
            for (int k = 0; k < count; ++k) p[k * step] = static_cast<char>(rng() % 2 ? 0xE8 : 0xE9);
            s += p;
            s.append(9 + rng() % 7, '\x90');
        }
    }
    return s;
}

std::string UniformRandom(std::size_t size, unsigned start) {
    std::mt19937 rng(start);
    std::string s(size, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// Random bytes dense in opcodes and near top bytes: conversions close together everywhere.
std::string DenseRandom(std::size_t size, unsigned start) {
    std::mt19937 rng(start);
    const unsigned char common[] = {0xE8, 0xE9, 0x00, 0xFF};
    std::string s(size, '\0');
    for (auto& c : s) c = static_cast<char>(rng() % 4 ? common[rng() % 4] : rng());
    return s;
}

struct Synthetic {
    const char* name;
    std::string data;
};

const std::vector<Synthetic>& SyntheticInputs() {
    static const std::vector<Synthetic> inputs = {
        {"branch pairs", BranchPairs()},
        {"branch runs", BranchRuns()},
        {"uniform random", UniformRandom(1 << 20, 23)},
        {"dense random", DenseRandom(1 << 20, 24)},
    };
    return inputs;
}

// --- against the reference --------------------------------------------------------------------

TEST(X86FilterReference, RealExecutablesConvertAsLiblzmaDoes) {
    std::vector<std::string> files = PickFiles(kWineDlls, "", 20u << 20);
    const std::vector<std::string> libraries = PickFiles(kSharedLibraries, ".so", 10u << 20);
    files.insert(files.end(), libraries.begin(), libraries.end());
    ASSERT_GE(TotalSize(files), 25u << 20) << "too few executables under " << kWineDlls << " and "
                                           << kSharedLibraries << " (install wine32, scripts/bootstrap)";
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::string original = ReadFile(path);
        const std::string reference = ReferenceX86(original, true);
        EXPECT_TRUE(SameBytes(reference, OurX86(original, true)));
        EXPECT_TRUE(SameBytes(original, OurX86(reference, false)));
    }
}

TEST(X86FilterReference, SyntheticStreamsConvertAsLiblzmaDoesBothWays) {
    for (const Synthetic& input : SyntheticInputs()) {
        SCOPED_TRACE(input.name);
        const std::string encoded = OurX86(input.data, true);
        EXPECT_NE(input.data, encoded);  // the input does hold conversions
        EXPECT_TRUE(SameBytes(ReferenceX86(input.data, true), encoded));
        EXPECT_TRUE(SameBytes(input.data, OurX86(encoded, false)));
        // The decoder on bytes no encoder wrote: still exactly liblzma's decoder.
        EXPECT_TRUE(SameBytes(ReferenceX86(input.data, false), OurX86(input.data, false)));
    }
}

// An opcode needs its four operand bytes inside the stream: the last four bytes are never
// converted, the fifth from the end is.
TEST(X86FilterReference, ShortStreamsConvertOnlyWholeOperands) {
    for (std::size_t size = 0; size <= 12; ++size) {
        for (std::size_t at = 0; at < size; ++at) {
            for (bool encode : {true, false}) {
                SCOPED_TRACE("size " + std::to_string(size) + ", opcode at " + std::to_string(at) +
                             (encode ? ", encoding" : ", decoding"));
                std::string s(size, '\0');
                s[at] = '\xE8';
                const std::string ours = OurX86(s, encode);
                EXPECT_TRUE(SameBytes(ReferenceX86(s, encode), ours));
                EXPECT_EQ(at + 5 <= size, ours != s);
            }
        }
    }
}

// --- pieces -----------------------------------------------------------------------------------

TEST(X86FilterPieces, AnyPieceSizesGiveTheWholeStreamResult) {
    const std::vector<std::string> real = PickFiles(kWineDlls, ".dll", 2u << 20);
    ASSERT_FALSE(real.empty()) << "no DLLs under " << kWineDlls;
    std::string code;
    for (const auto& path : real) code += ReadFile(path);
    std::string mixed;
    for (const Synthetic& input : SyntheticInputs()) mixed += input.data.substr(0, 60000);
    mixed += code.substr(0, 200000);

    struct Case {
        const char* name;
        const std::string* data;
        std::function<std::function<std::size_t()>()> sizes;  // a fresh schedule for each pass
    };
    std::vector<Case> cases;
    for (std::size_t n = 1; n <= 16; ++n)
        cases.push_back({"fixed pieces", &mixed, [n] { return [n] { return n; }; }});
    for (unsigned start : {1u, 2u, 3u}) {
        for (const std::string* data : {&mixed, &code}) {
            cases.push_back({"random pieces", data, [start] {
                                 auto rng = std::make_shared<std::mt19937>(start);
                                 return [rng] { return std::size_t(1 + (*rng)() % ((*rng)() % 2 ? 9 : 70000)); };
                             }});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.data == &code ? " of real DLLs" : " of mixed data"));
        const std::string encoded = OurX86(*c.data, true);
        const std::size_t first = c.sizes()();
        SCOPED_TRACE("first piece " + std::to_string(first));
        EXPECT_TRUE(SameBytes(encoded, OurX86(*c.data, true, c.sizes())));
        EXPECT_TRUE(SameBytes(*c.data, OurX86(encoded, false, c.sizes())));
    }
}

// --- through the packer and the archive reader --------------------------------------------------

// A product of real executables, classified and packed as the packer does, unpacks byte for byte
// with either filter: over the code ranges of 32-bit and 64-bit programs, over blocks larger than
// the reader's buffers (so carried bytes cross buffer borders) and over several blocks.
TEST(X86FilterArchive, ProductOfRealExecutablesUnpacksIdentically) {
    TempDir dir;
    std::vector<std::string> sources = PickFiles(kWineDlls, "", 5u << 20);
    const std::vector<std::string> libraries = PickFiles(kSharedLibraries, ".so", 1u << 20);
    sources.insert(sources.end(), libraries.begin(), libraries.end());
    ASSERT_GE(TotalSize(sources), 4u << 20);
    std::map<std::string, std::string> product;  // name in the product folder -> content
    for (const auto& source : sources) {
        const std::string name = fs::path(source).filename().string();
        const std::string where = (name.find(".so") == std::string::npos ? "bin/" : "lib/") + name;
        product[where] = ReadFile(source);
        hostfiles::WriteFile(dir / ("product/" + where), product[where]);
    }

    struct Case {
        const char* name;
        std::uint64_t blockSize;
        archive::X86Mode mode;
        std::vector<archive::Filter> filters;  // each used by some block
    } cases[] = {
        {"split, default blocks", 0, archive::X86Mode::kSplit, {archive::Filter::kX86Split, archive::Filter::kX64Split}},
        {"split, small blocks", 1536u << 10, archive::X86Mode::kSplit, {archive::Filter::kX86Split}},
        {"classic, default blocks", 0, archive::X86Mode::kClassic, {archive::Filter::kX86}},
        {"classic, small blocks", 1536u << 10, archive::X86Mode::kClassic, {archive::Filter::kX86}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        packer::PackOptions options;
        options.productFolder = dir / "product";
        options.blockSize = c.blockSize;
        packer::ProductScan scan;
        std::string archiveBytes, error;
        ASSERT_TRUE(packer::ScanProduct(options, scan, error)) << error;
        std::vector<archive::WriterEntry> entries;
        for (const auto& f : scan.files) entries.push_back(f.item);
        archive::WriterOptions writer = packer::WriterOptionsFor(options, scan.unpackedBytes);
        writer.x86 = c.mode;
        const archive::ContentFn content = [&scan](std::size_t i, std::string& data, std::string&) {
            data = ReadFile(scan.files[i].sourcePath);
            return true;
        };
        ASSERT_TRUE(archive::WriteArchive(entries, content, writer, archiveBytes, error)) << error;

        hostfiles::MemorySource source(archiveBytes);
        archive::Header header;
        std::vector<archive::Block> blocks;
        std::vector<archive::Entry> read;
        ASSERT_TRUE(archive::ReadDirectory(source, header, blocks, read));
        std::size_t filteredFiles = 0;
        for (const auto& e : read) filteredFiles += e.codeSize > 0 && blocks[e.block].filter != archive::Filter::kNone;
        EXPECT_GE(filteredFiles, 10u);
        for (archive::Filter filter : c.filters) {
            std::size_t used = 0;
            for (const auto& b : blocks) used += b.filter == filter;
            EXPECT_GE(used, c.blockSize ? 2u : 1u) << static_cast<int>(filter);
        }

        TempDir staged;
        hostfiles::PosixSink sink(staged.path());
        archive::ExtractOptions extract;
        extract.threads = 2;
        extract.runParallel = hostfiles::RunOnThreads;
        ASSERT_TRUE(archive::Extract(source, sink, extract));
        for (const auto& [name, data] : product) EXPECT_TRUE(SameBytes(data, ReadFile(staged / name))) << name;
    }
}

}  // namespace
