// How the packer tells the kinds of product files apart. Where the code of real programs lies is
// checked against binutils, which reads PE and ELF headers independently of us: objdump's section
// table for the 32-bit Windows DLLs of wine32, readelf's program headers for the system's x86-64
// libraries. The rest is a table of small made-up heads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host_files.h"
#include "packer/content_kind.h"

namespace {

namespace fs = std::filesystem;
using archive::ContentKind;

// Runs a shell command and returns everything it wrote to standard output; standard error is not
// captured, and a failed popen gives an empty string, which the parsers below read as a file with
// no code.
std::string Run(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        // pclose waits for the command to finish, and its exit status is ignored, so only the
        // parsed text decides what the test expects.
        pclose(p);
    }
    return out;
}

// Picks up to `count` regular, non-symlink files whose name contains `nameHas`, sorted by path. A
// missing folder only sets `ec` and yields an empty list, which the callers' ASSERT_GE then
// reports.
std::vector<std::string> FilesIn(const std::string& folder, const std::string& nameHas, std::size_t count) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file(ec) && !e.is_symlink(ec) && name.find(nameHas) != std::string::npos) names.push_back(e.path());
    }
    std::sort(names.begin(), names.end());
    // Spread over the whole list rather than the first few names.
    std::vector<std::string> picked;
    // The step is names.size() / count, at least 1. With 100 names and count 40 the step is 2,
    // giving indices 0, 2, …, 78; with 30 names the step is max(1, 0) = 1 and all 30 are taken.
    for (std::size_t i = 0; i < names.size() && picked.size() < count; i += std::max<std::size_t>(1, names.size() / count))
        picked.push_back(names[i]);
    return picked;
}

// Hands Classify only the first kClassifyHeadBytes of the file together with the full file size;
// substr clamps when the file is shorter than that head.
packer::ContentClass ClassifyFile(const std::string& path) {
    const std::string data = hostfiles::ReadFile(path);
    return packer::Classify(data.substr(0, packer::kClassifyHeadBytes), data.size());
}

// The smallest span covering every piece added, so gaps between code pieces count in. The initial
// start ~0 and end 0 make an empty range, which callers detect with start >= end.
struct Range {
    std::uint64_t start = ~0ull;
    std::uint64_t end = 0;
    void Add(std::uint64_t offset, std::uint64_t size) {
        // Zero-size pieces are ignored so that an empty section cannot pull start down.
        if (size == 0) return;
        start = std::min(start, offset);
        end = std::max(end, offset + size);
    }
};

// objdump -h: "  0 .text  00086010  7b001000  7b001000  00001000  2**2", flags on the next line.
Range ObjdumpCode(const std::string& path) {
    // The path is wrapped in single quotes so that spaces in it reach objdump unsplit.
    std::istringstream lines(Run("i686-w64-mingw32-objdump -h '" + path + "'"));
    Range r;
    std::string line, flags;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string index, name, size, vma, lma, offset;
        // Heading lines such as "Sections:" or "Idx Name …" fail either the six-field read or the
        // all-digits index check. For the sample line above, offset 0x1000 and size 0x86010 give
        // the range [0x1000, 0x87010).
        if (!(fields >> index >> name >> size >> vma >> lma >> offset) || index.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Each section line is followed by its flags line; reading it here also keeps it from
        // being parsed as a section.
        std::getline(lines, flags);
        if (flags.find("CODE") != std::string::npos) r.Add(std::stoull(offset, nullptr, 16), std::stoull(size, nullptr, 16));
    }
    return r;
}

// readelf -lW: "  LOAD  0x003000 0x...3000 0x...3000 0x01204d 0x01204d R E 0x1000".
Range ReadelfCode(const std::string& path) {
    // -W keeps each program header on one line, so the fields and flags can be read from a single
    // line.
    std::istringstream lines(Run("readelf -lW '" + path + "'"));
    Range r;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string type, offset, vaddr, paddr, filesz, memsz;
        if (!(fields >> type >> offset >> vaddr >> paddr >> filesz >> memsz) || type != "LOAD") continue;
        // The flags are the text after memsz. In readelf's lower-case hex, as in the sample line,
        // an upper-case E can only be the execute flag.
        const std::string flags = line.substr(line.find(memsz) + memsz.size());
        // Uses filesz rather than memsz, because only bytes present in the file can be found by
        // the classifier.
        if (flags.find('E') != std::string::npos) r.Add(std::stoull(offset, nullptr, 16), std::stoull(filesz, nullptr, 16));
    }
    return r;
}

TEST(ContentKind, CodeOfRealWindowsProgramsLiesWhereObjdumpSays) {
    const std::vector<std::string> files = FilesIn("/usr/lib/i386-linux-gnu/wine/i386-windows", ".dll", 40);
    // Requiring at least 20 files keeps a nearly empty install from passing with nothing checked.
    ASSERT_GE(files.size(), 20u);
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const Range expected = ObjdumpCode(path);
        const packer::ContentClass c = ClassifyFile(path);
        // No CODE section means objdump found no code, and then the classifier must not claim x86
        // code either.
        if (expected.start >= expected.end) {  // a resource-only library
            EXPECT_NE(ContentKind::kX86Code, c.kind);
            continue;
        }
        EXPECT_EQ(ContentKind::kX86Code, c.kind);
        EXPECT_EQ(0, c.group);
        EXPECT_EQ(expected.start, c.codeOffset);
        EXPECT_EQ(expected.end - expected.start, c.codeSize);
    }
}

