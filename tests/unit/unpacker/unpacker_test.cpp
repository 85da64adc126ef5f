// The real ZURIZU.dll under Wine, called the way the setup program calls it: LoadLibrary,
// GetProcAddress("UnzipAndDencrypt"), one call per archive file with a CP936 destination folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "format/archive_writer.h"
#include "format/payload_layout.h"
#include "format/unpacker_abi.h"
#include "tests/support/files.h"
#include "tests/support/links.h"
#include "tests/support/message_boxes.h"

namespace {

using testsupport::ListFolder;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// One entry to pack and later find unpacked; `attributes` applies to files only, since
// BuildArchive gives every folder the directory attribute instead.
struct Item {
    std::string path;  // "/"-separated, CP936
    std::string content;
    bool folder = false;
    std::uint32_t attributes = FILE_ATTRIBUTE_ARCHIVE;
};

// Packs `items` in order into an in-memory archive; a failed build is recorded as a test failure
// and the returned bytes are whatever the writer left in `out`.
std::string BuildArchive(const std::vector<Item>& items, archive::Method method = archive::Method::kLzma) {
    std::vector<archive::WriterEntry> entries;
    for (std::size_t i = 0; i < items.size(); ++i) {
        archive::WriterEntry w;
        w.entry.path = items[i].path;
        w.entry.attributes = items[i].folder ? archive::kAttrDirectory : items[i].attributes;
        w.entry.size = items[i].content.size();
        // Each entry gets its own times offset by its index; write times step by 10,000,000 ticks
        // of 100 ns, one second each, so entry 3 gets the base plus 30,000,000, the value
        // RoundTripOnRealFilesWithCp936Names expects back on that file.
        w.entry.creation = 125000000000000000ULL + i;
        w.entry.lastAccess = 126000000000000000ULL + i * 10000000ULL;
        w.entry.lastWrite = 127000000000000000ULL + i * 10000000ULL;
        // Content starting with "MZ" is marked as x86 code over its whole size, so the unpacker
        // must undo that filter too.
        if (items[i].content.compare(0, 2, "MZ") == 0) {  // taken for code throughout: the split filter runs
            w.kind = archive::ContentKind::kX86Code;
            w.entry.codeSize = w.entry.size;
        }
        entries.push_back(w);
    }
    archive::WriterOptions options;
    options.method = method;
    // With 40,000-byte blocks, the 90,000-byte app.exe in RoundTripOnRealFilesWithCp936Names spans
    // three blocks.
    options.blockSize = 40000;  // several blocks, so the module's threads share the work
    options.threads = 1;
    std::string out, error;
    // Hands the writer entry i's bytes by index, which matches `entries` because both were filled
    // in the order of `items`.
    const archive::ContentFn content = [&](std::size_t i, std::string& data, std::string&) {
        data = items[i].content;
        return true;
    };
    EXPECT_TRUE(archive::WriteArchive(entries, content, options, out, error)) << error;
    return out;
}

// Deterministic bytes that are neither constant nor quickly repeating: `(i * 7) % 251` cycles
// through 251 values and `i / 1000` shifts the cycle every 1000 bytes; with `first` 1, byte 1000
// is 1 + 223 + 1 = 225.
std::string Pattern(std::size_t size, char first) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(first + (i * 7) % 251 + (i / 1000));
    return s;
}

