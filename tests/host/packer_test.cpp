// The packer on real files: the records it appends, their order and times, the description it
// rewrites, and the refusals that must leave no output file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "format/archive_writer.h"
#include "format/payload_layout.h"
#include "format/archive_format.h"
#include "format/package_check.h"
#include "archive_io.h"
#include "host_files.h"
#include "packer/packer.h"

namespace {

using hostfiles::Exists;
using hostfiles::ReadFile;
using hostfiles::TempDir;
using hostfiles::WriteFile;

// Built once and shared by Split, the refusal cases and the stored-data cases; each of them relies
// on it being the same text the packer writes in front of every record, so the first occurrence in
// a packed file ends the stub.
const std::string kMarker = payload::BuildMarker();
// The passing tests need this stub free of kMarker, because a stub that holds the marker is
// refused (see the "marker inside the stub" case).
const std::string kStub = "MZ stub image \x7D\x7D } not a marker";
// CRLF lines with a [Strings] section, which the refusal cases show the packer requires; later
// tests look for this exact text at offset 0 of the rewritten description.
const std::string kDescription = "[Strings]\r\nProductName=Demo\r\nProductID=demo\r\n";

// One record as Split reads it: the times block first, then the name up to the first zero byte
// after it, then the content up to the next marker or the end of the file.
struct ParsedRecord {
    std::string name;
    payload::FileTimes times;
    std::string content;
};

// Splits a packed file at its markers (the test's own reader, independent of the setup's).
bool Split(const std::string& file, std::string& stub, std::vector<ParsedRecord>& records) {
    // Cleared first so records from an earlier call never mix in; on a false return the records
    // parsed before the bad one stay in the vector.
    records.clear();
    // A file with no marker at all has no records; stub is then left as the caller passed it.
    std::size_t at = file.find(kMarker);
    if (at == std::string::npos) return false;
    // In a packed file this includes the check block as well as the stub image, which is why the
    // first test compares the length against kStub.size() + kCheckBlockSize.
    stub = file.substr(0, at);
    while (at != std::string::npos) {
        const std::size_t body = at + kMarker.size();
        // A record runs to the next marker or to the end of the file, so content that held the
        // marker text would be cut in two here; the packer's refusal of such content keeps this
        // split exact.
        const std::size_t next = file.find(kMarker, body);
        const std::string rec = file.substr(body, next == std::string::npos ? std::string::npos : next - body);
        // The shortest well-formed record is the times block plus the zero byte that ends an empty
        // name.
        if (rec.size() < payload::kTimesSize + 1) return false;
        const auto* p = reinterpret_cast<const unsigned char*>(rec.data());
        ParsedRecord r;
        // Three 8-byte values at offsets 0, 8 and 16, assigned in the order FileTimes declares its
        // fields; the tests then compare them by field name.
        r.times = {payload::GetU64(p), payload::GetU64(p + 8), payload::GetU64(p + 16)};
        // The search for the zero starts after the times, so a zero byte inside a time value is
        // not taken as the end of the name; zero bytes in the content (title.bmp has two) are
        // kept, because only the first zero after the times counts.
        const std::size_t zero = rec.find('\0', payload::kTimesSize);
        if (zero == std::string::npos) return false;
        r.name = rec.substr(payload::kTimesSize, zero - payload::kTimesSize);
        r.content = rec.substr(zero + 1);
        records.push_back(r);
        // When next is npos this ends the loop after the last record.
        at = next;
    }
    return true;
}

// Fixture with a stub, a description and two plain records, each given its own last-write time so
// a record's times show which source file they came from.
class PackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(dir / "setup.exe", kStub);
        WriteFile(dir / "package.ini", kDescription);
        WriteFile(dir / "license.txt", "licence text");
        // The length of 12 keeps the two embedded zero bytes and the 0xFF byte; built from the
        // literal alone, the string would stop after "BM".
        WriteFile(dir / "title.bmp", std::string("BM\0\0binary\xff", 12));
        // Three distinct last-write times: the times test expects each record to carry its own
        // file's time after UnixToFileTime converts it.
        hostfiles::SetMtime(dir / "license.txt", 1000000000);
        hostfiles::SetMtime(dir / "title.bmp", 1100000000);
        hostfiles::SetMtime(dir / "package.ini", 1200000000);
        options.stubPath = dir / "setup.exe";
        options.outputPath = dir / "out.exe";
        options.descriptionPath = dir / "package.ini";
        // The order given here is the order of the records in the output: license.txt first, then
        // title.bmp, with the description always appended after them.
        options.plainRecords = {dir / "license.txt", dir / "title.bmp"};
    }

    TempDir dir;
    packer::PackOptions options;
};

