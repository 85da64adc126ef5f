// Extraction of crafted payload files into staging folders on the real file system.
#include <gtest/gtest.h>
#include <windows.h>

#include "engine/private_folder.h"
#include "engine/system_tools.h"
#include "payload/package_settings.h"
#include "payload/unpack_stop.h"
#include "tests/unit/app/child_process.h"
#include "tests/support/files.h"
#include "tests/support/message_boxes.h"
#include "tests/support/prefix_state.h"
#include "tests/unit/payload/payload_support.h"

namespace {

using namespace payload_test;
using namespace testsupport;

// Reports as a string: "S2 A A ..." for SetSteps(2) and each Advance(1).
class RecordingProgress : public IExtractProgress {
public:
    // SetSteps logs "S" plus the count, so SetSteps(2) adds "S2 ".
    void SetSteps(int count) override { calls += "S" + std::to_string(count) + " "; }
    // An advance of one step is logged as "A ", and a larger one as "A" plus its count. The usual
    // log therefore stays short, for example "S2 A A ".
    void Advance(int steps) override { calls += steps == 1 ? "A " : "A" + std::to_string(steps) + " "; }
    std::string calls;
};

// Removes a staging folder the code under test made.
class StagingCleanup {
public:
    // Only a reference to the settings is kept, and stagingFolder is read in the destructor. So
    // the guard can be made before extraction names the folder, but it must not outlive the
    // settings it refers to.
    explicit StagingCleanup(const PackageSettings& settings) : settings_(settings) {}
    ~StagingCleanup() {
        // Extraction holds the folder it made until exit (engine/private_folder.h).
        ReleaseHeldFolders();
        RemoveTree(settings_.stagingFolder);
    }

private:
    const PackageSettings& settings_;
};

// Each n gives three distinct times, a whole number of seconds apart (10000000 ticks of 100 ns
// each). Times(1) is base+101 s for creation, base+102 s for last access and base+103 s for last
// write. This way every record and every field can be told apart.
payload::FileTimes Times(int n) {
    // 2021-01-01 00:00:00 UTC plus whole seconds, so every file system keeps them exactly.
    const std::uint64_t base = 132539328000000000ull;
    const std::uint64_t second = 10000000ull;
    return {base + (100 * n + 1) * second, base + (100 * n + 2) * second, base + (100 * n + 3) * second};
}

// If the file cannot be opened or its times cannot be read, the FileTimes comes back
// default-constructed. Each FILETIME's high and low halves are joined into one 64-bit count.
payload::FileTimes TimesOf(const std::string& path) {
    payload::FileTimes times;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return times;
    FILETIME c, a, w;
    if (GetFileTime(file, &c, &a, &w)) {
        auto join = [](const FILETIME& t) { return (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
        times = {join(c), join(a), join(w)};
    }
    CloseHandle(file);
    return times;
}

// Wine is recognised by the wine_get_version export of its ntdll.
bool RunsUnderWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The name must be 36 characters: '_' at positions 8, 13, 18 and 23, and lower-case hex everywhere
// else. That is the 8-4-4-4-12 layout.
bool IsUniqueName(const std::string& name) {
    if (name.size() != 36) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool separator = (i == 8 || i == 13 || i == 18 || i == 23);
        if (separator ? c != '_' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Two calls in a row must give different names as well as well-formed ones.
TEST(MakeUniqueName, IsALowerCaseGuidWithUnderscores) {
    CSystemTools tools;
    const std::string first = tools.MakeUniqueName();
    const std::string second = tools.MakeUniqueName();
    EXPECT_TRUE(IsUniqueName(first)) << first;
    EXPECT_TRUE(IsUniqueName(second)) << second;
    EXPECT_NE(first, second);
}

TEST(ReadWholeFile, ReadsTheFileIntoOneBlock) {
    ScratchFolder work;
    ASSERT_TRUE(WriteFileBytes(work.Path() + "data.bin", std::string("ab\0cd", 5)));
    ASSERT_TRUE(WriteFileBytes(work.Path() + "empty.bin", ""));
    // A non-null dummy shows that a failed read resets block to nullptr rather than leaving it
    // unchanged.
    unsigned char* block = reinterpret_cast<unsigned char*>(1);
    unsigned char* end = nullptr;

    EXPECT_FALSE(ReadWholeFile(work.Path() + "missing.bin", block, end));
    EXPECT_EQ(nullptr, block);

    // An empty file opens but yields no block.
    EXPECT_TRUE(ReadWholeFile(work.Path() + "empty.bin", block, end));
    EXPECT_EQ(nullptr, block);

    ASSERT_TRUE(ReadWholeFile(work.Path() + "data.bin", block, end));
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(std::string("ab\0cd", 5), std::string(reinterpret_cast<char*>(block), end - block));
    // The block is freed here with GlobalFree, so the caller owns it.
    GlobalFree(block);
}

// The image holds one archive (a name ending in _ZIP), the unpacking module and three plain files.
// setup.ini comes last, so it becomes the description.
TEST(ExtractPayload, WritesEveryRecordAndUnpacksTheArchives) {
    ScratchFolder work;
    const std::string module = FixtureBytes(kFixtureModule);
    ASSERT_FALSE(module.empty());
    const std::string image = kImage +
                              Record("data_ZIP", "FILE:unpacked.txt\nfrom the archive", Times(1)) +
                              Record("ZURIZU.dll", module, Times(2)) +
                              Record("readme.txt", "hello\r\n", Times(3)) +
                              Record("empty.txt", "", Times(4)) +
                              Record("setup.ini", "[Strings]\r\nProductName=X\r\n", Times(5));
    ASSERT_TRUE(WriteFileBytes(work.Path() + "setup.exe", image));

    PackageSettings settings;
    RecordingProgress progress;
    settings.progressSink = &progress;
    StagingCleanup cleanup(settings);
    // 1 means the records were written and the archive was unpacked.
    ASSERT_EQ(1, settings.ExtractPayloadFrom(work.Path() + "setup.exe"));

    // <temp>\<guid with "_">_zavo\, made fresh for this run.
    const std::string& staging = settings.stagingFolder;
    const std::string temp = TempFolder();
    ASSERT_EQ(temp, staging.substr(0, temp.size()));
    // The staging path is the temp folder, then the 36-character name, then "_zavo\" (6
    // characters).
    ASSERT_EQ(temp.size() + 36 + 6, staging.size());
    EXPECT_TRUE(IsUniqueName(staging.substr(temp.size(), 36))) << staging;
    EXPECT_EQ("_zavo\\", staging.substr(staging.size() - 6));

    // The times first: reading a file moves its last-access time. The module read the archive
    // and the loader the module, so those two keep only their other times. Wine cannot set a creation time on a Linux
    // file system (it reports the last-write time instead), so that one is checked on Windows.
    const bool keepsCreation = !RunsUnderWine();
    // readSince marks the files that are read again after being written, so their last-access time
    // is not compared.
    const struct {
        const char* name;
        int times;
        bool readSince;
    } timed[] = {{"data_ZIP", 1, true},
                 {"ZURIZU.dll", 2, true},
                 {"readme.txt", 3, false},
                 {"empty.txt", 4, false},
                 {"setup.ini", 5, false}};
    for (const auto& t : timed) {
        const payload::FileTimes expected = Times(t.times), actual = TimesOf(staging + t.name);
        if (keepsCreation) {
            EXPECT_EQ(expected.creation, actual.creation) << t.name;
        }
        if (!t.readSince) {
            EXPECT_EQ(expected.lastAccess, actual.lastAccess) << t.name;
        }
        EXPECT_EQ(expected.lastWrite, actual.lastWrite) << t.name;
    }

    // unpack_log.txt and unpacked.txt come from the module's unpacking, not from records of the
    // image.
    EXPECT_EQ((std::vector<std::string>{"ZURIZU.dll", "data_ZIP", "empty.txt", "readme.txt", "setup.ini",
                                        "unpack_log.txt", "unpacked.txt"}),
              ListFolder(staging));
    EXPECT_EQ(module, ReadFileBytes(staging + "ZURIZU.dll"));
    EXPECT_EQ("hello\r\n", ReadFileBytes(staging + "readme.txt"));
    EXPECT_EQ("", ReadFileBytes(staging + "empty.txt"));
    EXPECT_EQ("[Strings]\r\nProductName=X\r\n", ReadFileBytes(staging + "setup.ini"));
    // The last record written becomes the description path.
    EXPECT_EQ(staging + "setup.ini", settings.descriptionPath);

    // The module was handed the archive's full path and the staging folder.
    EXPECT_EQ(staging + "data_ZIP|" + staging + "|000\n", ReadFileBytes(staging + "unpack_log.txt"));
    EXPECT_EQ("from the archive", ReadFileBytes(staging + "unpacked.txt"));

    // Two steps announced, one per marker (five), then after unpacking and after freeing.
    EXPECT_EQ("S2 A A A A A A A ", progress.calls);
}

// Two extractions of the same image go to different folders, and each folder gets its own copy of
// every record.
TEST(ExtractPayload, EachRunGetsItsOwnStagingFolder) {
    ScratchFolder work;
    const std::string image = kImage + Record("ZURIZU.dll", FixtureBytes(kFixtureModule)) + Record("d.ini", "");
    ASSERT_TRUE(WriteFileBytes(work.Path() + "setup.exe", image));
    PackageSettings first, second;
    StagingCleanup cleanFirst(first), cleanSecond(second);
    ASSERT_EQ(1, first.ExtractPayloadFrom(work.Path() + "setup.exe"));
    ASSERT_EQ(1, second.ExtractPayloadFrom(work.Path() + "setup.exe"));
    EXPECT_NE(first.stagingFolder, second.stagingFolder);
    EXPECT_TRUE(PathExists(first.stagingFolder + "d.ini"));
    EXPECT_TRUE(PathExists(second.stagingFolder + "d.ini"));
}

// Both cases return 0 and write no files into the staging folder. Only the second shows a message
// box, because it reaches the module load, which fails.
TEST(ExtractPayload, FailsWithoutAnImageOrAModule) {
    ScratchFolder work;
    {
        // The image cannot be read: 0, no message; the fresh folder is named so it is removed at exit.
        PackageSettings settings;
        StagingCleanup cleanup(settings);
        MessageBoxWatcher boxes;
        EXPECT_EQ(0, settings.ExtractPayloadFrom(work.Path() + "missing.exe"));
        EXPECT_TRUE(PathExists(settings.stagingFolder));
        EXPECT_TRUE(ListFolder(settings.stagingFolder).empty());
        EXPECT_TRUE(boxes.Boxes().empty());
    }
    {
        // No marker at all: nothing is written and the module cannot be loaded.
        ASSERT_TRUE(WriteFileBytes(work.Path() + "plain.exe", kImage));
        PackageSettings settings;
        RecordingProgress progress;
        settings.progressSink = &progress;
        StagingCleanup cleanup(settings);
        MessageBoxWatcher boxes;
        EXPECT_EQ(0, settings.ExtractPayloadFrom(work.Path() + "plain.exe"));
        EXPECT_TRUE(ListFolder(settings.stagingFolder).empty());
        EXPECT_EQ("", settings.descriptionPath);
        ASSERT_EQ(1u, boxes.Boxes().size());
        EXPECT_EQ("加载解压DLL失败，错误号：126", boxes.Boxes()[0].text);
        // With no marker found, only the two steps announced by S2 are advanced.
        EXPECT_EQ("S2 A A ", progress.calls);
    }
}

// --- reading the setup file through its window ----------------------------------------------

// A record whose content is `size` bytes of a pattern with "}" in it (no marker).
std::string Filler(std::size_t size, char salt) {
    // For example, Filler(5, 'a') gives "}bcde". A '}' appears every 97 bytes, and the 13-byte
    // cycle changes with salt.
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = (i % 97 == 0) ? '}' : static_cast<char>(salt + i % 13);
    return s;
}

TEST(WritePayloadFromFile, MarkersAcrossTheWindowBorderAndRecordsLargerThanIt) {
    // The second marker starts this many bytes before a window border: cut after 1, 19 or 37 of
    // its bytes, ending right at the border, or starting exactly on it.
    const std::size_t image = kImage.size();
    const std::size_t header = Record("first.bin", "").size();
    for (std::size_t before : {0u, 1u, 19u, 37u, 38u, 39u}) {
        SCOPED_TRACE(before);
        ScratchFolder work;
        // This size makes image + header + first end exactly at kPayloadWindowSize - before, which
        // is where the second marker begins. header is the size of a first.bin record with no
        // content.
        const std::string first = Filler(kPayloadWindowSize - before - image - header, 'a');
        const std::string big = Filler(2 * kPayloadWindowSize + 12345, 'k');  // spans three windows
        const std::string marker = payload::BuildMarker();
        const std::string payload = kImage + Record("first.bin", first, Times(1)) + Record("big.bin", big, Times(2)) +
                                    Record("brace.txt", "x}", Times(3)) + Record("desc.ini", "[Strings]" + marker.substr(0, 20));
        // The search starts after image, so the match is the second marker, not the one opening
        // first.bin.
        ASSERT_EQ(kPayloadWindowSize - before, payload.find(marker, image + 1));
        ASSERT_TRUE(WriteFileBytes(work.Path() + "setup.exe", payload));

        ScratchFolder staging;
        PackageSettings settings;
        settings.stagingFolder = staging.Path();
        RecordingProgress progress;
        settings.progressSink = &progress;
        std::vector<std::string> archives;
        ASSERT_TRUE(settings.WritePayloadFromFile(work.Path() + "setup.exe", archives));
        EXPECT_EQ((std::vector<std::string>{"big.bin", "brace.txt", "desc.ini", "first.bin"}), ListFolder(staging.Path()));
        EXPECT_TRUE(first == ReadFileBytes(staging.Path() + "first.bin"));
        EXPECT_TRUE(big == ReadFileBytes(staging.Path() + "big.bin"));
        EXPECT_EQ("x}", ReadFileBytes(staging.Path() + "brace.txt"));
        EXPECT_EQ("[Strings]" + marker.substr(0, 20), ReadFileBytes(staging.Path() + "desc.ini"));
        EXPECT_EQ(Times(2).lastWrite, TimesOf(staging.Path() + "big.bin").lastWrite);
        EXPECT_EQ(staging.Path() + "desc.ini", settings.descriptionPath);
        // There is one advance for each of the four markers and none after them, since writing
        // alone does not unpack.
        EXPECT_EQ("S2 A A A A ", progress.calls);
    }
}

// A missing file and an empty file both fail before any steps are announced.
TEST(WritePayloadFromFile, NothingToReadIsAFailureWithNoStep) {
    ScratchFolder work;
    ASSERT_TRUE(WriteFileBytes(work.Path() + "empty.exe", ""));
    for (const char* name : {"missing.exe", "empty.exe"}) {
        PackageSettings settings;
        settings.stagingFolder = work.Path();
        RecordingProgress progress;
        settings.progressSink = &progress;
        std::vector<std::string> archives;
        EXPECT_FALSE(settings.WritePayloadFromFile(work.Path() + name, archives)) << name;
        EXPECT_EQ("", progress.calls) << name;
    }
}

// Asks for a stop once the big record has begun; runs as a child process, since a stop request
// stays for the rest of the process.
class StopAtSecondMarker : public IExtractProgress {
public:
    void SetSteps(int) override {}
    // The second advance comes at cut_ZIP, the record after small.txt, so the stop arrives while
    // that record is being written.
    void Advance(int) override {
        if (++markers == 2) RequestUnpackStop();
    }
    int markers = 0;
};

// The DISABLED_ prefix keeps this test out of a normal run; only the parent starts it by name. The
// exit codes are 0 for a pass, 2 when writing reported success, and 3 when the folder holds more
// or other than small.txt.
TEST(WritePayloadFromFile, DISABLED_StopChild) {
    char value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA("ZAVO_STOP_TEST_FOLDER", value, sizeof value);
    ASSERT_TRUE(length > 0 && length < sizeof value);
    const std::string folder(value, length);
    PackageSettings settings;
    settings.stagingFolder = folder + "staging\\";
    StopAtSecondMarker progress;
    settings.progressSink = &progress;
    std::vector<std::string> archives;
    if (settings.WritePayloadFromFile(folder + "setup.exe", archives)) ExitProcess(2);
    ExitProcess(ListFolder(settings.stagingFolder) == std::vector<std::string>{"small.txt"} ? 0 : 3);
}

// The child inherits the folder through the environment variable and stops itself midway. The only
// file left must be small.txt: cut_ZIP is removed and never.txt is never written.
TEST(WritePayloadFromFile, StopEndsTheWritingAndRemovesTheCutRecord) {
    ScratchFolder work;
    const std::string payload =
        kImage + Record("small.txt", "s") + Record("cut_ZIP", Filler(3 * kPayloadWindowSize, 'c')) + Record("never.txt", "n");
    ASSERT_TRUE(WriteFileBytes(work.Path() + "setup.exe", payload));
    ASSERT_TRUE(CreateDirectoryA((work.Path() + "staging").c_str(), nullptr));
    ScopedEnvironment folder("ZAVO_STOP_TEST_FOLDER", work.Path());
    char self[MAX_PATH] = {};
    // The child runs this same test executable, filtered to the stop test.
    GetModuleFileNameA(nullptr, self, sizeof self);
    EXPECT_EQ(0, testing_child::RunChildTest(self, "WritePayloadFromFile.DISABLED_StopChild"));
    EXPECT_EQ(std::vector<std::string>{"small.txt"}, ListFolder(work.Path() + "staging\\"));
}

// The record writing on its own (no unpacking, no pause), on payloads with awkward records.
class WriteRecords : public ::testing::Test {
protected:
    // Writes every record of `image` into a fresh staging folder; returns the archive list.
    std::vector<std::string> Write(const std::string& image) {
        // This calls WritePayloadRecords directly on bytes in memory, with no progress sink and no
        // unpacking.
        settings.stagingFolder = staging.Path();
        std::vector<std::string> archives;
        const auto* begin = reinterpret_cast<const unsigned char*>(image.data());
        settings.WritePayloadRecords(begin, begin + image.size(), archives);
        return archives;
    }
    ScratchFolder staging;
    PackageSettings settings;
};

// The earlier content is longer, so an untruncated file would still show its tail after "second".
// The time checked is the second record's.
TEST_F(WriteRecords, LaterRecordOfTheSameNameReplacesTheEarlier) {
    Write(kImage + Record("same.txt", "first, longer", Times(1)) + Record("same.txt", "second", Times(2)) +
          Record("desc.ini", "x"));
    EXPECT_EQ("second", ReadFileBytes(staging.Path() + "same.txt"));
    EXPECT_EQ(Times(2).lastWrite, TimesOf(staging.Path() + "same.txt").lastWrite);
}

// Only names ending in _ZIP, in any case, become archives. They are listed in record order, joined
// onto the staging folder; "zip" and "d.zip" are left out.
TEST_F(WriteRecords, ArchivesAreNamedEndingInZipInAnyCase) {
    const auto archives = Write(kImage + Record("A_ZIP", "a") + Record("b_zip", "b") + Record("c_Zip", "c") +
                                Record("zip", "no") + Record("d.zip", "no") + Record("desc.ini", "x"));
    const std::string s = staging.Path();
    EXPECT_EQ((std::vector<std::string>{s + "A_ZIP", s + "b_zip", s + "c_Zip"}), archives);
}

// Neither the '}' at the end of brace.txt nor the partial marker at the end of prefix.txt starts a
// record, so next.txt stays a record of its own.
TEST_F(WriteRecords, RecordEndingLikeTheMarkerDoesNotSwallowTheNext) {
    const std::string marker = payload::BuildMarker();
    Write(kImage + Record("brace.txt", "ends in }") + Record("prefix.txt", "x" + marker.substr(0, 20)) +
          Record("next.txt", "next") + Record("desc.ini", "x"));
    EXPECT_EQ("ends in }", ReadFileBytes(staging.Path() + "brace.txt"));
    EXPECT_EQ("x" + marker.substr(0, 20), ReadFileBytes(staging.Path() + "prefix.txt"));
    EXPECT_EQ("next", ReadFileBytes(staging.Path() + "next.txt"));
    EXPECT_EQ(staging.Path() + "desc.ini", settings.descriptionPath);
}

// A full marker with nothing after it, at the very end, stays part of the last record's content.
TEST_F(WriteRecords, LastRecordRunsToTheEndOfTheFileMarkerThereIncluded) {
    const std::string marker = payload::BuildMarker();
    Write(kImage + Record("first.bin", "1") + Record("last.bin", std::string("tail\0", 5) + marker));
    EXPECT_EQ(std::string("tail\0", 5) + marker, ReadFileBytes(staging.Path() + "last.bin"));
    EXPECT_EQ((std::vector<std::string>{"first.bin", "last.bin"}), ListFolder(staging.Path()));
}

// The description is whichever record comes last, even an archive name.
TEST_F(WriteRecords, LastRecordBecomesTheDescriptionWhateverItsName) {
    Write(kImage + Record("setup.ini", "[Strings]") + Record("late_ZIP", "z"));
    EXPECT_EQ(staging.Path() + "late_ZIP", settings.descriptionPath);
}

TEST_F(WriteRecords, DamagedAndUnsafeRecordsAreSkippedAndNothingLandsOutside) {
    const std::string times(24, '\0');
    const std::string marker = payload::BuildMarker();
    // A name that is bare but makes the path longer than 259 bytes.
    const std::string tooLong(260 - staging.Path().size(), 'n');
    const std::string fits(259 - staging.Path().size(), 'f');
    const std::string outsideName = "escape_" + CSystemTools().MakeUniqueName() + ".txt";
    Write(kImage + Record("ok1.txt", "1") +
          Record("..\\" + outsideName, "out") +     // climbs out of the staging folder
          Record("sub\\inner.txt", "in") +          // a folder
          Record("C:" + outsideName, "drive") +     // a drive
          Record("ok2.txt:stream", "ads") +         // an alternate stream
          Record("..", "dots") + Record("", "no name") + Record("NUL", "device") +
          Record(tooLong, "long") + Record(fits, "fits") +
          marker + times.substr(0, 10) +           // shorter than the header
          marker + times + "no zero byte" +         // name runs into the next marker
          Record("ok3.txt", "3"));
    // Only ok1.txt, fits and ok3.txt are written. The record found after the two damaged markers
    // is still read, and it becomes the description.
    EXPECT_EQ((std::vector<std::string>{fits, "ok1.txt", "ok3.txt"}), ListFolder(staging.Path()));
    EXPECT_EQ("1", ReadFileBytes(staging.Path() + "ok1.txt"));
    EXPECT_EQ("fits", ReadFileBytes(staging.Path() + fits));
    EXPECT_EQ("3", ReadFileBytes(staging.Path() + "ok3.txt"));
    // Neither the temp folder nor the current directory gains the escape file.
    EXPECT_FALSE(PathExists(TempFolder() + outsideName));
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof current, current);
    EXPECT_FALSE(PathExists(std::string(current) + "\\" + outsideName));
    EXPECT_EQ(staging.Path() + "ok3.txt", settings.descriptionPath);
}

TEST_F(WriteRecords, DamagedLastRecordLeavesTheDescriptionAtTheRecordBefore) {
    // The trailing marker is followed by 30 bytes of 0x01 and no zero byte, so no record is made.
    // The description stays at desc.ini.
    Write(kImage + Record("desc.ini", "x") + payload::BuildMarker() + std::string(30, '\x01'));
    EXPECT_EQ((std::vector<std::string>{"desc.ini"}), ListFolder(staging.Path()));
    EXPECT_EQ(staging.Path() + "desc.ini", settings.descriptionPath);
}

TEST_F(WriteRecords, RecordThatCannotBeCreatedIsSkipped) {
    // A folder of that name stands in the way of the first record.
    ASSERT_TRUE(CreateDirectoryA((staging.Path() + "taken").c_str(), nullptr));
    const unsigned char nothing = 0;
    // A null record start is refused with false.
    EXPECT_FALSE(settings.WritePayloadRecord(nullptr, &nothing, staging.Path(), nullptr));
    // The folder named "taken" makes that file impossible to create, so the record is skipped.
    // after.txt is still written and becomes the description.
    Write(kImage + Record("taken", "x") + Record("after.txt", "y"));
    EXPECT_EQ("y", ReadFileBytes(staging.Path() + "after.txt"));
    EXPECT_EQ(staging.Path() + "after.txt", settings.descriptionPath);
}

}  // namespace