class UnpackerModule : public ::testing::Test {
protected:
    void SetUp() override {
        // The module is loaded from the test program's own folder, under the name the payload
        // layout gives it.
        module_ = LoadLibraryA((testsupport::ProgramFolder() + payload::kUnpackerName).c_str());
        ASSERT_NE(nullptr, module_) << "error " << GetLastError();
        // Through void*: FARPROC's type has nothing to do with the export's, and the compiler says so.
        unzip_ = reinterpret_cast<UnzipAndDencryptProc>(
            reinterpret_cast<void*>(GetProcAddress(module_, payload::kUnpackerExport)));
        ASSERT_NE(nullptr, unzip_);
        work_ = scratch_.Path();
        ASSERT_FALSE(work_.empty());
        // The destination's name has a double-byte character whose trail byte is "\" (乗).
        dest_ = work_ + "staging\x81\x5C\\";
        ASSERT_TRUE(CreateDirectoryA(dest_.c_str(), nullptr));
    }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }

    // Every call writes the archive to the same work_ + "TEST_ZIP", replacing the last one, so
    // tests can check afterwards whether the module removed or kept that file.
    bool Unzip(const std::string& archiveBytes, const std::string& destination) {
        const std::string path = work_ + "TEST_ZIP";
        EXPECT_TRUE(WriteFileBytes(path, archiveBytes));
        return unzip_(path.c_str(), destination.c_str()) != 0;
    }

    testsupport::ScratchFolder scratch_;
    HMODULE module_ = nullptr;
    UnzipAndDencryptProc unzip_ = nullptr;
    std::string work_;
    std::string dest_;
};

TEST_F(UnpackerModule, ExportIsFoundByItsPlainName) {
    // Only the undecorated name resolves; neither stdcall-decorated form is exported.
    EXPECT_EQ(nullptr, GetProcAddress(module_, "UnzipAndDencrypt@8"));
    EXPECT_EQ(nullptr, GetProcAddress(module_, "_UnzipAndDencrypt@8"));
}

TEST_F(UnpackerModule, RoundTripOnRealFilesWithCp936Names) {
    const std::vector<Item> items = {
        {"setup.ini", "[Strings]\r\nProductName=x\r\n"},
        {"empty.txt", ""},
        {"\xCB\xB5\xC3\xF7", "", true},                              // 说明
        {"\xCB\xB5\xC3\xF7/\x81\x5C\xB1\xED.txt", Pattern(70000, 1)},  // 说明/乗表.txt
        {"bin/sub/app.exe", "MZ" + Pattern(90000, 2)},
        {"bin/readonly.dat", "locked", false, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
        {"bin/hidden.dat", "hidden", false, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
        {"empty folder", "", true},
    };
    // The destination is emptied before each method, so files left by the LZMA pass cannot satisfy
    // the Deflate checks.
    for (archive::Method method : {archive::Method::kLzma, archive::Method::kDeflate}) {
        SCOPED_TRACE(static_cast<int>(method));
        ASSERT_TRUE(testsupport::RemoveTree(dest_));
        ASSERT_TRUE(CreateDirectoryA(dest_.c_str(), nullptr));
        ASSERT_TRUE(Unzip(BuildArchive(items, method), dest_));
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Item& item = items[i];
            // Entry paths use "/"; the file system path needs "\".
            std::string full = dest_ + item.path;
            for (char& c : full)
                if (c == '/') c = '\\';
            const DWORD attributes = GetFileAttributesA(full.c_str());
            ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes) << full;
            if (item.folder) {
                EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY) << full;
                continue;
            }
            const auto got = ReadFileBytes(full);
            ASSERT_TRUE(got) << full;
            EXPECT_EQ(item.content, *got) << full;
            // Only the read-only and hidden bits are compared, as other bits such as the archive
            // bit are not part of what is checked.
            EXPECT_EQ(item.attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
                      attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN))
                << full;
            WIN32_FILE_ATTRIBUTE_DATA data;
            ASSERT_TRUE(GetFileAttributesExA(full.c_str(), GetFileExInfoStandard, &data));
            // The two FILETIME halves are joined into one 64-bit count to compare with the
            // lastWrite that BuildArchive gave entry i.
            const std::uint64_t lastWrite =
                (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
            EXPECT_EQ(127000000000000000ULL + i * 10000000ULL, lastWrite) << full;
        }
    }
}