TEST_F(PackerTest, AppendsRecordsWithNamesTimesAndDescriptionLast) {
    std::string error;
    ASSERT_TRUE(packer::Pack(options, error)) << error;
    std::string stub;
    std::vector<ParsedRecord> records;
    const std::string file = ReadFile(options.outputPath);
    ASSERT_TRUE(Split(file, stub, records));
    // Between the stub and the records, the check block: size and CRC32 of everything behind it.
    ASSERT_EQ(kStub.size() + payload::kCheckBlockSize, stub.size());
    // The stub image is copied unchanged in front of the check block.
    EXPECT_EQ(kStub, stub.substr(0, kStub.size()));
    payload::PackageCheck check;
    // The check block sits right after the stub image bytes, i.e. at offset kStub.size() of the
    // split-off stub.
    ASSERT_TRUE(payload::DecodeCheckBlock(reinterpret_cast<const unsigned char*>(stub.data()) + kStub.size(), check));
    // The size covers every byte from the first marker to the end of the file: all records, but
    // neither the stub nor the check block itself.
    EXPECT_EQ(file.size() - stub.size(), check.size);
    // CRC32 seeded with 0 over that same range, so any change to a record after packing shows up
    // in the check block.
    EXPECT_EQ(archive::Crc32(0, file.data() + stub.size(), file.size() - stub.size()), check.crc);
    // Two plain records plus the description; with no module, restart program or product folder
    // there are no others.
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ("license.txt", records[0].name);
    EXPECT_EQ("licence text", records[0].content);
    EXPECT_EQ("title.bmp", records[1].name);
    EXPECT_EQ(std::string("BM\0\0binary\xff", 12), records[1].content);
    EXPECT_EQ("package.ini", records[2].name);
    // All three times come from the source's last-write time.
    const std::uint64_t t0 = hostfiles::UnixToFileTime(1000000000);
    EXPECT_EQ(t0, records[0].times.creation);
    EXPECT_EQ(t0, records[0].times.lastAccess);
    EXPECT_EQ(t0, records[0].times.lastWrite);
    // Only lastWrite is checked for title.bmp; the rule stated above is the same for all three
    // fields.
    EXPECT_EQ(hostfiles::UnixToFileTime(1100000000), records[1].times.lastWrite);
    // The description keeps its source file's time even though its content is rewritten before
    // packing.
    EXPECT_EQ(hostfiles::UnixToFileTime(1200000000), records[2].times.creation);
}

TEST_F(PackerTest, DescriptionGetsTheSizeOfWhatAnInstallWrites) {
    std::string error;
    ASSERT_TRUE(packer::Pack(options, error)) << error;
    std::string stub;
    std::vector<ParsedRecord> records;
    const std::string setup = ReadFile(options.outputPath);
    ASSERT_TRUE(Split(setup, stub, records));
    const std::string& description = records.back().content;
    // Found at offset 0: the publisher's text is kept as it was, with the size section added after
    // it.
    EXPECT_EQ(0u, description.find(kDescription));
    // Every record lands in the install folder, and so does the setup's own copy.
    std::uint64_t installed = setup.size();
    for (const auto& r : records) installed += r.content.size();
    // The number counts the whole setup, and the setup holds this number in its description, so
    // the digits of the size are part of the size; the packer has to settle on a value that counts
    // its own length.
    EXPECT_NE(std::string::npos, description.find("[install_size]\r\nSize=" + std::to_string(installed) + "\r\n"))
        << description;
}

TEST_F(PackerTest, FixedTimeAppliesToEveryRecord) {
    // When set, this single value replaces all three times of every record, whatever the source
    // files' times are.
    options.fixedTime = 132000000000000000ULL;
    std::string error;
    ASSERT_TRUE(packer::Pack(options, error)) << error;
    std::string stub;
    std::vector<ParsedRecord> records;
    ASSERT_TRUE(Split(ReadFile(options.outputPath), stub, records));
    for (const auto& r : records) {
        EXPECT_EQ(*options.fixedTime, r.times.creation) << r.name;
        EXPECT_EQ(*options.fixedTime, r.times.lastAccess) << r.name;
        EXPECT_EQ(*options.fixedTime, r.times.lastWrite) << r.name;
    }
}

TEST_F(PackerTest, IdenticalInputGivesIdenticalOutput) {
    std::string error;
    ASSERT_TRUE(packer::Pack(options, error)) << error;
    const std::string first = ReadFile(options.outputPath);
    // Reading the inputs again (which may move their last-access times) changes nothing.
    ReadFile(dir / "license.txt");
    // A second output name: identical bytes also show that the output path is not written into the
    // file.
    options.outputPath = dir / "again.exe";
    ASSERT_TRUE(packer::Pack(options, error)) << error;
    EXPECT_EQ(first, ReadFile(options.outputPath));
}