TEST(ContentKind, CodeOfRealLinuxLibrariesLiesWhereReadelfSays) {
    const std::vector<std::string> files = FilesIn("/usr/lib/x86_64-linux-gnu", ".so", 40);
    ASSERT_GE(files.size(), 20u);
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const Range expected = ReadelfCode(path);
        // Skipped before classifying, so files that are not ELF never reach the expectations
        // below.
        if (expected.start >= expected.end) continue;  // a linker script named .so, or no code
        const packer::ContentClass c = ClassifyFile(path);
        EXPECT_EQ(ContentKind::kX64Code, c.kind);
        EXPECT_EQ(1, c.group);
        EXPECT_EQ(expected.start, c.codeOffset);
        EXPECT_EQ(expected.end - expected.start, c.codeSize);
    }
}

// A PE head: "MZ", the PE header at 0x80 with machine and one section of the given flags.
std::string PeHead(std::uint16_t machine, std::uint32_t characteristics, std::uint32_t rawOffset, std::uint32_t rawSize,
                   std::uint32_t virtualSize = 0) {
    // Little-endian fields in a 0x200-byte zero buffer. The offset at 0x3C points to 0x80, the
    // machine type is at 0x84, the section count at 0x86 and the optional-header size at 0x94. The
    // single section header therefore starts at 0x80 + 24 + 0xE0 = 0x1B8 and ends at 0x1E0.
    std::string h(0x200, '\0');
    auto put = [&h](std::size_t at, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) h[at + i] = static_cast<char>(v >> (8 * i));
    };
    h[0] = 'M';
    h[1] = 'Z';
    put(0x3C, 0x80, 4);
    h.replace(0x80, 4, std::string("PE\0\0", 4));
    put(0x84, machine, 2);
    put(0x86, 1, 2);      // one section
    put(0x94, 0xE0, 2);   // optional header size
    const std::size_t section = 0x80 + 24 + 0xE0;
    put(section + 8, virtualSize, 4);
    put(section + 16, rawSize, 4);
    put(section + 20, rawOffset, 4);
    put(section + 36, characteristics, 4);
    return h;
}

TEST(ContentKind, HeadsTellTheKind) {
    struct Case {
        const char* what;
        std::string head;
        std::uint64_t size;
        ContentKind kind;
        std::uint64_t codeOffset, codeSize;
    };
    // Machine 0x14C is i386, 0x8664 x86-64 and 0x1C0 ARM; flag 0x20 marks a code section. Raw
    // 0x400 + 0x1000 in a 0x800-byte file leaves 0x800 − 0x400 = 0x400. A virtual size of 0x987
    // below the raw size wins, and 0 leaves the raw size. Offset 0x4000 past a 0x2000-byte file
    // gives kOther. Cutting the head at 0x190 drops the header at 0x1B8.
    const Case cases[] = {
        {"32-bit PE with code", PeHead(0x14C, 0x60000020, 0x400, 0x1000), 0x2000, ContentKind::kX86Code, 0x400, 0x1000},
        {"64-bit PE with code", PeHead(0x8664, 0x60000020, 0x400, 0x1000), 0x2000, ContentKind::kX64Code, 0x400, 0x1000},
        {"virtual size cuts the padding", PeHead(0x14C, 0x20, 0x400, 0x1000, 0x987), 0x2000, ContentKind::kX86Code, 0x400,
         0x987},
        {"code cut at the file's end", PeHead(0x14C, 0x20, 0x400, 0x1000), 0x800, ContentKind::kX86Code, 0x400, 0x400},
        {"code beyond the file", PeHead(0x14C, 0x20, 0x4000, 0x1000), 0x2000, ContentKind::kOther, 0, 0},
        {"data section only", PeHead(0x14C, 0x40000040, 0x400, 0x1000), 0x2000, ContentKind::kOther, 0, 0},
        {"ARM PE", PeHead(0x1C0, 0x20, 0x400, 0x1000), 0x2000, ContentKind::kOther, 0, 0},
        {"section table cut off", PeHead(0x14C, 0x20, 0x400, 0x1000).substr(0, 0x190), 0x2000, ContentKind::kOther, 0, 0},
        {"MZ and nothing else", std::string("MZ") + std::string(100, '\0'), 102, ContentKind::kOther, 0, 0},
        {"gzip", std::string("\x1F\x8B\x08\x00", 4) + std::string(60, '\x01'), 64, ContentKind::kCompressed, 0, 0},
        {"zip", std::string("PK\x03\x04", 4) + std::string(60, '\x02'), 64, ContentKind::kCompressed, 0, 0},
        {"PNG", std::string("\x89PNG\r\n\x1A\n", 8) + std::string(60, '\x00'), 68, ContentKind::kCompressed, 0, 0},
        {"C header", "#pragma once\n#include <stdio.h>\n\tint f(void);\r\n", 48, ContentKind::kText, 0, 0},
        {"code page 936 text", "\xCB\xB5\xC3\xF7\r\n[Strings]\r\n", 17, ContentKind::kText, 0, 0},
        {"binary with a zero byte", std::string("abc\0def", 7), 7, ContentKind::kOther, 0, 0},
        {"binary with control bytes", std::string(50, '\x01') + std::string(50, 'a'), 100, ContentKind::kOther, 0, 0},
        {"empty", "", 0, ContentKind::kOther, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The group is not compared here; only the real-file tests check it.
        const packer::ContentClass got = packer::Classify(c.head, c.size);
        EXPECT_EQ(c.kind, got.kind);
        EXPECT_EQ(c.codeOffset, got.codeOffset);
        EXPECT_EQ(c.codeSize, got.codeSize);
    }
}

}  // namespace