// The archive record has served once everything in it is unpacked, and only then: a failed call
// leaves it where it was.
TEST_F(UnpackerModule, ArchiveFileGoesAfterACompleteUnpackOnly) {
    const std::string good = BuildArchive({{"a.txt", Pattern(50000, 5)}, {"b/c.txt", "c"}});
    std::string damaged = good;
    // One flipped bit 100 bytes before the end damages the packed data while leaving the archive's
    // start intact.
    damaged[damaged.size() - 100] ^= 0x10;
    const struct {
        const char* what;
        const std::string& bytes;
        std::string destination;
        bool unpacked;
    } cases[] = {
        {"whole", good, dest_, true},
        {"damaged", damaged, dest_, false},
        {"cut short", good.substr(0, good.size() / 2), dest_, false},
        {"no destination", good, work_ + "missing\\", false},
    };
    // The same path Unzip writes to, checked after each call.
    const std::string archive = work_ + "TEST_ZIP";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh watcher per case, so boxes from one case are not counted in the next.
        testsupport::MessageBoxWatcher boxes;  // the damage box, answered
        ASSERT_TRUE(testsupport::RemoveTree(dest_));
        ASSERT_TRUE(CreateDirectoryA(dest_.c_str(), nullptr));
        EXPECT_EQ(c.unpacked, Unzip(c.bytes, c.destination));
        if (c.unpacked) {
            // After a complete unpack the archive file is gone and the nested file is in place;
            // after any failure the file still holds exactly the bytes written.
            EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(archive.c_str()));
            EXPECT_EQ("c", ReadFileBytes(dest_ + "b\\c.txt"));
        } else {
            EXPECT_TRUE(c.bytes == ReadFileBytes(archive));
        }
    }
}

TEST_F(UnpackerModule, DestinationWithoutTrailingBackslashIsAccepted) {
    // The same folder without its final "\"; the file still lands directly inside it.
    ASSERT_TRUE(Unzip(BuildArchive({{"a.txt", "a"}}), dest_.substr(0, dest_.size() - 1)));
    EXPECT_EQ("a", ReadFileBytes(dest_ + "a.txt"));
}

TEST_F(UnpackerModule, HostileAndDamagedArchivesFailAndWriteNothing) {
    // The text the module shows for a damaged archive, compared byte for byte.
    const char kDamagedText[] = "安装程序已损坏或下载不完整，请重新下载。";
    const std::string good = BuildArchive({{"a.txt", Pattern(50000, 3)}, {"b/c.txt", Pattern(60000, 4)}});
    std::string flipped = good;
    flipped[flipped.size() - 100] ^= 0x10;
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"parent climb", BuildArchive({{"ok.txt", "fine"}, {"../escape.txt", "out"}})},
        {"deep parent climb", BuildArchive({{"a/../../escape.txt", "out"}})},
        {"backslash climb", BuildArchive({{"a\\..\\..\\escape.txt", "out"}})},
        {"drive", BuildArchive({{"C:/escape.txt", "out"}})},
        {"absolute", BuildArchive({{"/escape.txt", "out"}})},
        {"corrupt data", flipped},
        {"truncated", good.substr(0, good.size() / 2)},
        {"not an archive", "MZ this is not an archive at all"},
        {"empty file", ""},
    };
    // Each case must fail, leave dest_ empty, create nothing in its parent, and show exactly one
    // box with this caption and text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The user is told once that the setup file is damaged, whatever the damage.
        testsupport::MessageBoxWatcher boxes;
        EXPECT_FALSE(Unzip(c.bytes, dest_));
        EXPECT_EQ(std::vector<std::string>{}, ListFolder(dest_));
        // "../escape.txt" from dest_ would resolve to work_ + "escape.txt", so this file must
        // never appear.
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((work_ + "escape.txt").c_str()));
        const auto seen = boxes.Boxes();
        ASSERT_EQ(1u, seen.size());
        EXPECT_EQ("Setup", seen[0].caption);
        EXPECT_EQ(kDamagedText, seen[0].text);
    }
}

