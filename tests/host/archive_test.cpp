// The archive format end to end on the host: writer, reader and the POSIX sink. Round trips of
// every method and filter, and the table of damaged, truncated and hostile archives that must be
// refused with nothing left in the destination.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "archive_io.h"
#include "format/archive_codec.h"
#include "format/archive_writer.h"
#include "format/archive_x86_filter.h"
#include "host_files.h"

namespace {

using archive::Entry;
using archive::ExtractError;
using hostfiles::MemorySource;
using hostfiles::PosixSink;
using hostfiles::TempDir;

// One entry to write; attributes are stored as given for files, replaced by the folder attribute
// for folders, and executable marks the whole content as x86 code.
struct Item {
    std::string path;
    std::string content;
    bool folder = false;
    std::uint32_t attributes = 0x20;
    bool executable = false;
};

std::string Build(const std::vector<Item>& items, archive::WriterOptions options = {}) {
    std::vector<archive::WriterEntry> entries;
    // Each entry takes three consecutive time values, creation, access and last write, so the
    // first gets t, t+1, t+2 and the next starts at t+3.
    std::uint64_t t = 130000000000000000ULL;
    for (const Item& item : items) {
        archive::WriterEntry w;
        w.entry.path = item.path;
        w.entry.attributes = item.folder ? archive::kAttrDirectory : item.attributes;
        w.entry.size = item.content.size();
        w.entry.creation = t++;
        w.entry.lastAccess = t++;
        w.entry.lastWrite = t++;
        if (item.executable) {
            w.kind = archive::ContentKind::kX86Code;
            w.entry.codeSize = item.content.size();  // all of it is code
        }
        entries.push_back(w);
    }
    std::string out, error;
    // Entry i is items[i], since entries were pushed in item order.
    const archive::ContentFn content = [&](std::size_t i, std::string& data, std::string&) {
        data = items[i].content;
        return true;
    };
    // A failed write is recorded as a failure and whatever out holds is returned, so later steps
    // see an empty or partial archive.
    EXPECT_TRUE(archive::WriteArchive(entries, content, options, out, error)) << error;
    return out;
}

// Pseudo-random bytes with some repetition, from a fixed start value.
std::string Noise(std::size_t size, unsigned start) {
    std::mt19937 rng(start);
    std::string s(size, '\0');
    // About one byte in seven is random; the others follow 'a' + i % 13, a 13-letter cycle that
    // gives a compressor repeats to find.
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(rng() % 7 == 0 ? rng() : 'a' + i % 13);
    return s;
}

// Something shaped like x86 code: calls and jumps to a few targets among other bytes.
std::string CodeLike(std::size_t size, unsigned start) {
    std::mt19937 rng(start);
    std::string s;
    auto put32 = [&s](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
    };
    while (s.size() < size) {
        // Of 16 picks, 4 make a call, 1 a jump, 1 a load and the other 10 a single filler byte.
        const unsigned pick = rng() % 16;
        if (pick < 4) {  // calls to a few functions
            s += static_cast<char>(0xE8);
            // After the E8 byte is in, s.size() + 4 is the call's end, so position plus
            // displacement lands exactly on one of 4096 multiples of 16.
            put32(static_cast<std::uint32_t>(rng() % 4096) * 16 - static_cast<std::uint32_t>(s.size() + 4));
        } else if (pick == 4) {  // a near jump
            s += static_cast<char>(0xE9);
            put32(rng() % 256);
        } else if (pick == 5) {  // a load from one of a few addresses: mov eax, [disp32]
            s += "\x8B\x05";
            // Only 64 distinct addresses, 4 apart, so the same four bytes recur.
            put32(0x10000000u + rng() % 64 * 4);
        } else {
            s += static_cast<char>("\x55\x8B\xEC\x83\xEC\x10\x89\x45\xFC\xC3"[rng() % 10]);
        }
    }
    // The last instruction can overshoot by up to five bytes; the string is cut back to exactly
    // size.
    s.resize(size);
    return s;
}

// Always two threads; customSink, when given, replaces the sink made here, so a test can set its
// failure point; why is optional.
bool ExtractTo(const std::string& archiveBytes, const std::string& folder, ExtractError* why = nullptr,
               PosixSink* customSink = nullptr) {
    MemorySource source(archiveBytes);
    PosixSink sink(folder);
    archive::ExtractOptions options;
    options.threads = 2;
    options.runParallel = hostfiles::RunOnThreads;
    return archive::Extract(source, customSink ? *customSink : sink, options, why);
}

bool IsEmptyFolder(const std::string& folder) { return std::filesystem::is_empty(folder); }

const std::vector<Item>& Sample() {
    // Covers an empty file, folders with and without their own entry, an empty folder, a name of
    // multibyte characters, and 0x21, whose 0x01 bit PosixSink::SetTimes turns into mode 0444.
    static const std::vector<Item> items = {
        {"readme.txt", "hello\r\n"},
        {"empty.dat", ""},
        {"bin", "", true},
        {"bin/app.exe", CodeLike(300000, 1), false, 0x20, true},
        {"bin/lib.dll", CodeLike(200000, 2), false, 0x20, true},
        {"docs/deep/er/notes.txt", Noise(100000, 3)},
        {"docs/empty folder", "", true},
        {"\xCB\xB5\xC3\xF7/\x81\x5C.txt", "trail byte 5C in the name"},  // 说明/乗.txt
        {"locked.txt", "read-only", false, 0x21},
    };
    return items;
}

// Checks only the listed items: folders must exist and files must match byte for byte; extra files
// in the folder go unnoticed.
void ExpectSameTree(const std::vector<Item>& items, const std::string& folder) {
    for (const Item& item : items) {
        const std::string full = folder + "/" + item.path;
        if (item.folder) {
            EXPECT_TRUE(std::filesystem::is_directory(full)) << item.path;
        } else {
            EXPECT_EQ(item.content, hostfiles::ReadFile(full)) << item.path;
        }
    }
}

TEST(ArchiveRoundTrip, EveryMethodAndFilterRestoresEveryByte) {
    using archive::X86Mode;
    struct Case {
        archive::Method method;
        X86Mode filter;
        std::uint64_t blockSize;
    } cases[] = {
        {archive::Method::kLzma, X86Mode::kSplit, 0},      {archive::Method::kLzma, X86Mode::kClassic, 0},
        {archive::Method::kLzma, X86Mode::kNone, 0},       {archive::Method::kLzma, X86Mode::kSplit, 50000},
        {archive::Method::kLzma, X86Mode::kClassic, 50000}, {archive::Method::kDeflate, X86Mode::kSplit, 0},
        {archive::Method::kDeflate, X86Mode::kClassic, 0}, {archive::Method::kDeflate, X86Mode::kNone, 70000},
        {archive::Method::kStored, X86Mode::kSplit, 0},
    };
    for (const Case& c : cases) {
        // A number per case, method times ten plus filter, to tell the cases apart in failure
        // output.
        SCOPED_TRACE(static_cast<int>(c.method) * 10 + static_cast<int>(c.filter));
        archive::WriterOptions options;
        options.method = c.method;
        options.x86 = c.filter;
        options.blockSize = c.blockSize;
        const std::string bytes = Build(Sample(), options);
        TempDir dest;
        // ASSERT ends the test at the first case that fails to extract, so later cases are not
        // checked on a half-made tree.
        ASSERT_TRUE(ExtractTo(bytes, dest.path()));
        ExpectSameTree(Sample(), dest.path());
    }
}

TEST(ArchiveRoundTrip, TimesAndAttributesAreApplied) {
    const std::string bytes = Build(Sample());
    TempDir dest;
    ASSERT_TRUE(ExtractTo(bytes, dest.path()));
    struct stat st;
    ASSERT_EQ(0, stat((dest.path() + "/readme.txt").c_str(), &st));
    // readme.txt is the first entry: creation, access and write times 1.3e17, +1, +2 (100 ns units).
    const long long expected = (130000000000000002LL - 116444736000000000LL) / 10000000LL;
    // Only whole seconds are compared: 130000000000000002 minus the offset is 1355526400 s plus
    // 200 ns.
    EXPECT_EQ(expected, st.st_mtim.tv_sec);
    ASSERT_EQ(0, stat((dest.path() + "/locked.txt").c_str(), &st));
    // No write bit for owner, group or others.
    EXPECT_EQ(0, st.st_mode & 0222);  // read-only kept
    ASSERT_EQ(0, stat((dest.path() + "/docs/empty folder").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(ArchiveRoundTrip, ManyBlocksDecodeInParallel) {
    std::vector<Item> items;
    // Sizes 20000 to 58883 total 1577660 bytes, which blocks of 60000 split into about 26 blocks.
    for (int i = 0; i < 40; ++i) items.push_back({"f/" + std::to_string(i) + ".bin", Noise(20000 + i * 997, i)});
    archive::WriterOptions options;
    options.blockSize = 60000;
    const std::string bytes = Build(items, options);
    std::vector<archive::Block> blocks;
    std::vector<Entry> entries;
    archive::Header header;
    MemorySource source(bytes);
    ASSERT_TRUE(archive::ReadDirectory(source, header, blocks, entries));
    // Proves the archive really has many blocks before the parallel extraction is judged.
    EXPECT_GT(blocks.size(), 10u);
    TempDir dest;
    ASSERT_TRUE(ExtractTo(bytes, dest.path()));
    ExpectSameTree(items, dest.path());
}

TEST(ArchiveRoundTrip, EmptyArchiveSucceedsAndWritesNothing) {
    // No entries at all: extraction must succeed, not fail.
    const std::string bytes = Build({});
    TempDir dest;
    EXPECT_TRUE(ExtractTo(bytes, dest.path()));
    EXPECT_TRUE(IsEmptyFolder(dest.path()));
}

// Blocks are compressed on several threads and go out in table order whenever they are done,
// straight away or after waiting in memory: none of that may change a byte.
TEST(ArchiveRoundTrip, IdenticalInputGivesIdenticalArchive) {
    std::vector<Item> items = Sample();
    for (int i = 0; i < 12; ++i) items.push_back({"more/" + std::to_string(i) + ".dat", Noise(30000 + 5000 * i, 20 + i)});
    archive::WriterOptions options;
    options.blockSize = 60000;
    // The reference comes from a single thread; every case below must give the same bytes.
    options.threads = 1;
    const std::string reference = Build(items, options);
    struct Case {
        int threads;
        std::uint64_t heldBackLimit;
    } cases[] = {{1, 0}, {2, 0}, {2, 1u << 30}, {8, 0}, {8, 1u << 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, held back " + std::to_string(c.heldBackLimit));
        options.threads = c.threads;
        options.heldBackLimit = c.heldBackLimit;
        // EXPECT_TRUE on == keeps gtest from printing both archives when they differ.
        EXPECT_TRUE(reference == Build(items, options));
    }
    TempDir dest;
    ASSERT_TRUE(ExtractTo(reference, dest.path()));
    ExpectSameTree(items, dest.path());
}

// Each kind of content gets blocks of its own with its own settings: code the split filter and
// lc3 lp0 pb2, text lc4 lp0 pb0; compressed data is stored unless compressing it pays.
TEST(ArchiveRoundTrip, EveryKindGetsItsOwnBlockAndSettings) {
    std::string text;
    // Repetitive header-like lines until there are at least 200000 bytes.
    for (int i = 0; text.size() < 200000; ++i) text += "#define SETTING_" + std::to_string(i * 7 % 1000) + " (1 << " + std::to_string(i % 31) + ")\n";
    std::mt19937 rng(3);
    std::string random(150000, '\0');
    // Bytes straight from the generator, which compression cannot shrink.
    for (char& c : random) c = static_cast<char>(rng());
    // Three copies of the same 20000 bytes, so compressing pays although the kind says compressed.
    const std::string repeating = Noise(20000, 8) + Noise(20000, 8) + Noise(20000, 8);
    struct Case {
        const char* what;
        Item item;
        archive::ContentKind kind;
        archive::Method method;
        archive::Filter filter;
        int lc, lp, pb;
    } cases[] = {
        {"code", {"bin/app.exe", CodeLike(300000, 6)}, archive::ContentKind::kX86Code, archive::Method::kLzma,
         archive::Filter::kX86Split, 3, 0, 2},
        {"text", {"include/settings.h", text}, archive::ContentKind::kText, archive::Method::kLzma, archive::Filter::kNone,
         4, 0, 0},
        {"incompressible", {"media/noise.gz", random}, archive::ContentKind::kCompressed, archive::Method::kStored,
         archive::Filter::kNone, 0, 0, 0},
        {"compressed, yet repeating", {"media/copies.jar", repeating}, archive::ContentKind::kCompressed,
         archive::Method::kLzma, archive::Filter::kNone, 3, 0, 2},
        {"other", {"data/table.bin", Noise(100000, 9)}, archive::ContentKind::kOther, archive::Method::kLzma,
         archive::Filter::kNone, 3, 0, 2},
    };
    std::vector<archive::WriterEntry> entries;
    std::vector<Item> items;
    for (const Case& c : cases) {
        archive::WriterEntry w;
        w.entry.path = c.item.path;
        w.entry.attributes = 0x20;
        w.entry.size = c.item.content.size();
        w.kind = c.kind;
        // Only the code entry gets a code range, covering the whole file.
        if (c.kind == archive::ContentKind::kX86Code) w.entry.codeSize = w.entry.size;
        entries.push_back(w);
        items.push_back(c.item);
    }
    const archive::ContentFn content = [&](std::size_t i, std::string& data, std::string&) {
        data = items[i].content;
        return true;
    };
    // Compressed data alone in one archive each: one kind, one block.
    std::string bytes, error;
    // Split 0 writes the three entries not marked compressed (indices 0, 1, 4), split 1 only index
    // 2 and split 2 only index 3.
    for (std::size_t split = 0; split < 3; ++split) {
        std::vector<archive::WriterEntry> some;
        std::vector<std::size_t> which;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const bool compressed = entries[i].kind == archive::ContentKind::kCompressed;
            if ((split == 0 && !compressed) || (split == 1 && i == 2) || (split == 2 && i == 3)) which.push_back(i);
        }
        for (std::size_t i : which) some.push_back(entries[i]);
        // Maps index i within some back to its place in entries.
        const archive::ContentFn part = [&](std::size_t i, std::string& data, std::string& why) {
            return content(which[i], data, why);
        };
        ASSERT_TRUE(archive::WriteArchive(some, part, archive::WriterOptions(), bytes, error)) << error;
        MemorySource source(bytes);
        archive::Header header;
        std::vector<archive::Block> blocks;
        std::vector<Entry> read;
        ASSERT_TRUE(archive::ReadDirectory(source, header, blocks, read));
        // One block per entry here, which shows that every kind got a block of its own.
        ASSERT_EQ(which.size(), blocks.size());
        for (const Entry& e : read) {
            const Case* c = nullptr;
            for (const Case& k : cases)
                if (k.item.path == e.path) c = &k;
            ASSERT_TRUE(c);
            SCOPED_TRACE(c->what);
            const archive::Block& b = blocks[e.block];
            EXPECT_EQ(c->method, b.method);
            EXPECT_EQ(c->filter, b.filter);
            // The first props byte is (pb*5 + lp)*9 + lc: code with lc3 lp0 pb2 gives 93, text
            // with lc4 lp0 pb0 gives 4; stored blocks must hold 0.
            EXPECT_EQ(b.method == archive::Method::kLzma ? (c->pb * 5 + c->lp) * 9 + c->lc : 0, b.lzmaProps[0]);
            // A filtered block's file keeps its whole size as code range; an unfiltered one keeps
            // none.
            EXPECT_EQ(c->filter == archive::Filter::kNone ? 0u : e.size, e.codeSize);
        }
        TempDir dest;
        ASSERT_TRUE(ExtractTo(bytes, dest.path()));
        for (std::size_t i : which) EXPECT_EQ(items[i].content, hostfiles::ReadFile(dest / items[i].path)) << items[i].path;
    }
}

TEST(X86Filter, RoundTripInPiecesOfAnySize) {
    const std::string original = CodeLike(100000, 9) + Noise(5000, 10);
    std::string encoded = original;
    // Encodes the whole buffer in one call.
    archive::X86Filter(true).Code(reinterpret_cast<unsigned char*>(&encoded[0]), encoded.size());
    // The filter must change something, or the round trip below proves nothing.
    EXPECT_NE(original, encoded);
    std::mt19937 rng(5);
    std::string decoded, carry;
    archive::X86Filter decoder(false);
    for (std::size_t at = 0; at < encoded.size();) {
        // Pieces of 1 to 700 bytes, never past the end.
        const std::size_t n = std::min<std::size_t>(1 + rng() % 700, encoded.size() - at);
        std::string piece = carry + encoded.substr(at, n);
        at += n;
        // Code returns how many leading bytes are final; the rest is carried and put before the
        // next piece.
        const std::size_t done = decoder.Code(reinterpret_cast<unsigned char*>(&piece[0]), piece.size());
        decoded += piece.substr(0, done);
        carry = piece.substr(done);
    }
    // Bytes still held at the end are appended as they are.
    decoded += carry;
    EXPECT_EQ(original, decoded);
}

TEST(X86Filter, MakesCodeSmaller) {
    const std::string code = CodeLike(400000, 11);
    archive::WriterOptions split, classic, without;
    classic.x86 = archive::X86Mode::kClassic;
    without.x86 = archive::X86Mode::kNone;
    const std::vector<Item> items = {{"a.exe", code, false, 0x20, true}};
    const std::size_t none = Build(items, without).size();
    // Each filter must save at least 5 % over no filter: with an unfiltered size of 100000, below
    // 95000.
    EXPECT_LT(Build(items, classic).size(), none * 95 / 100);
    EXPECT_LT(Build(items, split).size(), none * 95 / 100);
}

// Rewrites one block table entry or the directory of an archive and fixes the CRCs, so that the
// reader gets past them and the check under test is the one that refuses.
std::string WithPaths(const std::vector<std::string>& paths) {
    std::vector<Item> items;
    // One byte of content per path, stored, so only the paths matter.
    for (const auto& p : paths) items.push_back({p, "x"});
    archive::WriterOptions options;
    options.method = archive::Method::kStored;
    return Build(items, options);
}

TEST(ArchiveRefusal, HostileEntryPathsWriteNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {"../escape.txt"},
        {"a/../../escape.txt"},
        {"/etc/escape.txt"},
        {"C:/escape.txt"},
        {"C:escape.txt"},
        {"a\\..\\escape.txt"},
        {"ok.txt", "a//b.txt"},
        {"ok.txt", "OK.TXT"},      // two entries meeting in one file
        {"a", "a/b.txt"},          // a file that is also a folder
        {"con.txt"},
        {"name. "},
        {"x\x01y"},
    };
    for (const auto& paths : cases) {
        // The last path is the one that must be refused.
        SCOPED_TRACE(paths.back());
        TempDir dest;
        ExtractError why = ExtractError::kNone;
        EXPECT_FALSE(ExtractTo(WithPaths(paths), dest.path(), &why));
        // Every case must fail as unsafe, not as damaged.
        EXPECT_EQ(ExtractError::kUnsafePath, why);
        EXPECT_TRUE(IsEmptyFolder(dest.path()));
    }
}

// A sound name that is only too long for this destination is told apart from a hostile one: the
// archive is not damaged, the place it is unpacked to is too deep.
TEST(ArchiveRefusal, PathBeyondTheDestinationsBudgetWritesNothing) {
    TempDir dest;
    ExtractError why = ExtractError::kNone;
    // 200 bytes exceed the 159 that PosixSink reports by default.
    EXPECT_FALSE(ExtractTo(WithPaths({"ok.txt", std::string(200, 'n')}), dest.path(), &why));
    EXPECT_EQ(ExtractError::kPathTooLong, why);
    EXPECT_TRUE(IsEmptyFolder(dest.path()));
}

TEST(ArchiveRefusal, DamagedOrTruncatedArchivesWriteNothing) {
    archive::WriterOptions options;
    // Small enough blocks that the sample needs at least two, so one can be cut inside the second.
    options.blockSize = 150000;
    const std::string good = Build(Sample(), options);
    MemorySource probe(good);
    archive::Header header;
    std::vector<archive::Block> blocks;
    std::vector<Entry> entries;
    ASSERT_TRUE(archive::ReadDirectory(probe, header, blocks, entries));
    ASSERT_GE(blocks.size(), 2u);
    const std::size_t tableAt = static_cast<std::size_t>(header.tableOffset);
    // The directory starts right after the block table.
    const std::size_t directoryAt = tableAt + blocks.size() * archive::kBlockEntrySize;
    auto flip = [&](std::size_t at) {
        std::string s = good;
        // Flipping bit 0x40 always changes the byte.
        s[at] = static_cast<char>(s[at] ^ 0x40);
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
        ExtractError why;
    };
    // Damage caught by the header check is reported as not an archive; damage past the header, as
    // damaged.
    const std::vector<Case> cases = {
        {"empty file", "", ExtractError::kNotAnArchive},
        {"not an archive", std::string(4096, 'Z'), ExtractError::kNotAnArchive},
        {"magic", flip(0), ExtractError::kNotAnArchive},
        {"version", flip(8), ExtractError::kNotAnArchive},
        {"header field", flip(17), ExtractError::kNotAnArchive},
        {"block table", flip(tableAt + 3), ExtractError::kDamaged},
        {"directory", flip(directoryAt + 2), ExtractError::kDamaged},
        {"first block", flip(static_cast<std::size_t>(blocks[0].packedOffset + 100)), ExtractError::kDamaged},
        {"last byte", flip(good.size() - 1), ExtractError::kDamaged},
        {"cut in the header", good.substr(0, 40), ExtractError::kNotAnArchive},
        {"cut in the table", good.substr(0, tableAt + 10), ExtractError::kDamaged},
        {"cut before the table", good.substr(0, tableAt), ExtractError::kDamaged},
        {"cut in a block", good.substr(0, static_cast<std::size_t>(blocks[1].packedOffset + 10)), ExtractError::kDamaged},
        {"one byte short", good.substr(0, good.size() - 1), ExtractError::kDamaged},
        {"trailing bytes", good + "extra", ExtractError::kDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dest;
        ExtractError why = ExtractError::kNone;
        EXPECT_FALSE(ExtractTo(c.bytes, dest.path(), &why));
        EXPECT_EQ(c.why, why);
        EXPECT_TRUE(IsEmptyFolder(dest.path()));
    }
}

TEST(ArchiveRefusal, ContentThatDoesNotMatchItsCrcIsUndone) {
    // A stored archive whose block CRC is recomputed after the content changed: only the file's
    // own CRC can tell, after some files are already written; they must go again.
    std::vector<Item> items = {{"a.txt", "first file"}, {"b/c.txt", "second file"}};
    archive::WriterOptions options;
    options.method = archive::Method::kStored;
    std::string bytes = Build(items, options);
    // Stored, so the content stands in the archive as written.
    const std::size_t at = bytes.rfind("second file");
    ASSERT_NE(std::string::npos, at);
    // Changes only the case of one letter.
    bytes[at] = 'S';
    MemorySource probe(bytes);
    archive::Header header;
    std::vector<archive::Block> blocks;
    std::vector<Entry> entries;
    ASSERT_TRUE(archive::ReadDirectory(probe, header, blocks, entries));
    // Recompute the block CRC and the table CRC, then the header CRC.
    std::string block = bytes.substr(static_cast<std::size_t>(blocks[0].packedOffset), static_cast<std::size_t>(blocks[0].packedSize));
    blocks[0].packedCrc = archive::Crc32(0, block.data(), block.size());
    unsigned char raw[archive::kBlockEntrySize];
    archive::WriteBlockEntry(blocks[0], raw);
    bytes.replace(static_cast<std::size_t>(header.tableOffset), sizeof raw, reinterpret_cast<char*>(raw), sizeof raw);
    // The table CRC covers just this one entry, since the table has one.
    header.tableCrc = archive::Crc32(0, raw, sizeof raw);
    unsigned char head[archive::kHeaderSize];
    archive::WriteHeader(header, head);
    bytes.replace(0, sizeof head, reinterpret_cast<char*>(head), sizeof head);

    TempDir dest;
    ExtractError why = ExtractError::kNone;
    EXPECT_FALSE(ExtractTo(bytes, dest.path(), &why));
    EXPECT_EQ(ExtractError::kDamaged, why);
    // a.txt may already be written when the file CRC fails; it must be gone again.
    EXPECT_TRUE(IsEmptyFolder(dest.path()));
}

TEST(ArchiveRefusal, WriteFailureRemovesWhatThisCallCreated) {
    TempDir dest;
    // A file and a folder present before the call, which it must leave alone.
    hostfiles::WriteFile(dest / "before.txt", "was here");
    std::filesystem::create_directories(dest / "docs");
    PosixSink sink(dest.path());
    // The fourth file opened fails on its first write.
    sink.failWriteAfterFiles = 3;
    ExtractError why = ExtractError::kNone;
    EXPECT_FALSE(ExtractTo(Build(Sample()), dest.path(), &why, &sink));
    EXPECT_EQ(ExtractError::kWriteFailed, why);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dest.path()))
        left.push_back(e.path().lexically_relative(dest.path()).string());
    // Directory iteration order is unspecified, so the list is sorted before comparing.
    std::sort(left.begin(), left.end());
    // docs stays because it existed before; folders made below it and all files written are
    // removed.
    EXPECT_EQ((std::vector<std::string>{"before.txt", "docs"}), left);
}

// Rewrites the block table entry of block b and the directory as change says, then puts every
// CRC right again (block table, directory, header): what a forger could do, so that the check
// under test is the one that refuses.
std::string Forged(std::string bytes, std::size_t b, const std::function<void(archive::Block&)>& changeBlock,
                   const std::function<void(std::vector<Entry>&)>& changeEntries = nullptr) {
    // Parses, lets the callbacks change the parsed block b and entries, then writes table and
    // directory anew; b must be a valid block index.
    MemorySource probe(bytes);
    archive::Header header;
    std::vector<archive::Block> blocks;
    std::vector<Entry> entries;
    EXPECT_TRUE(archive::ReadDirectory(probe, header, blocks, entries));
    if (changeBlock) changeBlock(blocks[b]);
    if (changeEntries) changeEntries(entries);
    std::string table;
    for (const archive::Block& block : blocks) {
        unsigned char raw[archive::kBlockEntrySize];
        archive::WriteBlockEntry(block, raw);
        table.append(reinterpret_cast<char*>(raw), sizeof raw);
    }
    std::string directory;
    for (const Entry& e : entries) archive::AppendDirectoryEntry(e, directory);
    // Stored, so no compressor stands between the test and the bytes.
    header.directoryMethod = archive::Method::kStored;
    std::memset(header.directoryProps, 0, sizeof header.directoryProps);
    header.directoryPackedSize = header.directoryUnpackedSize = static_cast<std::uint32_t>(directory.size());
    header.directoryCrc = archive::Crc32(0, directory.data(), directory.size());
    header.tableCrc = archive::Crc32(0, table.data(), table.size());
    // Everything from the table on is dropped and rebuilt; the blocks before it stay untouched.
    bytes.resize(static_cast<std::size_t>(header.tableOffset));
    bytes += table + directory;
    unsigned char head[archive::kHeaderSize];
    archive::WriteHeader(header, head);
    bytes.replace(0, sizeof head, reinterpret_cast<char*>(head), sizeof head);
    return bytes;
}

// Raw bytes of a block table entry changed where WriteBlockEntry cannot put them.
std::string WithTableByte(std::string bytes, std::size_t b, std::size_t at, unsigned char value) {
    // Pokes one raw byte at offset at within entry b, then repairs the table CRC over the whole
    // table and rewrites the header.
    MemorySource probe(bytes);
    archive::Header header;
    std::vector<archive::Block> blocks;
    std::vector<Entry> entries;
    EXPECT_TRUE(archive::ReadDirectory(probe, header, blocks, entries));
    const std::size_t tableAt = static_cast<std::size_t>(header.tableOffset);
    bytes[tableAt + b * archive::kBlockEntrySize + at] = static_cast<char>(value);
    header.tableCrc = archive::Crc32(0, bytes.data() + tableAt, blocks.size() * archive::kBlockEntrySize);
    unsigned char head[archive::kHeaderSize];
    archive::WriteHeader(header, head);
    bytes.replace(0, sizeof head, reinterpret_cast<char*>(head), sizeof head);
    return bytes;
}

// What each block records for itself (method, filter, LZMA settings, side streams) and each entry
// (its code range) is checked before anything is written.
TEST(ArchiveRefusal, ForgedBlockSettingsAndCodeRangesWriteNothing) {
    const std::vector<Item> items = {
        {"bin/app.exe", CodeLike(200000, 4), false, 0x20, true},
        {"docs/notes.txt", Noise(50000, 5)},
    };
    const std::string good = Build(items);
    MemorySource probe(good);
    archive::Header header;
    std::vector<archive::Block> blocks;
    std::vector<Entry> entries;
    ASSERT_TRUE(archive::ReadDirectory(probe, header, blocks, entries));
    std::size_t code = 0, text = 0;  // the split block and the other one
    // Each block's index goes to code when it is split-filtered, otherwise to text; the assertions
    // then confirm both kinds were found.
    for (std::size_t b = 0; b < blocks.size(); ++b) (blocks[b].filter == archive::Filter::kX86Split ? code : text) = b;
    ASSERT_EQ(archive::Filter::kX86Split, blocks[code].filter);
    ASSERT_EQ(archive::Filter::kNone, blocks[text].filter);
    // The split block has side streams with packed bytes, which several cases below change.
    ASSERT_NE(0u, blocks[code].side[0].packedSize);
    {
        // A forged copy with nothing changed must still extract intact, so any failure below comes
        // from the change alone.
        TempDir control;  // the forger alone spoils nothing
        ASSERT_TRUE(ExtractTo(Forged(good, code, nullptr), control.path()));
        ExpectSameTree(items, control.path());
    }

    // Falls back to the first entry when no entry has the path.
    auto entryOf = [](std::vector<Entry>& list, const std::string& path) -> Entry& {
        for (Entry& e : list)
            if (e.path == path) return e;
        return list.front();
    };
    struct Case {
        const char* what;
        std::string bytes;
        ExtractError why;
    };
    const std::vector<Case> cases = {
        {"unknown method", WithTableByte(good, text, 24, 3), ExtractError::kDamaged},
        {"unknown filter", WithTableByte(good, text, 25, 4), ExtractError::kDamaged},
        {"padding byte", WithTableByte(good, text, 31, 1), ExtractError::kDamaged},
        {"padding after the CRC", WithTableByte(good, text, 37, 1), ExtractError::kDamaged},
        {"side stream sizes on an unsplit block", WithTableByte(good, text, 40, 1), ExtractError::kDamaged},
        {"lc/lp/pb out of range", Forged(good, text, [](archive::Block& b) { b.lzmaProps[0] = 225; }), ExtractError::kDamaged},
        {"other lc/lp/pb than encoded", Forged(good, text, [](archive::Block& b) { b.lzmaProps[0] = 0; }),
         ExtractError::kDamaged},
        {"dictionary beyond the reader's limit",
         Forged(good, text, [](archive::Block& b) { archive::MakeLzmaProps(b.lzmaProps[0], 1u << 30, b.lzmaProps); }),
         ExtractError::kLimits},
        {"LZMA settings on a stored block", Forged(good, text, [](archive::Block& b) {
             // The LZMA settings stay in place on a block now said to be stored.
             b.method = archive::Method::kStored;
         }), ExtractError::kDamaged},
        {"deflate said of an LZMA block", Forged(good, text, [](archive::Block& b) {
             b.method = archive::Method::kDeflate;
             // Cleared settings so that only the method disagrees with what the block holds.
             std::memset(b.lzmaProps, 0, sizeof b.lzmaProps);
         }), ExtractError::kDamaged},
        {"split code without its filter", Forged(good, code, [](archive::Block& b) {
             b.filter = archive::Filter::kNone;
             // Side streams are cleared too, so only the content still shows the split encoding.
             for (auto& side : b.side) side = archive::SideStream();
         }), ExtractError::kDamaged},
        {"classic filter said of split code", Forged(good, code, [](archive::Block& b) {
             b.filter = archive::Filter::kX86;
             // Same as above for the classic filter.
             for (auto& side : b.side) side = archive::SideStream();
         }), ExtractError::kDamaged},
        {"side stream with packed bytes and nothing in it",
         Forged(good, code, [](archive::Block& b) { b.side[archive::kSideStreams - 1].unpackedSize = 0; }),
         ExtractError::kDamaged},
        {"64-bit code said of 32-bit code", Forged(good, code, [](archive::Block& b) {
             // Side streams are kept; only the filter changes.
             b.filter = archive::Filter::kX64Split;
         }), ExtractError::kDamaged},
        {"side streams larger than the block", Forged(good, code, [](archive::Block& b) {
             // One side stream claims all the block's packed bytes, leaving none for the others.
             b.side[0].packedSize = static_cast<std::uint32_t>(b.packedSize);
         }), ExtractError::kDamaged},
        {"side streams holding more than the block", Forged(good, code, [](archive::Block& b) {
             // One side stream claims as many bytes as the whole block unpacks to.
             b.side[0].unpackedSize = static_cast<std::uint32_t>(b.unpackedSize);
         }), ExtractError::kDamaged},
        {"calls and jumps swapped", Forged(good, code, [](archive::Block& b) { std::swap(b.side[0], b.side[1]); }),
         ExtractError::kDamaged},
        {"code range past the file's end", Forged(good, code, nullptr, [&](std::vector<Entry>& list) {
             // With the size unchanged, an offset of 1 ends the range one byte past the file's
             // end.
             entryOf(list, "bin/app.exe").codeOffset = 1;
         }), ExtractError::kDamaged},
        {"code range wrapping around", Forged(good, code, nullptr, [&](std::vector<Entry>& list) {
             Entry& e = entryOf(list, "bin/app.exe");
             // Offset plus size wraps past 2^64 to 4.
             e.codeOffset = ~0ull - 5;
             e.codeSize = 10;
         }), ExtractError::kDamaged},
        {"code range in an unfiltered block", Forged(good, code, nullptr, [&](std::vector<Entry>& list) {
             // A code range on a file of the unfiltered block.
             entryOf(list, "docs/notes.txt").codeSize = 10;
         }), ExtractError::kDamaged},
        {"code range moved", Forged(good, code, nullptr, [&](std::vector<Entry>& list) {
             Entry& e = entryOf(list, "bin/app.exe");
             e.codeOffset = 100;
             // The range still ends at the file's end, yet starts 100 bytes later than what was
             // encoded.
             e.codeSize -= 100;
         }), ExtractError::kDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dest;
        ExtractError why = ExtractError::kNone;
        EXPECT_FALSE(ExtractTo(c.bytes, dest.path(), &why));
        EXPECT_EQ(c.why, why);
        EXPECT_TRUE(IsEmptyFolder(dest.path()));
    }
    // Header fields of the directory: checked with the header itself.
    for (const auto& field : std::vector<std::pair<const char*, std::pair<std::size_t, unsigned char>>>{
             {"directory method", {10, 3}}, {"directory lc/lp/pb", {11, 230}}, {"header padding", {57, 1}}}) {
        // Offsets and values are raw header bytes; each case changes one and puts the header CRC
        // right.
        SCOPED_TRACE(field.first);
        std::string bytes = good;
        bytes[field.second.first] = static_cast<char>(field.second.second);
        unsigned char head[archive::kHeaderSize];
        std::memcpy(head, bytes.data(), sizeof head);
        const std::uint32_t crc = archive::Crc32(0, head, 60);
        // The header CRC sits little-endian in bytes 60 to 63 and covers the first 60 bytes.
        for (int i = 0; i < 4; ++i) bytes[60 + i] = static_cast<char>(crc >> (8 * i));
        TempDir dest;
        ExtractError why = ExtractError::kNone;
        EXPECT_FALSE(ExtractTo(bytes, dest.path(), &why));
        // Header faults count as not an archive, like the header cases before.
        EXPECT_EQ(ExtractError::kNotAnArchive, why);
    }
}

// Random damage anywhere: the reader must never crash, and must either refuse (leaving nothing)
// or, when the damage hit nothing that matters, restore the exact tree.
TEST(ArchiveFuzz, RandomDamageIsRefusedCleanly) {
    std::vector<Item> items = {{"a.txt", Noise(3000, 1)}, {"d/b.exe", CodeLike(5000, 2), false, 0x20, true}, {"d/e", "", true}};
    for (archive::Method method : {archive::Method::kLzma, archive::Method::kDeflate, archive::Method::kStored}) {
        archive::WriterOptions options;
        options.method = method;
        const std::string good = Build(items, options);
        // A fixed seed per method makes the damage the same on every run.
        std::mt19937 rng(static_cast<unsigned>(method) + 77);
        for (int round = 0; round < 300; ++round) {
            std::string bad = good;
            const int changes = 1 + rng() % 3;
            // A byte can be set to its own value, so some rounds leave the archive intact; the
            // success branch allows for that.
            for (int k = 0; k < changes; ++k) bad[rng() % bad.size()] = static_cast<char>(rng());
            // One round in five also cuts the archive to a random shorter length, possibly to
            // nothing.
            if (rng() % 5 == 0) bad.resize(rng() % bad.size());
            TempDir dest;
            if (ExtractTo(bad, dest.path())) {
                ExpectSameTree(items, dest.path());
            } else {
                EXPECT_TRUE(IsEmptyFolder(dest.path()));
            }
        }
    }
}

}  // namespace
