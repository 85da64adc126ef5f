// The packer's check of the archive it built: passes what the writer makes, and names what fails
// when the archive does not unpack, also when the container holds together around wrong content.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "format/archive_format.h"
#include "format/archive_writer.h"
#include "packer/archive_check.h"
#include "packer/packer.h"

namespace {

// One archive entry to build: a folder entry carries no content, and an executable one is written
// as x86 code whose whole length is its code range.
struct Item {
    std::string path;
    std::string content;
    bool folder = false;
    bool executable = false;
};

// x86-like bytes: many E8 calls among other opcodes, so the branch-call filter has work to do.
std::string CodeLike(std::size_t size, unsigned start) {
    // Seeded, so every run gives the same bytes; about one step in four emits an E8 byte and a
    // four-byte little-endian displacement, the other steps one filler byte from a ten-byte table.
    std::mt19937 rng(start);
    std::string s;
    while (s.size() < size) {
        if (rng() % 4 == 0) {
            // Subtracting the current length makes position plus displacement fall on one of 4096
            // multiples of 16, shifted by the same five bytes to the call's end, so the raw
            // displacements all differ while the targets repeat.
            const std::uint32_t rel = static_cast<std::uint32_t>(rng() % 4096) * 16 - static_cast<std::uint32_t>(s.size());
            s += static_cast<char>(0xE8);
            for (int i = 0; i < 4; ++i) s += static_cast<char>(rel >> (8 * i));
        } else {
            s += static_cast<char>("\x55\x8B\xEC\x83\xEC\x10\x89\x45\xFC\xC3"[rng() % 10]);
        }
    }
    // A call written near the end can overshoot by up to four bytes; the string is cut back to
    // exactly size.
    s.resize(size);
    return s;
}

// Writes the items in order, so entry i and items[i] share an index, which the content callback
// relies on; a failed write is recorded as a test failure and whatever bytes then holds is
// returned.
std::string Build(const std::vector<Item>& items, archive::Method method, std::uint64_t blockSize = 0) {
    std::vector<archive::WriterEntry> entries;
    for (const Item& item : items) {
        archive::WriterEntry w;
        w.entry.path = item.path;
        w.entry.attributes = item.folder ? archive::kAttrDirectory : 0x20;
        w.entry.size = item.content.size();
        if (item.executable) {
            w.kind = archive::ContentKind::kX86Code;
            // The whole file counts as code.
            w.entry.codeSize = w.entry.size;
        }
        entries.push_back(w);
    }
    archive::WriterOptions options;
    options.method = method;
    options.blockSize = blockSize;
    options.dictionarySize = 1 << 20;
    const archive::ContentFn content = [&items](std::size_t index, std::string& data, std::string&) {
        data = items[index].content;
        return true;
    };
    std::string bytes, error;
    EXPECT_TRUE(archive::WriteArchive(entries, content, options, bytes, error)) << error;
    return bytes;
}

// Built once and shared by every case: a folder, two code files, a text file and an empty file,
// 280003 content bytes in all.
const std::vector<Item>& Product() {
    static const std::vector<Item> items = {
        {"app", "", true},
        {"app/main.exe", CodeLike(150000, 1), false, true},
        {"app/core.dll", CodeLike(90000, 2), false, true},
        {"docs/readme.txt", std::string(40000, 'r') + "end"},
        {"docs/empty.txt", ""},
    };
    return items;
}

std::uint64_t ProductBytes() {
    std::uint64_t n = 0;
    for (const Item& item : Product()) n += item.content.size();
    return n;
}

TEST(ArchiveCheck, PassesWhatTheWriterMakesOnEveryPath) {
    struct Case {
        const char* what;
        archive::Method method;
        std::uint64_t blockSize;
        int threads;
    };
    const Case cases[] = {
        {"lzma, one block a kind", archive::Method::kLzma, 0, 2},
        {"lzma, many blocks on more threads than blocks", archive::Method::kLzma, 30000, 8},
        {"deflate, many blocks", archive::Method::kDeflate, 30000, 2},
        {"stored, one thread", archive::Method::kStored, 30000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = Build(Product(), c.method, c.blockSize);
        // Every (done, total) pair the progress callback receives, in the order received.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
        packer::ArchiveCheck check;
        std::string error;
        ASSERT_TRUE(packer::VerifyArchive(bytes, c.threads, [&](std::uint64_t d, std::uint64_t t) { calls.emplace_back(d, t); },
                                          check, error))
            << error;
        EXPECT_EQ(4u, check.files);  // the folder is not a file; the empty file is
        EXPECT_EQ(ProductBytes(), check.bytes);
        ASSERT_GE(calls.size(), 2u);
        // Progress must start at nothing done out of all 280003 bytes and end at the whole.
        EXPECT_EQ(std::make_pair(std::uint64_t{0}, ProductBytes()), calls.front());
        EXPECT_EQ(std::make_pair(ProductBytes(), ProductBytes()), calls.back());
        // done rises strictly, so no report repeats or goes back.
        for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_LT(calls[i - 1].first, calls[i].first);
    }
}

// Changes one byte of a stored archive's first block and repairs the block, table and header
// CRCs: what a faulty filter or encoder leaves, a container that holds together around content
// that is wrong.
std::string AlterContentKeepingCrcs(std::string a) {
    // Works in place on the copy taken by value; the archive must be non-empty and stored, so the
    // last packed byte of the first block is a content byte.
    auto* p = reinterpret_cast<unsigned char*>(&a[0]);
    archive::Header header;
    archive::Block block;
    EXPECT_TRUE(archive::ParseHeader(p, header));
    EXPECT_TRUE(archive::ParseBlockEntry(p + header.tableOffset, block));
    // Flipping bit 0x20 changes the file's last character; the order that follows matters: block
    // CRC, then the table entry holding it, then the table CRC over all blockCount entries, then
    // the header holding that CRC.
    p[block.packedOffset + block.packedSize - 1] ^= 0x20;
    block.packedCrc = archive::Crc32(0, p + block.packedOffset, static_cast<std::size_t>(block.packedSize));
    archive::WriteBlockEntry(block, p + header.tableOffset);
    header.tableCrc = archive::Crc32(0, p + header.tableOffset, header.blockCount * archive::kBlockEntrySize);
    archive::WriteHeader(header, p);
    return a;
}

TEST(ArchiveCheck, NamesWhatFails) {
    // One block of one file, so a changed byte has one place to land.
    const std::vector<Item> one = {{"docs", "", true}, {"docs/readme.txt", "the text of the file"}};
    const std::string good = Build(one, archive::Method::kStored);
    // One byte over the staging limit: the writer accepts the name, the check must refuse it.
    const std::string tooLong(packer::kMaxStagedPathBytes + 1, 'p');
    struct Case {
        const char* what;
        std::string archive;
        const char* error;
    };
    const Case cases[] = {
        {"content wrong under intact CRCs", AlterContentKeepingCrcs(good), "damaged: CRC mismatch in \"docs/readme.txt\""},
        {"a packed byte changed", good.substr(0, good.size() - 1) + static_cast<char>(good.back() ^ 1),
         "damaged"},
        {"cut short", good.substr(0, good.size() - 1), "damaged"},
        {"no archive at all", std::string(100, 'x'), "not an archive"},
        {"a path too long for the staging folder", Build({{tooLong, "x"}}, archive::Method::kStored),
         "path too long: \"ppp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        packer::ArchiveCheck check;
        std::string error;
        EXPECT_FALSE(packer::VerifyArchive(c.archive, 2, nullptr, check, error));
        // find returning 0 means the message begins with the expected text; what follows, such as
        // the rest of the path, may vary.
        EXPECT_EQ(0u, error.find(c.error)) << error;
    }
    packer::ArchiveCheck check;
    std::string error;
    // The unchanged archive passes, so each failure above comes from its own change.
    EXPECT_TRUE(packer::VerifyArchive(good, 2, nullptr, check, error)) << error;
}

}  // namespace