TEST_F(PackerTest, ModuleAndRestartProgramAreRecordedUnderTheirFixedNames) {
    // The source file names here differ from the names they are recorded under; the assertions
    // check for kUnpackerName and kRestartProgramRecord, not for these names.
    WriteFile(dir / "unpacker-build.dll", "MZ module");
    WriteFile(dir / "restart-build.exe", "MZ restart");
    options.modulePath = dir / "unpacker-build.dll";
    options.restartProgramPath = dir / "restart-build.exe";
    std::string error;
    ASSERT_TRUE(packer::Pack(options, error)) << error;
    std::string stub;
    std::vector<ParsedRecord> records;
    ASSERT_TRUE(Split(ReadFile(options.outputPath), stub, records));
    // Module, the two plain records, the restart program and the description: module at 0, plain
    // records at 1 and 2, restart program at 3, description last at 4.
    ASSERT_EQ(5u, records.size());
    // The module first: a download cut anywhere behind it still has it whole.
    EXPECT_EQ(payload::kUnpackerName, records[0].name);
    EXPECT_EQ("MZ module", records[0].content);
    // The restart program comes after the plain records but before the description.
    EXPECT_EQ(packer::kRestartProgramRecord, records[3].name);
    EXPECT_EQ("MZ restart", records[3].content);
    EXPECT_EQ("package.ini", records[4].name);
}

TEST_F(PackerTest, Utf8FileNamesBecomeCodePage936) {
    WriteFile(dir / "说明.txt", "text");  // UTF-8 on this file system
    options.plainRecords = {dir / "说明.txt"};
    std::string error;
    ASSERT_TRUE(packer::Pack(options, error)) << error;
    std::string stub;
    std::vector<ParsedRecord> records;
    ASSERT_TRUE(Split(ReadFile(options.outputPath), stub, records));
    // The name is converted to CP936 bytes; the extension, being ASCII, keeps its bytes.
    EXPECT_EQ("\xCB\xB5\xC3\xF7.txt", records[0].name);
}

