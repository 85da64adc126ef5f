// The archive format end to end on the host: writer, reader and the POSIX sink. Round trips of
// every method and filter, and the table of damaged, truncated and hostile archives that must be
// refused with nothing left in the destination.
#include <gtest/gtest.h>

#include <filesystem>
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

struct Item {
    std::string path;
    std::string content;
    bool folder = false;
    std::uint32_t attributes = 0x20;
    bool executable = false;
};

std::string Build(const std::vector<Item>& items, archive::WriterOptions options = {}) {
    std::vector<archive::WriterEntry> entries;
    std::uint64_t t = 130000000000000000ULL;
    for (const Item& item : items) {
        archive::WriterEntry w;
        w.entry.path = item.path;
        w.entry.attributes = item.folder ? archive::kAttrDirectory : item.attributes;
        w.entry.size = item.content.size();
        w.entry.creation = t++;
        w.entry.lastAccess = t++;
        w.entry.lastWrite = t++;
        w.executable = item.executable;
        entries.push_back(w);
    }
    std::string out, error;
    const archive::ContentFn content = [&](std::size_t i, std::string& data, std::string&) {
        data = items[i].content;
        return true;
    };
    EXPECT_TRUE(archive::WriteArchive(entries, content, options, out, error)) << error;
    return out;
}

// Pseudo-random bytes with some repetition, from a fixed start value.
std::string Noise(std::size_t size, unsigned start) {
    std::mt19937 rng(start);
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(rng() % 7 == 0 ? rng() : 'a' + i % 13);
    return s;
}