// A link in the destination (put there by whoever could write into it) leads outside: the module
// refuses the archive rather than write, create or replace anything through it.
TEST_F(UnpackerModule, NeverWritesThroughALinkInTheDestination) {
    const std::string outside = work_ + "outside\\";
    ASSERT_TRUE(CreateDirectoryA(outside.c_str(), nullptr));
    ASSERT_TRUE(WriteFileBytes(outside + "victim.txt", "keep"));
    testsupport::ScopedLink folderLink(dest_ + "sub", work_ + "outside", true);
    testsupport::ScopedLink fileLink(dest_ + "a.txt", outside + "victim.txt", false);
    // Creating symbolic links can be refused on some systems; the test is skipped rather than
    // failed then.
    if (!folderLink.Made() || !fileLink.Made()) GTEST_SKIP() << "this system made no symbolic link";
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a file into a linked folder", BuildArchive({{"sub/new.txt", "new"}})},
        {"a folder into a linked folder", BuildArchive({{"sub/deeper", "", true}})},
        {"over a linked file", BuildArchive({{"a.txt", "replaced"}})},
        {"an empty file over a linked file", BuildArchive({{"ok.txt", "fine"}, {"a.txt", ""}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::MessageBoxWatcher boxes;
        EXPECT_FALSE(Unzip(c.bytes, dest_));
        // The outside folder still holds only victim.txt, unchanged, and dest_ still holds only
        // the two links.
        EXPECT_EQ(std::vector<std::string>{"victim.txt"}, ListFolder(outside));
        EXPECT_TRUE(ReadFileBytes(outside + "victim.txt") == std::string("keep")) << "the linked file was written";
        EXPECT_EQ((std::vector<std::string>{"a.txt", "sub"}), ListFolder(dest_));
    }
}

// Missing folders, a missing archive and a null path fail quietly: unlike damage, none of them
// shows a box.
TEST_F(UnpackerModule, MissingInputsFailWithoutABox) {
    testsupport::MessageBoxWatcher boxes;
    const std::string bytes = BuildArchive({{"a.txt", "a"}});
    EXPECT_FALSE(Unzip(bytes, work_ + "no such folder\\"));
    EXPECT_EQ(0, unzip_((work_ + "NO_SUCH_ZIP").c_str(), dest_.c_str()));
    EXPECT_EQ(0, unzip_(nullptr, dest_.c_str()));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(UnpackerModule, PathBeyondTheLimitFailsCleanly) {
    // The destination plus the entry path would pass 259 bytes: refused before anything is written,
    // never cut short.
    const std::string longName(MAX_PATH - dest_.size() - 4, 'n');
    // dest_ plus "dir/" plus longName is exactly MAX_PATH, 260 bytes, one past the 259 allowed;
    // the empty listing shows that short.txt, the entry before it, was not written either.
    const std::string bytes = BuildArchive({{"short.txt", "s"}, {"dir/" + longName, "x"}});
    EXPECT_FALSE(Unzip(bytes, dest_));
    EXPECT_EQ(std::vector<std::string>{}, ListFolder(dest_));
}

// --- the optional exports: progress and stop -------------------------------------------------

struct Report {
    DWORD thread;
    std::uint64_t done;
    std::uint64_t total;
};

struct ProgressLog {
    std::vector<Report> reports;
    HANDLE firstReport = nullptr;  // set at the first report
    HANDLE goOn = nullptr;         // the first report waits for it, when given
};

// Appends one report; on the first report only it signals firstReport and then blocks up to 10 s
// on goOn, holding the unpack at that point so a stop can arrive in mid-call.
void __stdcall RecordProgress(void* context, std::uint64_t done, std::uint64_t total) {
    auto* log = static_cast<ProgressLog*>(context);
    log->reports.push_back({GetCurrentThreadId(), done, total});
    if (log->reports.size() == 1 && log->firstReport) {
        SetEvent(log->firstReport);
        if (log->goOn) WaitForSingleObject(log->goOn, 10000);
    }
}

// Eight 1 MiB files, 8 << 20 = 8,388,608 bytes in all: the total every progress report must carry.
std::vector<Item> EightMegabytes() {
    std::vector<Item> items;
    for (int i = 0; i < 8; ++i) items.push_back({"part" + std::to_string(i) + ".bin", std::string(1 << 20, static_cast<char>('a' + i))});
    return items;
}

// Same cast through void* as in SetUp, for the optional exports.
template <typename Proc>
Proc Export(HMODULE module, const char* name) {
    return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

TEST_F(UnpackerModule, ProgressComesOnTheCallingThreadAndEndsAtTheWhole) {
    const auto setProgress = Export<UnzipSetProgressProc>(module_, kUnzipSetProgressExport);
    ASSERT_NE(nullptr, setProgress);
    ProgressLog log;
    // Registered just for this Unzip and cleared afterwards, as `log` lives only in this test.
    setProgress(&RecordProgress, &log);
    ASSERT_TRUE(Unzip(BuildArchive(EightMegabytes()), dest_));
    setProgress(nullptr, nullptr);
    ASSERT_FALSE(log.reports.empty());
    // Every report comes on this thread with the same total, and each `done` is strictly larger
    // than the one before.
    for (std::size_t i = 0; i < log.reports.size(); ++i) {
        EXPECT_EQ(GetCurrentThreadId(), log.reports[i].thread);
        EXPECT_EQ(8u << 20, log.reports[i].total);
        if (i > 0) EXPECT_LT(log.reports[i - 1].done, log.reports[i].done);
    }
    EXPECT_EQ(8u << 20, log.reports.back().done);
}

// The setup asks from its user-interface thread while its worker is inside the module.
TEST_F(UnpackerModule, StopFromAnotherThreadEndsTheCallAndUndoesItsWrites) {
    const auto setProgress = Export<UnzipSetProgressProc>(module_, kUnzipSetProgressExport);
    const auto stop = Export<UnzipStopProc>(module_, kUnzipStopExport);
    ASSERT_NE(nullptr, setProgress);
    ASSERT_NE(nullptr, stop);
    // Large enough that the first report, a few tens of milliseconds in, comes well before the end.
    std::vector<Item> items;
    // 32 files of 2 MiB, 64 MiB in all, to leave plenty of work after the first report.
    for (int i = 0; i < 32; ++i) items.push_back({"big" + std::to_string(i) + ".bin", std::string(2 << 20, static_cast<char>('A' + i))});
    const std::string bytes = BuildArchive(items, archive::Method::kDeflate);  // quicker to make
    testsupport::MessageBoxWatcher boxes;
    ProgressLog log;
    // Manual-reset events, so a signal set before the other side waits is not lost.
    log.firstReport = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    log.goOn = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Waits for the first report, asks for a stop while RecordProgress holds the worker, then
    // releases it to notice the request.
    std::thread canceller([&] {
        WaitForSingleObject(log.firstReport, 10000);
        stop();
        SetEvent(log.goOn);
    });
    setProgress(&RecordProgress, &log);
    EXPECT_FALSE(Unzip(bytes, dest_));
    canceller.join();
    setProgress(nullptr, nullptr);
    EXPECT_FALSE(log.reports.empty());
    EXPECT_EQ(std::vector<std::string>{}, ListFolder(dest_));
    // A stopped call keeps the archive file with the bytes written, as other failures do.
    EXPECT_TRUE(bytes == ReadFileBytes(work_ + "TEST_ZIP"));  // a stop keeps the archive
    // The request stands for the rest of the module's life, and a stop is not reported as damage.
    EXPECT_FALSE(Unzip(BuildArchive({{"a.txt", "a"}}), dest_));
    EXPECT_TRUE(boxes.Boxes().empty());
    CloseHandle(log.firstReport);
    CloseHandle(log.goOn);
}

}  // namespace