TEST_F(PackerTest, RefusalsLeaveNoOutputFile) {
    struct Case {
        const char* what;
        std::function<void(TempDir&, packer::PackOptions&)> arrange;
        const char* errorPart;
    };
    // Each case changes one thing in an otherwise packable set; the error must contain errorPart
    // and no entry named like the output may remain.
    const std::vector<Case> cases = {
        {"marker inside a record", [](TempDir& d, packer::PackOptions&) { WriteFile(d / "license.txt", "a" + kMarker + "b"); },
         "marker"},
        {"marker inside the stub", [](TempDir& d, packer::PackOptions&) { WriteFile(d / "setup.exe", "MZ" + kMarker); },
         "marker"},
        {"name with a backslash", [](TempDir& d, packer::PackOptions& o) {
             // A backslash is an ordinary character in a POSIX file name, but a record name must
             // be bare, so the refusal mentions "bare".
             WriteFile(d / "a\\b.txt", "x");
             o.plainRecords.push_back(d / "a\\b.txt");
         }, "bare"},
        {"name with a colon", [](TempDir& d, packer::PackOptions& o) {
             // Same rule for a colon: the refusal mentions "bare".
             WriteFile(d / "c:x.txt", "x");
             o.plainRecords.push_back(d / "c:x.txt");
         }, "bare"},
        {"name too long for the staging folder", [](TempDir& d, packer::PackOptions& o) {
             // One byte over kMaxStagedPathBytes; the BareName test shows that exactly
             // kMaxStagedPathBytes is accepted, so this case sits right past the edge.
             const std::string name(packer::kMaxStagedPathBytes + 1, 'n');
             WriteFile(d / name, "x");
             o.plainRecords.push_back(d / name);
         }, "260"},
        {"device name", [](TempDir& d, packer::PackOptions& o) {
             // A device name is refused even with an extension added, while the BareName test
             // accepts COM10.txt.
             WriteFile(d / "nul.txt", "x");
             o.plainRecords.push_back(d / "nul.txt");
         }, "device"},
        {"two records of one name", [](TempDir& d, packer::PackOptions& o) {
             // Records are stored under their bare names, so a file in a subfolder whose name
             // differs from license.txt only in letter case collides with it; the message says
             // both cannot be written.
             WriteFile(d / "sub/LICENSE.TXT", "x");
             o.plainRecords.push_back(d / "sub/LICENSE.TXT");
         }, "both"},
        {"plain record named like an archive", [](TempDir& d, packer::PackOptions& o) {
             // Plain records may not take a name that looks like an archive record's (the product
             // archive is recorded as PACKAGE_ZIP); the error names "_ZIP".
             WriteFile(d / "DATA_ZIP", "x");
             o.plainRecords.push_back(d / "DATA_ZIP");
         }, "_ZIP"},
        {"description without [Strings]", [](TempDir& d, packer::PackOptions&) {
             // A description whose only section is [shortcuts], with no [Strings] section.
             WriteFile(d / "package.ini", "[shortcuts]\nshortcuts_count=0\n");
         }, "[Strings]"},
        {"description with a UTF-8 byte-order mark", [](TempDir& d, packer::PackOptions&) {
             // Valid text except for a leading UTF-8 byte-order mark, which is enough for a
             // refusal.
             WriteFile(d / "package.ini", "\xEF\xBB\xBF" + kDescription);
         }, "byte-order"},
        {"description that is not INI text", [](TempDir& d, packer::PackOptions&) {
             WriteFile(d / "package.ini", "[Strings]\nthis line is prose\n");
         }, "line 2"},
        {"missing stub", [](TempDir& d, packer::PackOptions& o) { o.stubPath = d / "nope.exe"; }, "does not exist"},
        {"missing description", [](TempDir& d, packer::PackOptions& o) { o.descriptionPath = d / "nope.ini"; },
         "does not exist"},
        {"missing record", [](TempDir& d, packer::PackOptions& o) { o.plainRecords.push_back(d / "nope.txt"); },
         "does not exist"},
        {"folder as a record", [](TempDir& d, packer::PackOptions& o) {
             std::filesystem::create_directories(d / "folder");
             o.plainRecords.push_back(d / "folder");
         }, "folder"},
        {"unreadable record", [](TempDir& d, packer::PackOptions&) {
             // No permissions at all on the file; skipped below when running as root.
             std::filesystem::permissions(d / "title.bmp", std::filesystem::perms::none);
         }, "cannot read"},
        {"product folder without the module", [](TempDir& d, packer::PackOptions& o) {
             // A product folder while modulePath stays unset from the fixture: a product needs the
             // module, so this is refused.
             std::filesystem::create_directories(d / "product");
             o.productFolder = d / "product";
         }, "module"},
    };
    for (const Case& c : cases) {
        // Root's reads ignore permission bits, so this case cannot fail for root.
        if (std::string(c.what) == "unreadable record" && geteuid() == 0) continue;  // root reads anything
        SCOPED_TRACE(c.what);
        // A fresh folder per case, so files one case writes or breaks never reach the next.
        TempDir d;
        packer::PackOptions o = options;
        WriteFile(d / "setup.exe", kStub);
        WriteFile(d / "package.ini", kDescription);
        WriteFile(d / "license.txt", "licence text");
        // Shorter than the fixture's title.bmp; the contents don't matter here, only that each
        // file exists.
        WriteFile(d / "title.bmp", "BM");
        o.stubPath = d / "setup.exe";
        o.descriptionPath = d / "package.ini";
        o.outputPath = d / "out.exe";
        o.plainRecords = {d / "license.txt", d / "title.bmp"};
        // Runs after the default files are written, so a case can overwrite one of them or point
        // an option elsewhere.
        c.arrange(d, o);
        std::string error;
        EXPECT_FALSE(packer::Pack(o, error));
        EXPECT_NE(std::string::npos, error.find(c.errorPart)) << error;
        // Any entry whose name holds "out.exe" counts, which covers the output itself and any
        // temporary file beside it.
        for (const auto& e : std::filesystem::directory_iterator(d.path()))
            EXPECT_EQ(std::string::npos, e.path().filename().string().find("out.exe")) << e.path();
    }
}

TEST_F(PackerTest, RefusalKeepsAnOlderOutputAsItWas) {
    WriteFile(options.outputPath, "older setup");
    // The marker inside a record makes this pack fail after the output path already holds a file.
    WriteFile(dir / "license.txt", kMarker);
    std::string error;
    EXPECT_FALSE(packer::Pack(options, error));
    // The older file is intact, so a refused pack never truncates or replaces the existing output.
    EXPECT_EQ("older setup", ReadFile(options.outputPath));
}

// Adds a product with three files (a 23-byte app.exe, a 5000-byte guide under a non-ASCII name, an
// empty file) and an empty folder, plus the module a product needs.
class ProductPackTest : public PackerTest {
protected:
    void SetUp() override {
        PackerTest::SetUp();
        WriteFile(dir / "product/app.exe", "MZ not really a program");
        WriteFile(dir / "product/docs/guide/说明.txt", std::string(5000, 'g'));
        WriteFile(dir / "product/empty.txt", "");
        std::filesystem::create_directories(dir / "product/plugins");
        WriteFile(dir / "ZURIZU-build.dll", "MZ module");
        options.productFolder = dir / "product";
        options.modulePath = dir / "ZURIZU-build.dll";
    }