// Something shaped like x86 code: calls and jumps to a few targets among other bytes.
std::string CodeLike(std::size_t size, unsigned start) {
    std::mt19937 rng(start);
    std::string s;
    while (s.size() < size) {
        if (rng() % 4 == 0) {
            const std::int32_t rel = static_cast<std::int32_t>(rng() % 4096) * 16 - static_cast<std::int32_t>(s.size());
            s += static_cast<char>(0xE8);
            for (int i = 0; i < 4; ++i) s += static_cast<char>(static_cast<std::uint32_t>(rel) >> (8 * i));
        } else {
            s += static_cast<char>("\x55\x8B\xEC\x83\xEC\x10\x89\x45\xFC\xC3"[rng() % 10]);
        }
    }
    s.resize(size);
    return s;
}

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
    struct Case {
        archive::Method method;
        bool filter;
        std::uint64_t blockSize;
    } cases[] = {
        {archive::Method::kLzma, true, 0},       {archive::Method::kLzma, false, 0},
        {archive::Method::kLzma, true, 50000},   {archive::Method::kDeflate, true, 0},
        {archive::Method::kDeflate, false, 70000}, {archive::Method::kStored, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.method) * 10 + c.filter);
        archive::WriterOptions options;
        options.method = c.method;
        options.x86Filter = c.filter;
        options.blockSize = c.blockSize;
        const std::string bytes = Build(Sample(), options);
        TempDir dest;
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
    EXPECT_EQ(expected, st.st_mtim.tv_sec);
    ASSERT_EQ(0, stat((dest.path() + "/locked.txt").c_str(), &st));
    EXPECT_EQ(0, st.st_mode & 0222);  // read-only kept
    ASSERT_EQ(0, stat((dest.path() + "/docs/empty folder").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(ArchiveRoundTrip, ManyBlocksDecodeInParallel) {
    std::vector<Item> items;
    for (int i = 0; i < 40; ++i) items.push_back({"f/" + std::to_string(i) + ".bin", Noise(20000 + i * 997, i)});
    archive::WriterOptions options;
    options.blockSize = 60000;
    const std::string bytes = Build(items, options);
    std::vector<archive::Block> blocks;
    std::vector<Entry> entries;
    archive::Header header;
    MemorySource source(bytes);
    ASSERT_TRUE(archive::ReadDirectory(source, header, blocks, entries));
    EXPECT_GT(blocks.size(), 10u);
    TempDir dest;
    ASSERT_TRUE(ExtractTo(bytes, dest.path()));
    ExpectSameTree(items, dest.path());
}

TEST(ArchiveRoundTrip, EmptyArchiveSucceedsAndWritesNothing) {
    const std::string bytes = Build({});
    TempDir dest;
    EXPECT_TRUE(ExtractTo(bytes, dest.path()));
    EXPECT_TRUE(IsEmptyFolder(dest.path()));
}

TEST(ArchiveRoundTrip, IdenticalInputGivesIdenticalArchive) {
    archive::WriterOptions options;
    options.blockSize = 100000;
    EXPECT_EQ(Build(Sample(), options), Build(Sample(), options));
}

TEST(X86Filter, RoundTripInPiecesOfAnySize) {
    const std::string original = CodeLike(100000, 9) + Noise(5000, 10);
    std::string encoded = original;
    archive::X86Filter(true).Code(reinterpret_cast<unsigned char*>(&encoded[0]), encoded.size());
    EXPECT_NE(original, encoded);
    std::mt19937 rng(5);
    std::string decoded, carry;
    archive::X86Filter decoder(false);
    for (std::size_t at = 0; at < encoded.size();) {
        const std::size_t n = std::min<std::size_t>(1 + rng() % 700, encoded.size() - at);
        std::string piece = carry + encoded.substr(at, n);
        at += n;
        const std::size_t done = decoder.Code(reinterpret_cast<unsigned char*>(&piece[0]), piece.size());
        decoded += piece.substr(0, done);
        carry = piece.substr(done);
    }
    decoded += carry;
    EXPECT_EQ(original, decoded);
}

TEST(X86Filter, MakesCodeSmaller) {
    const std::string code = CodeLike(400000, 11);
    archive::WriterOptions with, without;
    without.x86Filter = false;
    const std::vector<Item> items = {{"a.exe", code, false, 0x20, true}};
    EXPECT_LT(Build(items, with).size(), Build(items, without).size() * 95 / 100);
}

// Rewrites one block table entry or the directory of an archive and fixes the CRCs, so that the
// reader gets past them and the check under test is the one that refuses.
std::string WithPaths(const std::vector<std::string>& paths) {
    std::vector<Item> items;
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
        SCOPED_TRACE(paths.back());
        TempDir dest;
        ExtractError why = ExtractError::kNone;
        EXPECT_FALSE(ExtractTo(WithPaths(paths), dest.path(), &why));
        EXPECT_EQ(ExtractError::kUnsafePath, why);
        EXPECT_TRUE(IsEmptyFolder(dest.path()));
    }
}

// A sound name that is only too long for this destination is told apart from a hostile one: the
// archive is not damaged, the place it is unpacked to is too deep.
TEST(ArchiveRefusal, PathBeyondTheDestinationsBudgetWritesNothing) {
    TempDir dest;
    ExtractError why = ExtractError::kNone;
    EXPECT_FALSE(ExtractTo(WithPaths({"ok.txt", std::string(200, 'n')}), dest.path(), &why));
    EXPECT_EQ(ExtractError::kPathTooLong, why);
    EXPECT_TRUE(IsEmptyFolder(dest.path()));
}

TEST(ArchiveRefusal, DamagedOrTruncatedArchivesWriteNothing) {
    archive::WriterOptions options;
    options.blockSize = 150000;
    const std::string good = Build(Sample(), options);
    MemorySource probe(good);
    archive::Header header;
    std::vector<archive::Block> blocks;
    std::vector<Entry> entries;
    ASSERT_TRUE(archive::ReadDirectory(probe, header, blocks, entries));
    ASSERT_GE(blocks.size(), 2u);
    const std::size_t directoryAt = archive::kHeaderSize + blocks.size() * archive::kBlockEntrySize;
    auto flip = [&](std::size_t at) {
        std::string s = good;
        s[at] = static_cast<char>(s[at] ^ 0x40);
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
        ExtractError why;
    };
    const std::vector<Case> cases = {
        {"empty file", "", ExtractError::kNotAnArchive},
        {"not an archive", std::string(4096, 'Z'), ExtractError::kNotAnArchive},
        {"magic", flip(0), ExtractError::kNotAnArchive},
        {"version", flip(8), ExtractError::kNotAnArchive},
        {"header field", flip(17), ExtractError::kNotAnArchive},
        {"block table", flip(archive::kHeaderSize + 3), ExtractError::kDamaged},
        {"directory", flip(directoryAt + 2), ExtractError::kDamaged},
        {"first block", flip(static_cast<std::size_t>(blocks[0].packedOffset + 100)), ExtractError::kDamaged},
        {"last byte", flip(good.size() - 1), ExtractError::kDamaged},
        {"cut in the header", good.substr(0, 40), ExtractError::kNotAnArchive},
        {"cut in the table", good.substr(0, archive::kHeaderSize + 10), ExtractError::kDamaged},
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
    const std::size_t at = bytes.rfind("second file");
    ASSERT_NE(std::string::npos, at);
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
    bytes.replace(archive::kHeaderSize, sizeof raw, reinterpret_cast<char*>(raw), sizeof raw);
    header.tableCrc = archive::Crc32(0, raw, sizeof raw);
    unsigned char head[archive::kHeaderSize];
    archive::WriteHeader(header, head);
    bytes.replace(0, sizeof head, reinterpret_cast<char*>(head), sizeof head);

    TempDir dest;
    ExtractError why = ExtractError::kNone;
    EXPECT_FALSE(ExtractTo(bytes, dest.path(), &why));
    EXPECT_EQ(ExtractError::kDamaged, why);
    EXPECT_TRUE(IsEmptyFolder(dest.path()));
}

TEST(ArchiveRefusal, WriteFailureRemovesWhatThisCallCreated) {
    TempDir dest;
    hostfiles::WriteFile(dest / "before.txt", "was here");
    std::filesystem::create_directories(dest / "docs");
    PosixSink sink(dest.path());
    sink.failWriteAfterFiles = 3;
    ExtractError why = ExtractError::kNone;
    EXPECT_FALSE(ExtractTo(Build(Sample()), dest.path(), &why, &sink));
    EXPECT_EQ(ExtractError::kWriteFailed, why);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dest.path()))
        left.push_back(e.path().lexically_relative(dest.path()).string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ((std::vector<std::string>{"before.txt", "docs"}), left);
}

TEST(ArchiveRefusal, OversizedDictionaryIsRefusedBeforeAllocating) {
    std::string bytes = Build(Sample());
    MemorySource probe(bytes);
    archive::Header header;
    std::vector<archive::Block> blocks;
    std::vector<Entry> entries;
    ASSERT_TRUE(archive::ReadDirectory(probe, header, blocks, entries));
    header.lzmaProps[4] = 0x40;  // 1 GiB
    unsigned char head[archive::kHeaderSize];
    archive::WriteHeader(header, head);
    bytes.replace(0, sizeof head, reinterpret_cast<char*>(head), sizeof head);
    TempDir dest;
    ExtractError why = ExtractError::kNone;
    EXPECT_FALSE(ExtractTo(bytes, dest.path(), &why));
    EXPECT_EQ(ExtractError::kLimits, why);
}

// Random damage anywhere: the reader must never crash, and must either refuse (leaving nothing)
// or, when the damage hit nothing that matters, restore the exact tree.
TEST(ArchiveFuzz, RandomDamageIsRefusedCleanly) {
    std::vector<Item> items = {{"a.txt", Noise(3000, 1)}, {"d/b.exe", CodeLike(5000, 2), false, 0x20, true}, {"d/e", "", true}};
    for (archive::Method method : {archive::Method::kLzma, archive::Method::kDeflate, archive::Method::kStored}) {
        archive::WriterOptions options;
        options.method = method;
        const std::string good = Build(items, options);
        std::mt19937 rng(static_cast<unsigned>(method) + 77);
        for (int round = 0; round < 300; ++round) {
            std::string bad = good;
            const int changes = 1 + rng() % 3;
            for (int k = 0; k < changes; ++k) bad[rng() % bad.size()] = static_cast<char>(rng());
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