    // Unpacks the archive record of a packed setup into folder.
    static bool UnpackArchiveRecord(const std::vector<ParsedRecord>& records, const std::string& folder) {
        // False when there is no archive record or when Extract fails, for example on a damaged
        // block.
        const auto archive = std::find_if(records.begin(), records.end(),
                                          [](const ParsedRecord& r) { return r.name == "PACKAGE_ZIP"; });
        if (archive == records.end()) return false;
        hostfiles::MemorySource source(archive->content);
        hostfiles::PosixSink sink(folder);
        return archive::Extract(source, sink, archive::ExtractOptions());
    }
};

TEST_F(ProductPackTest, ProductFolderBecomesTheRecordBehindTheModuleAndUnpacksWhole) {
    std::string error;
    ASSERT_TRUE(packer::Pack(options, error)) << error;
    std::string stub;
    std::vector<ParsedRecord> records;
    ASSERT_TRUE(Split(ReadFile(options.outputPath), stub, records));
    // Module, archive, the two plain records and the description: the archive comes right behind
    // the module.
    ASSERT_EQ(5u, records.size());
    EXPECT_EQ(payload::kUnpackerName, records[0].name);
    EXPECT_EQ("PACKAGE_ZIP", records[1].name);
    EXPECT_EQ("package.ini", records[4].name);

    TempDir staged;
    ASSERT_TRUE(UnpackArchiveRecord(records, staged.path()));
    EXPECT_EQ("MZ not really a program", ReadFile(staged / "app.exe"));
    EXPECT_EQ(std::string(5000, 'g'), ReadFile(staged / "docs/guide/\xCB\xB5\xC3\xF7.txt"));  // CP936 name
    EXPECT_TRUE(Exists(staged / "empty.txt"));
    // An empty folder survives packing and unpacking.
    EXPECT_TRUE(std::filesystem::is_directory(staged / "plugins"));

    // Size: what the install folder gets. Every product byte and every record but the archive,
    // which the module deletes once unpacked, plus the setup's own copy (that one carries it).
    std::uint64_t installed = 23 + 5000 + ReadFile(options.outputPath).size();
    for (const auto& r : records)
        if (r.name != "PACKAGE_ZIP") installed += r.content.size();
    EXPECT_NE(std::string::npos, records.back().content.find("Size=" + std::to_string(installed) + "\r\n"))
        << records.back().content;
}

TEST_F(ProductPackTest, CompressionAndVerificationReportProgressUpToTheWhole) {
    std::vector<std::string> stages;
    std::map<std::string, std::vector<std::pair<std::uint64_t, std::uint64_t>>> calls;
    options.progress = [&](const std::string& stage, std::uint64_t done, std::uint64_t total) {
        // A stage is appended only when it differs from the last one, so a stage that came back
        // after another would show up twice in the list.
        if (stages.empty() || stages.back() != stage) stages.push_back(stage);
        calls[stage].emplace_back(done, total);
    };
    std::vector<std::string> notes;
    options.note = [&](const std::string& line) { notes.push_back(line); };
    std::string error;
    ASSERT_TRUE(packer::Pack(options, error)) << error;
    // Verification is on by default, comes after compression and goes over every byte again.
    EXPECT_EQ((std::vector<std::string>{"compressing", "verifying"}), stages);
    for (const auto& [stage, list] : calls) {
        SCOPED_TRACE(stage);
        // At least a first and a last report for each stage.
        ASSERT_GE(list.size(), 2u);
        EXPECT_EQ(0u, list.front().first);
        EXPECT_EQ(list.back().second, list.back().first);
        // 23 + 5000 is the sum of the product's file contents, so progress counts product bytes,
        // not archive bytes.
        EXPECT_EQ(23u + 5000u, list.back().second);
        // done never goes backwards within a stage.
        for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LE(list[i - 1].first, list[i].first);
    }
    // What it cost: every file (the empty one too), in some time.
    ASSERT_EQ(1u, notes.size());
    // 5023 bytes are far below 0.05 MiB, so the size reads 0.0.
    EXPECT_EQ(0u, notes[0].find("verified 3 files (0.0 MiB) in ")) << notes[0];
}

TEST_F(ProductPackTest, ArchiveThatFailsVerificationIsNeverWritten) {
    // Faults in compression, played by changing the archive between writing and verifying.
    struct Case {
        const char* what;
        std::function<void(std::string&)> alter;
        const char* errorPart;
    };
    // Each case alters the in-memory archive between compression and verification; the older
    // output written at the start of each run must come through unchanged.
    const std::vector<Case> cases = {
        {"a damaged block", [](std::string& a) { a[archive::kHeaderSize] ^= 0x01; },
         "does not unpack (damaged: CRC mismatch in the packed data"},
        {"a sound archive that lacks files", [](std::string& a) {
             // Replaces the whole archive with a valid one of a single 2-byte file, so only the
             // comparison against the product (1 file of 2 bytes against 3 files of 5023) can
             // catch it.
             archive::WriterEntry only;
             only.entry.path = "app.exe";
             only.entry.size = 2;
             std::string error;
             const archive::ContentFn content = [](std::size_t, std::string& data, std::string&) {
                 data = "MZ";
                 return true;
             };
             // ASSERT inside the lambda only returns from the lambda, which is allowed because it
             // returns void.
             ASSERT_TRUE(archive::WriteArchive({only}, content, archive::WriterOptions(), a, error)) << error;
         }, "unpacks to 1 file(s) of 2 bytes, the product has 3 of 5023"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        options.alterArchive = c.alter;
        // Rewritten before each case, so the check below sees what that case left.
        WriteFile(options.outputPath, "older setup");
        std::string error;
        EXPECT_FALSE(packer::Pack(options, error));
        // The message starts with "verification failed", followed by the cause.
        EXPECT_EQ(0u, error.find("verification failed")) << error;
        EXPECT_NE(std::string::npos, error.find(c.errorPart)) << error;
        EXPECT_EQ("older setup", ReadFile(options.outputPath));
        // out.exe itself may remain (it is the older setup); any other name holding "out.exe",
        // such as a temporary file, may not.
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            EXPECT_TRUE(e.path().filename() == "out.exe" || e.path().filename().string().find("out.exe") == std::string::npos)
                << e.path();
    }

    // Without verification the damaged block goes out: the check alone stood in the way.
    options.alterArchive = cases[0].alter;
    // With verification off, the first case's damage passes straight into the written setup.
    options.verify = false;
    std::string error;
    ASSERT_TRUE(packer::Pack(options, error)) << error;
    std::string stub;
    std::vector<ParsedRecord> records;
    ASSERT_TRUE(Split(ReadFile(options.outputPath), stub, records));
    TempDir staged;
    // Extraction of the shipped archive fails, so the damage really reached the output.
    EXPECT_FALSE(UnpackArchiveRecord(records, staged.path()));
}

TEST_F(ProductPackTest, IdenticalInputGivesIdenticalOutput) {
    // Eight files of 3000 to 3007 bytes with a 4000-byte block size, so the archive spans several
    // blocks.
    for (int i = 0; i < 8; ++i) WriteFile(dir / ("product/data/" + std::to_string(i) + ".bin"), std::string(3000 + i, 'a' + i));
    options.blockSize = 4000;  // several blocks, compressed by however many threads
    for (auto compression : {packer::Compression::Lzma, packer::Compression::Deflate}) {
        options.compression = compression;
        options.outputPath = dir / "one.exe";
        std::string error;
        ASSERT_TRUE(packer::Pack(options, error)) << error;
        // Neither a second run nor another number of threads changes a byte.
        options.outputPath = dir / "two.exe";
        // For LZMA the first run uses the default thread count and the second uses 1; the 2 set
        // below carries over to Deflate's first run, which then uses 2 threads against 1.
        options.threads = 1;
        ASSERT_TRUE(packer::Pack(options, error)) << error;
        options.threads = 2;
        EXPECT_EQ(ReadFile(dir / "one.exe"), ReadFile(dir / "two.exe"));
    }
}

TEST_F(ProductPackTest, ProductProblemsAreRefusedWithoutOutput) {
    struct Case {
        const char* what;
        std::function<void(TempDir&, packer::PackOptions&)> arrange;
        const char* errorPart;
    };
    const std::vector<Case> cases = {
        {"missing folder", [](TempDir& d, packer::PackOptions& o) { o.productFolder = d / "nope"; }, "does not exist"},
        {"a file, not a folder", [](TempDir& d, packer::PackOptions& o) { o.productFolder = d / "license.txt"; },
         "not a folder"},
        {"broken link inside", [](TempDir& d, packer::PackOptions&) {
             // A link to a path that does not exist, inside the product folder.
             std::filesystem::create_symlink(d / "gone", d / "product/link.txt");
         }, "which does not exist"},
        {"names differing in case only", [](TempDir& d, packer::PackOptions&) {
             // Differs from app.exe only in letter case, which a case-insensitive install folder
             // could not hold as two files.
             WriteFile(d / "product/APP.EXE", "x");
         }, "letter case"},
        {"top-level name shared with a record", [](TempDir& d, packer::PackOptions&) {
             // A product file at the top level with the same name, up to case, as the plain record
             // license.txt, so both would land in the install folder.
             WriteFile(d / "product/License.txt", "x");
         }, "both be written"},
        {"path too long", [](TempDir& d, packer::PackOptions&) {
             // Two nested 100-character names give a path of 201 bytes inside the product; the
             // error mentions "longer than".
             WriteFile(d / ("product/" + std::string(100, 'a') + "/" + std::string(100, 'b')), "x");
         }, "longer than"},
        {"name Windows refuses", [](TempDir& d, packer::PackOptions&) { WriteFile(d / "product/what?.txt", "x"); },
         "\"?\""},
        {"marker text in a record", [](TempDir& d, packer::PackOptions&) { WriteFile(d / "ZURIZU-build.dll", kMarker); },
         "marker"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        packer::PackOptions o = options;
        // The same inputs as the fixture, copied into the case's own folder so a case's changes
        // stay there.
        for (const char* name : {"setup.exe", "package.ini", "license.txt", "title.bmp", "ZURIZU-build.dll"})
            std::filesystem::copy_file(dir / name, d / name);
        // A product with one small file, so only the case's change can cause the refusal.
        WriteFile(d / "product/app.exe", "MZ");
        o.stubPath = d / "setup.exe";
        o.descriptionPath = d / "package.ini";
        o.outputPath = d / "out.exe";
        o.plainRecords = {d / "license.txt", d / "title.bmp"};
        o.productFolder = d / "product";
        o.modulePath = d / "ZURIZU-build.dll";
        c.arrange(d, o);
        std::string error;
        EXPECT_FALSE(packer::Pack(o, error));
        EXPECT_NE(std::string::npos, error.find(c.errorPart)) << error;
        // Neither the output nor a temporary file beside it remains.
        EXPECT_FALSE(Exists(d / "out.exe"));
        for (const auto& e : std::filesystem::directory_iterator(d.path()))
            EXPECT_EQ(std::string::npos, e.path().filename().string().find("out.exe")) << e.path();
    }
}

// The archive is compressed straight into the output file and read back from there to be
// checked: the bytes are those the writer makes in memory.
TEST_F(ProductPackTest, ArchiveWrittenAsItIsMadeEqualsTheOneMadeInMemory) {
    // Six files of a little over 20000 bytes with a 30000-byte block size, so blocks hold parts of
    // more than one file.
    for (int i = 0; i < 6; ++i) WriteFile(dir / ("product/data/" + std::to_string(i) + ".bin"), std::string(20000 + i, 'a' + i));
    options.blockSize = 30000;
    std::string error;
    ASSERT_TRUE(packer::Pack(options, error)) << error;
    const std::string streamed = ReadFile(options.outputPath);
    // Setting alterArchive, even to a no-op, makes the packer build the archive in memory before
    // writing it; the comparison holds the two ways of writing to the same bytes.
    options.alterArchive = [](std::string&) {};  // builds the archive in memory, changes nothing
    options.outputPath = dir / "in-memory.exe";
    ASSERT_TRUE(packer::Pack(options, error)) << error;
    // EXPECT_TRUE on == keeps a failure from printing both large files.
    EXPECT_TRUE(streamed == ReadFile(options.outputPath));
}

// A setup the setup program could not read whole is refused, whether the parts known beforehand
// are too large already or the output reaches the limit while the archive or a record is written;
// nothing stays behind. Exactly at the limit is still fine.
TEST_F(ProductPackTest, SetupsBeyondTheSizeLimitAreRefusedWithoutOutput) {
    std::string noise(300000, '\0');
    unsigned x = 12345;
    // A fixed seed, so the noise, and with it the packed size, is the same on every run; noise
    // compresses poorly, which keeps the archive large.
    for (char& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
    WriteFile(dir / "product/media/noise.bin", noise);
    std::string error;
    // A first pack with no limit measures the exact size that the cases below are built around.
    ASSERT_TRUE(packer::Pack(options, error)) << error;
    const std::uint64_t size = ReadFile(options.outputPath).size();
    // Removed so the cases start without an output file.
    std::filesystem::remove(options.outputPath);
    struct Case {
        const char* what;
        std::uint64_t limit;
        bool packs;
    } cases[] = {
        {"stub and records alone too large", 200, false},
        {"reached while the archive is written", 150000, false},
        {"reached by the last record", size - 1, false},
        {"exactly at the limit", size, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case packs the same inputs with a different limit: 200 is below the stub plus the
        // records, 150000 is reached inside the archive, size - 1 is reached at the very end, and
        // size itself fits.
        options.maxSetupSize = c.limit;
        const bool packed = packer::Pack(options, error);
        EXPECT_EQ(c.packs, packed) << error;
        if (c.packs) {
            EXPECT_EQ(size, ReadFile(options.outputPath).size());
            std::filesystem::remove(options.outputPath);
            continue;
        }
        // The refusal names the limit in bytes.
        EXPECT_NE(std::string::npos, error.find("larger than " + std::to_string(c.limit) + " bytes")) << error;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            EXPECT_EQ(std::string::npos, e.path().filename().string().find("out.exe")) << e.path();
    }
}

// Data stored as it is (compression did not pay, or was not asked for) lands in the setup as it
// is: if it holds the record marker text, the setup would split there. Refused, without output.
TEST_F(ProductPackTest, StoredDataHoldingTheMarkerIsRefused) {
    std::string noise(100000, '\0');
    unsigned x = 777;
    for (char& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
    struct Case {
        const char* what;
        std::string content;
        packer::Compression compression;
    } cases[] = {
        {"compressed data that does not compress further",
         "\x1F\x8B" + noise.substr(0, 50000) + kMarker + noise.substr(50000), packer::Compression::Lzma},
        {"text, nothing compressed", "text " + kMarker + " text", packer::Compression::Store},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same path for both cases; the second case overwrites the first one's file.
        WriteFile(dir / "product/media/holder.gz", c.content);
        options.compression = c.compression;
        std::string error;
        EXPECT_FALSE(packer::Pack(options, error));
        EXPECT_NE(std::string::npos, error.find("holds the record marker text")) << error;
        // Neither the output nor any temporary file beside it remains.
        EXPECT_FALSE(Exists(options.outputPath));
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            EXPECT_EQ(std::string::npos, e.path().filename().string().find("out.exe")) << e.path();
    }
}

TEST(Description, InstallSizeIsSetReplacedOrAdded) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"[Strings]\nA=1\n", "[Strings]\nA=1\n[install_size]\nSize=42\n"},
        {"[Strings]\r\nA=1", "[Strings]\r\nA=1\r\n[install_size]\r\nSize=42\r\n"},
        {"[Strings]\nA=1\n[Install_Size]\n  size = 7\n[x]\n", "[Strings]\nA=1\n[Install_Size]\nSize=42\n[x]\n"},
        {"[install_size]\n[Strings]\nA=1\n", "[install_size]\nSize=42\n[Strings]\nA=1\n"},
        {"[install_size]\nOther=1\n[Strings]\n", "[install_size]\nSize=42\nOther=1\n[Strings]\n"},
        // A Size key of another section is left alone.
        {"[Strings]\nSize=1\n", "[Strings]\nSize=1\n[install_size]\nSize=42\n"},
    };
    // Each output shows one rule: lines keep the input's line ending, a last line without one gets
    // one, an existing section (matched regardless of case) gets its Size line replaced or added
    // first, and a Size key in another section is left alone.
    for (const auto& c : cases) EXPECT_EQ(c.out, packer::SetInstallSize(c.in, 42)) << c.in;
}

TEST(Description, AcceptsWhatTheProfileFunctionsRead) {
    std::string reason;
    // Accepted: comment and blank lines, a lowercase [strings] header, spaces around '=', a quoted
    // UTF-8 value and an indented section header.
    EXPECT_TRUE(packer::CheckDescription("; comment\n\n[strings]\nProductName = \"示例\"\n  [shortcuts]\nshortcut_0=a.exe\n", reason))
        << reason;
    // A key before any section header is refused.
    EXPECT_FALSE(packer::CheckDescription("ProductName=x\n[Strings]\n", reason));
    // An unclosed section header is refused.
    EXPECT_FALSE(packer::CheckDescription("[Strings\nA=1\n", reason));
    // The length of 15 keeps the zero byte and the newline after it; a zero byte inside the text
    // is refused.
    EXPECT_FALSE(packer::CheckDescription(std::string("[Strings]\nA=1\0\n", 15), reason));
    EXPECT_FALSE(packer::CheckDescription("\xFF\xFE[\0S\0", reason));
}

TEST(BareName, Cp936TrailBackslashIsNotASeparator) {
    std::string reason;
    EXPECT_TRUE(packer::CheckBareName("\x81\x5C.txt", reason)) << reason;  // 乗.txt
    // A plain ASCII backslash is a path separator, so the name is not bare.
    EXPECT_FALSE(packer::CheckBareName("a\\b", reason));
    EXPECT_FALSE(packer::CheckBareName("\x81", reason));  // a lead byte with no trail byte
    // An empty name and a name ending in a dot are both refused.
    EXPECT_FALSE(packer::CheckBareName("", reason));
    EXPECT_FALSE(packer::CheckBareName("name.", reason));
    // A device name alone is refused, whereas COM10.txt below is accepted.
    EXPECT_FALSE(packer::CheckBareName("COM1", reason));
    EXPECT_TRUE(packer::CheckBareName("COM10.txt", reason)) << reason;
    // Exactly kMaxStagedPathBytes is accepted; the refusal case in RefusalsLeaveNoOutputFile uses
    // one byte more.
    EXPECT_TRUE(packer::CheckBareName(std::string(packer::kMaxStagedPathBytes, 'a'), reason));
}

}  // namespace
