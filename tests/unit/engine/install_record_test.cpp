// The install record on the real record folder below the system directory. Each test uses a
// product identifier of its own and removes the record file it made.
#include <gtest/gtest.h>
#include <windows.h>

#include "engine/install_record.h"
#include "engine/system_tools.h"
#include "tests/support/files.h"
#include "tests/support/prefix_state.h"
#include "payload/package_settings.h"

namespace {

using testsupport::IsFile;
using testsupport::IsFolder;
using testsupport::ReadFileBytes;
using testsupport::ScopedEnvironment;
using testsupport::ScratchFolder;
using testsupport::WriteFileBytes;

// Two bytes that form one double-byte character whose second byte equals the backslash code 0x5C.
// The tests use it to check that a value ending in this trail byte is not taken as already ending
// in a separator. For example, "C:\\" + kTrail5C must still gain a backslash.
const std::string kTrail5C = "\x81\x5C";  // "乗"
// Entries of one list that Load reads at most.
constexpr std::size_t kMaxListEntries = 4096;
// RunInstallProgram must hand back this message when the install program exits with code -5. It is
// compared byte for byte.
const char kRegistryBlocked[] =
    "安装可能不正确，某些防火墙或防病毒软件阻止了对注册表的写入，请关闭你的防火墙或防病毒软件，然后，继续安装！";

// The shared folder that holds one record file per product identifier. The file name is the bare
// identifier with nothing added, as path_ in SetUp shows.
std::string RecordFolder() { return testsupport::SystemFolder() + "\\ZAVOUPCom\\"; }

// Clears whatever sits at a record path, file or folder, because one test plants a folder there.
// It returns quietly when nothing exists.
void RemoveRecordFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    // Attributes are reset first because DeleteFileA fails on a read-only file, and one test
    // leaves the record read-only.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveDirectoryA(path.c_str());
    else
        DeleteFileA(path.c_str());
}

// Fixture that gives each test a fresh product identifier and the record path that identifier maps
// to. The global settings are put back in TearDown, so later tests see the identifier from before.
class InstallRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedId_ = theSettings.productId;
        // A name unique to this run keeps tests apart from each other and from any real product's
        // record in the shared folder.
        theSettings.productId = testsupport::UniqueName("zavo_record_test");
        // Built here by hand rather than taken from GetRecordPath, so the class is checked against
        // an independent path.
        path_ = RecordFolder() + theSettings.productId;
    }
    void TearDown() override {
        // Runs before the identifier is restored. path_ still names the file made under the
        // fixture's identifier, even when a test changed productId on the way.
        RemoveRecordFile(path_);
        theSettings.productId = savedId_;
    }

    // A record as an install action leaves it.
    static InstallRecord Sample() {
        // Covers both shortcut forms: one with a start menu folder and a desktop link with an
        // empty folder. It also puts non-ASCII text in the key, links and product name. Tests
        // compare against a fresh Sample() to prove that a failed Load changed nothing.
        InstallRecord record;
        record.SetSetupDirectory("C:\\P");
        record.SetInstallExe("C:\\P\\inst.exe");
        record.SetUninstallKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\示例");
        record.SetDirectories({"C:\\P\\"});
        record.AddShortcut({"C:\\Menu\\示例\\", "C:\\Menu\\示例\\示例.lnk"});
        record.AddShortcut({"", "C:\\Desktop\\示例.lnk"});
        record.AddFile("a.exe");
        record.AddFile("b.dll");
        record.SetProductName("示例产品");
        return record;
    }

    std::string savedId_;
    std::string path_;
};

// Compares field by field, with shortcuts in order and their index streamed into any failure. The
// ASSERT on size returns early, before the loop could index past the shorter list.
void ExpectSameRecord(const InstallRecord& expected, const InstallRecord& actual) {
    EXPECT_EQ(expected.productname, actual.productname);
    EXPECT_EQ(expected.setupdirectory, actual.setupdirectory);
    EXPECT_EQ(expected.installexe, actual.installexe);
    EXPECT_EQ(expected.uninstallkey, actual.uninstallkey);
    ASSERT_EQ(expected.shortcuts.size(), actual.shortcuts.size());
    for (std::size_t i = 0; i < expected.shortcuts.size(); ++i) {
        EXPECT_EQ(expected.shortcuts[i].directory, actual.shortcuts[i].directory) << i;
        EXPECT_EQ(expected.shortcuts[i].link, actual.shortcuts[i].link) << i;
    }
    EXPECT_EQ(expected.directories, actual.directories);
    EXPECT_EQ(expected.files, actual.files);
}

TEST_F(InstallRecordTest, RecordPathIsBelowTheSystemFolder) {
    InstallRecord record;
    EXPECT_EQ(path_, record.GetRecordPath());
    // The first GetRecordPath call already made the shared folder exist.
    EXPECT_TRUE(IsFolder(RecordFolder()));
    // When the shared folder is missing (and can go, i.e. is empty), the path query makes it.
    if (RemoveDirectoryA(RecordFolder().c_str())) {
        EXPECT_EQ(path_, record.GetRecordPath());
        EXPECT_TRUE(IsFolder(RecordFolder()));
    }
    // With an empty identifier the path is empty, not the shared folder itself.
    theSettings.productId.clear();
    EXPECT_EQ("", record.GetRecordPath());
}

// Pins the exact bytes Save writes. The setup keys are written with " = " and quoted values, in
// the order installexe, setupdirectory, uninstallkey, productname. The lists use "key=value" with
// the count first, and each shortcut writes its link before its directory. Every line ends in CRLF
// and a blank line closes the file. setupdirectory shows the backslash added by SetSetupDirectory.
TEST_F(InstallRecordTest, SavedFileHasTheExactText) {
    InstallRecord record = Sample();
    ASSERT_TRUE(record.Save());
    const std::string expected =
        "[setup]\r\n"
        "installexe = \"C:\\P\\inst.exe\"\r\n"
        "setupdirectory = \"C:\\P\\\"\r\n"
        "uninstallkey = \"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\示例\"\r\n"
        "productname = \"示例产品\"\r\n"
        "[shortcuts]\r\n"
        "shortcuts_count=2\r\n"
        "shortcut_0_link=\"C:\\Menu\\示例\\示例.lnk\"\r\n"
        "shortcut_0_directory=\"C:\\Menu\\示例\\\"\r\n"
        "shortcut_1_link=\"C:\\Desktop\\示例.lnk\"\r\n"
        "shortcut_1_directory=\"\"\r\n"
        "[directories]\r\n"
        "directory_count=1\r\n"
        "directory_0=\"C:\\P\\\"\r\n"
        "[files]\r\n"
        "file_count=2\r\n"
        "file_0=\"a.exe\"\r\n"
        "file_1=\"b.dll\"\r\n"
        "\r\n";
    EXPECT_EQ(expected, ReadFileBytes(path_));
}

TEST_F(InstallRecordTest, EmptyRecordWritesZeroCountsAndLoadsEmpty) {
    InstallRecord empty;
    ASSERT_TRUE(empty.Save());
    EXPECT_EQ(
        "[setup]\r\ninstallexe = \"\"\r\nsetupdirectory = \"\"\r\nuninstallkey = \"\"\r\nproductname = \"\"\r\n"
        "[shortcuts]\r\nshortcuts_count=0\r\n[directories]\r\ndirectory_count=0\r\n[files]\r\nfile_count=0\r\n\r\n",
        ReadFileBytes(path_));
    // Loading into a filled Sample and matching the empty record shows that Load clears every
    // field the file leaves empty, rather than keeping old values.
    InstallRecord loaded = Sample();
    ASSERT_TRUE(loaded.Load());
    ExpectSameRecord(empty, loaded);
}

TEST_F(InstallRecordTest, RoundTripKeepsValuesAndOrder) {
    InstallRecord record = Sample();
    record.SetSetupDirectory("C:\\" + kTrail5C);  // ends in a 0x5C trail byte, not in "\"
    record.AddFile("z.txt");
    // The duplicate a.exe is kept, so files behaves as an ordered list, not a set.
    record.AddFile("a.exe");  // duplicates stay
    record.AddFile("sub" + kTrail5C + ".txt");
    ASSERT_TRUE(record.Save());
    EXPECT_EQ("C:\\" + kTrail5C + "\\", record.setupdirectory);

    InstallRecord loaded;
    ASSERT_TRUE(loaded.Load());
    ExpectSameRecord(record, loaded);
    ASSERT_TRUE(loaded.Load());  // a second load replaces, never appends
    ExpectSameRecord(record, loaded);
}

// 600 bytes cycling a..z, so a cut at any offset would show. Save writes the value whole, but Load
// returns only the first 511 bytes, both for setup values and for list entries.
TEST_F(InstallRecordTest, LongValuesComeBackCutTo511Bytes) {
    InstallRecord record;
    std::string value(600, 'v');
    for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>('a' + i % 26);
    record.SetProductName(value);
    record.AddFile(value);
    ASSERT_TRUE(record.Save());
    // value_or("") makes a missing file fail the find instead of dereferencing an empty optional.
    EXPECT_NE(std::string::npos, ReadFileBytes(path_).value_or("").find("productname = \"" + value + "\"\r\n"));  // written whole
    InstallRecord loaded;
    ASSERT_TRUE(loaded.Load());
    EXPECT_EQ(value.substr(0, 511), loaded.productname);
    ASSERT_EQ(1u, loaded.files.size());
    EXPECT_EQ(value.substr(0, 511), loaded.files[0]);
}

TEST_F(InstallRecordTest, SavedRecordIsHiddenAndKeepsItsAttributes) {
    InstallRecord record = Sample();
    ASSERT_TRUE(record.Save());
    EXPECT_TRUE(GetFileAttributesA(path_.c_str()) & FILE_ATTRIBUTE_HIDDEN);

    // A hidden (and here also read-only) record from before is replaced, not refused.
    ASSERT_TRUE(SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
    record.SetProductName("second");
    // Clearing files checks that the rewrite drops file_count to 0 and leaves no old entries
    // behind.
    record.files.clear();
    ASSERT_TRUE(record.Save());
    const DWORD attributes = GetFileAttributesA(path_.c_str());
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
    // After rewriting a hidden, read-only record, both attributes are still set.
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
    InstallRecord loaded;
    ASSERT_TRUE(loaded.Load());
    EXPECT_EQ("second", loaded.productname);
    EXPECT_TRUE(loaded.files.empty());
}

TEST_F(InstallRecordTest, SaveThatCannotWriteReportsFailure) {
    InstallRecord record = Sample();
    // The record path is taken by a folder.
    ASSERT_TRUE(CreateDirectoryA(path_.c_str(), nullptr));
    EXPECT_FALSE(record.Save());
    EXPECT_TRUE(IsFolder(path_));
    RemoveDirectoryA(path_.c_str());

    // The record file is held open without sharing by someone else.
    ASSERT_TRUE(record.Save());
    const auto before = ReadFileBytes(path_);
    ASSERT_TRUE(before);
    // Share mode 0 denies every other open, so Save cannot open the file for writing.
    HANDLE held = CreateFileA(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    record.SetProductName("changed");
    EXPECT_FALSE(record.Save());
    CloseHandle(held);
    EXPECT_EQ(before, ReadFileBytes(path_));
    EXPECT_TRUE(GetFileAttributesA(path_.c_str()) & FILE_ATTRIBUTE_HIDDEN);  // given back

    // No product identifier: no path, nothing written.
    theSettings.productId.clear();
    // With no identifier there is no path, so both Save and a fresh Load report false.
    EXPECT_FALSE(record.Save());
    InstallRecord other;
    EXPECT_FALSE(other.Load());
}

TEST_F(InstallRecordTest, LoadOfAMissingRecordLeavesTheObjectAlone) {
    InstallRecord record = Sample();
    // Load returns false and, as the IsFile check below shows, does not create an empty record
    // file while trying.
    EXPECT_FALSE(record.Load());
    ExpectSameRecord(Sample(), record);
    EXPECT_FALSE(IsFile(path_));
}

// Files written straight to disk are read by profile rules, case by case. Section and key names
// match in any letter case, and blanks around names and values are dropped. Quotes are optional. A
// count keeps its leading digits ("1x" gives 1), while a non-number or negative count gives no
// entries. Missing entries come back as empty strings, so count 3 with only file_1 gives {"", "b",
// ""}. Two missing shortcuts give two empty shortcuts.
TEST_F(InstallRecordTest, LoadReadsHandWrittenFilesByProfileRules) {
    struct Case {
        const char* name;
        std::string text;
        std::string productname;
        std::vector<std::string> files;
        std::size_t shortcuts;
    } cases[] = {
        {"empty file", "", "", {}, 0},
        {"setup keys missing", "[files]\r\nfile_count=1\r\nfile_0=\"x\"\r\n", "", {"x"}, 0},
        {"blanks, case, unquoted", "[SETUP]\r\n  ProductName   =   plain  \r\n[Files]\r\nFILE_COUNT = 2 \r\nfile_0 = a\r\nfile_1=\"b\"\r\n",
         "plain", {"a", "b"}, 0},
        {"count larger than entries", "[files]\r\nfile_count=3\r\nfile_1=\"b\"\r\n", "", {"", "b", ""}, 0},
        {"count not a number", "[files]\r\nfile_count=many\r\nfile_0=\"a\"\r\n", "", {}, 0},
        {"count with trailing text", "[files]\r\nfile_count=1x\r\nfile_0=\"a\"\r\n", "", {"a"}, 0},
        {"negative count", "[files]\r\nfile_count=-5\r\nfile_0=\"a\"\r\n[shortcuts]\r\nshortcuts_count=-1\r\n", "", {}, 0},
        {"shortcut entries missing", "[shortcuts]\r\nshortcuts_count=2\r\n", "", {}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveRecordFile(path_);
        ASSERT_TRUE(WriteFileBytes(path_, c.text));
        InstallRecord record = Sample();
        // Every case loads, even the empty file: any readable file counts as a record, however
        // little it holds.
        ASSERT_TRUE(record.Load());
        EXPECT_EQ(c.productname, record.productname);
        // No text sets installexe or directories, so Sample's values for them must be gone after
        // Load.
        EXPECT_EQ("", record.installexe);
        EXPECT_EQ(c.files, record.files);
        EXPECT_EQ(c.shortcuts, record.shortcuts.size());
        EXPECT_TRUE(record.directories.empty());
    }
}

TEST_F(InstallRecordTest, DamagedHugeCountDoesNotRunAway) {
    // A count no record can hold: the loader stops at its limit of entries instead of reading
    // two thousand million missing keys.
    const std::string text = "[files]\r\nfile_count=2000000000\r\nfile_0=\"a\"\r\n";
    ASSERT_TRUE(WriteFileBytes(path_, text));
    InstallRecord record;
    ASSERT_TRUE(record.Load());
    ASSERT_FALSE(record.files.empty());
    EXPECT_EQ("a", record.files[0]);
    // The count 2000000000 yields exactly the limit: entry 0 is "a" and the other 4095 are empty.
    EXPECT_EQ(kMaxListEntries, record.files.size());
}

// Damaged and hand-made record files: each loads within bounds, as the profile rules read it
// (missing entries as empty strings), or is no record at all; none makes the loader hang, crash
// or allocate without bound.
TEST_F(InstallRecordTest, DamagedFilesLoadWithinBounds) {
    // Filler that is no key of any list: a large file to search through for every key asked.
    std::string junk;
    while (junk.size() < 450 * 1024) junk += "junk line " + std::to_string(junk.size()) + " = x\r\n";
    // 510 'v' bytes followed by a two-byte character. The expected value is the 510 'v' bytes
    // alone, so the half character at the cut is dropped rather than kept as a lone lead byte.
    std::string cutCharacter(510, 'v');
    cutCharacter += kTrail5C;  // its lead byte is byte 511: the buffer ends in the middle of it
    const std::string sound = "[setup]\r\nsetupdirectory = \"C:\\P\\\"\r\n[files]\r\nfile_count=2\r\nfile_0=\"a.exe\"\r\nfile_1=\"b.dll\"\r\n";
    std::string lf = sound, cr = sound;
    // The same record again, with LF-only line ends and then CR-only ones. All three must load the
    // same values.
    for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.replace(at, 2, "\n");
    for (std::size_t at; (at = cr.find("\r\n")) != std::string::npos;) cr.replace(at, 2, "\r");
    const std::string padding = "; nothing but padding up to the limit\r\n";
    // padded stays at or below 1u << 20 bytes and must still load. The "larger than any record"
    // case adds 66 more bytes to pass that size. Load must then return false and leave the object
    // untouched.
    std::string padded = sound + "[padding]\r\n";
    while (padded.size() + padding.size() <= (1u << 20)) padded += padding;
    // Holds zero bytes inside values and after them. sizeof - 1 drops only the terminator, so the
    // inner zeros reach the file. Three entries are expected, and file_1 must read "c" (checked at
    // 332).
    static const char binary[] = "[files]\r\nfile_count=3\r\nfile_0=\"\x01\xff\x80\"\r\nfile_1=\"c\"\r\nfile_2=\"a\0b\"\r\n\xfe\xfe\0\0junk\r\n";

    // When files is empty only fileCount is checked, which allows cases where just the number of
    // entries matters.
    struct Case {
        const char* name;
        std::string text;
        bool loads;
        std::string setupdirectory;
        std::vector<std::string> files;  // expected; `fileCount` when only the count matters
        std::size_t fileCount;
        std::size_t shortcuts;
    } cases[] = {
        {"CRLF", sound, true, "C:\\P\\", {"a.exe", "b.dll"}, 2, 0},
        {"LF only", lf, true, "C:\\P\\", {"a.exe", "b.dll"}, 2, 0},
        {"CR only", cr, true, "C:\\P\\", {"a.exe", "b.dll"}, 2, 0},
        {"0 bytes", "", true, "", {}, 0, 0},
        {"value cut inside a double-byte character",
         "[setup]\r\nsetupdirectory=\"" + cutCharacter + "\"\r\n", true, std::string(510, 'v'), {}, 0, 0},
        {"count far beyond a large file's entries",
         "[files]\r\nfile_count=2000000000\r\n" + junk + "[shortcuts]\r\nshortcuts_count=2147483647\r\n" + junk, true, "",
         {}, kMaxListEntries, kMaxListEntries},
        {"entries beyond the limit are not read",
         "[files]\r\nfile_count=9000\r\nfile_1=\"b\"\r\nfile_4095=\"last\"\r\nfile_4096=\"over\"\r\nfile_8999=\"over\"\r\n",
         true, "", {}, kMaxListEntries, 0},
        {"keys in other letter case, with blanks, and not as Save writes them",
         "[FILES]\r\nFile_Count=4\r\n  FILE_0 = \"A\"  \r\nfile_01=\"not 1\"\r\nfile_+2=\"not 2\"\r\nfile_3x=\"not 3\"\r\n", true, "",
         {"A", "", "", ""}, 4, 0},
        {"binary bytes and zero bytes", std::string(binary, sizeof binary - 1), true, "", {}, 3, 0},
        {"sections missing, keys of no section", "file_count=2\r\nfile_0=\"a\"\r\nsetupdirectory=\"C:\\P\\\"\r\n", true, "", {}, 0, 0},
        {"padded up to the limit", padded, true, "C:\\P\\", {"a.exe", "b.dll"}, 2, 0},
        {"larger than any record", padded + std::string(64, ';') + "\r\n", false, "", {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveRecordFile(path_);
        ASSERT_TRUE(WriteFileBytes(path_, c.text));
        InstallRecord record = Sample();
        // ASSERT stops this case here, so no field is read from a record whose load result was
        // already wrong.
        ASSERT_EQ(c.loads, record.Load());
        if (!c.loads) {
            ExpectSameRecord(Sample(), record);  // untouched
            continue;
        }
        EXPECT_EQ(c.setupdirectory, record.setupdirectory);
        EXPECT_EQ(c.fileCount, record.files.size());
        // Only cases that list their expected files compare contents. The others rely on fileCount
        // alone.
        if (!c.files.empty()) {
            EXPECT_EQ(c.files, record.files);
        }
        EXPECT_EQ(c.shortcuts, record.shortcuts.size());
        // Keys at index 4096 and above, such as file_4096 and file_8999, must never be read.
        for (const std::string& file : record.files) EXPECT_NE("over", file);
        // Applies only to the "entries beyond the limit" case. file_1 and file_4095 fall inside
        // the limit and must land at their own index, with the gaps left empty. The keys-case case
        // shows that only keys like file_1 match, not "file_01", "file_+2" or "file_3x".
        if (record.files.size() == kMaxListEntries && c.text.find("last") != std::string::npos) {
            EXPECT_EQ("b", record.files[1]);
            EXPECT_EQ("last", record.files[kMaxListEntries - 1]);
        }
        if (c.text.find("file_1=\"c\"") != std::string::npos) {
            EXPECT_EQ("c", record.files[1]);
        }
    }
}

// RecordExists takes the identifier as its argument instead of reading the settings, and it must
// not create the file it looks for.
TEST_F(InstallRecordTest, RecordExistsTestsWithoutCreating) {
    InstallRecord record = Sample();
    EXPECT_FALSE(record.RecordExists(theSettings.productId));
    EXPECT_FALSE(IsFile(path_));
    ASSERT_TRUE(record.Save());
    EXPECT_TRUE(record.RecordExists(theSettings.productId));
    EXPECT_FALSE(record.RecordExists(theSettings.productId + "_other"));
    // An empty identifier would name the shared folder, which is no record.
    EXPECT_FALSE(record.RecordExists(""));  // the shared folder itself is no record
}

// For every identifier, GetRecordPath, Save, Load and RecordExists must agree. A rejected
// identifier gets an empty path, and all three calls then return false.
TEST_F(InstallRecordTest, OnlyABareIdentifierNamesARecord) {
    // Names of this run only: a fault must not write over some other file of the prefix.
    const std::string u = testsupport::UniqueName("zavo_id");
    struct Case {
        std::string id;
        bool names;
    } cases[] = {
        {u, true},
        {u + " with blank.v2", true},
        {u + "\xB2\xFA\xC6\xB7" + kTrail5C, true},  // "产品乗": a trail byte 0x5C is no separator
        {"", false},
        {".", false},
        {"..", false},
        {"..\\" + u, false},  // the system folder
        {"sub\\" + u, false},
        {"sub/" + u, false},
        {"C:" + u, false},
        {"C:\\" + u, false},
        {u + ":stream", false},
        {"NUL", false},
        {"con.txt", false},
        {"COM1", false},
        {"lpt9.log", false},
        {u + ".", false},
        {u + " ", false},
        {u + "*", false},
        {std::string(300, 'i'), false},  // a bare name, but the path would not fit 260 bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        theSettings.productId = c.id;
        InstallRecord record = Sample();
        // An accepted identifier maps to the shared folder plus the identifier unchanged.
        EXPECT_EQ(c.names ? RecordFolder() + c.id : "", record.GetRecordPath());
        EXPECT_EQ(c.names, record.Save());
        EXPECT_EQ(c.names, record.Load());
        EXPECT_EQ(c.names, record.RecordExists(c.id));
        // Cases containing u are removed even when rejected, in case one was written anyway. Names
        // like "NUL" or ".." are left alone, since removing them could touch files that are not
        // the test's.
        if (c.names || c.id.find(u) != std::string::npos) RemoveRecordFile(RecordFolder() + c.id);
    }
}

TEST_F(InstallRecordTest, AnIdentifierThatClimbsOutNeverReachesTheFileItNames) {
    // The record path a package with ProductID=..\..\<name>.ini would get: a file in the Windows
    // folder. It must be neither read as a record, nor overwritten, nor deleted by the removal.
    char windows[MAX_PATH] = {};
    ASSERT_NE(0u, GetWindowsDirectoryA(windows, sizeof windows));
    const std::string name = testsupport::UniqueName("zavo_planted") + ".ini";
    const std::string planted = std::string(windows) + "\\" + name;
    const std::string text = "[setup]\r\nsetupdirectory = \"C:\\P\\\"\r\n";
    ASSERT_TRUE(WriteFileBytes(planted, text));
    theSettings.productId = "..\\..\\" + name;
    // Confirms the climbing identifier really resolves to the planted file. The false results
    // below therefore come from the identifier being refused, not from a missing file.
    ASSERT_TRUE(IsFile(RecordFolder() + theSettings.productId));  // the path would indeed reach it

    ScratchFolder install;
    InstallRecord record;
    record.SetSetupDirectory(install.Path());
    EXPECT_FALSE(record.Load());
    EXPECT_FALSE(record.Save());
    // RemoveInstalled still succeeds because it works on the install folder, and the next line
    // checks that the planted file's bytes were not changed.
    EXPECT_TRUE(record.RemoveInstalled());  // the install folder is fine: the removal runs
    EXPECT_EQ(text, ReadFileBytes(planted));
    EXPECT_FALSE(record.RecordExists(theSettings.productId));
    DeleteFileA(planted.c_str());
}

// An empty value leaves the old folder unchanged. Any other value ends in exactly one backslash,
// and the trail byte 0x5C does not count as one.
TEST(InstallRecordSetters, SetupDirectoryGetsOneTrailingBackslash) {
    struct Case {
        std::string before, value, after;
    } cases[] = {
        {"", "C:\\P", "C:\\P\\"},
        {"", "C:\\P\\", "C:\\P\\"},
        {"", "C:\\" + kTrail5C, "C:\\" + kTrail5C + "\\"},
        {"C:\\Old\\", "", "C:\\Old\\"},  // empty leaves it as it was
    };
    for (const auto& c : cases) {
        InstallRecord record;
        record.setupdirectory = c.before;
        record.SetSetupDirectory(c.value);
        EXPECT_EQ(c.after, record.GetSetupDirectory()) << c.value;
    }
}

TEST(InstallRecordSetters, RunningFromSetupDirectory) {
    CSystemTools tools;
    const std::string module = tools.GetModuleFolder();
    struct Case {
        std::string folder;
        bool inside;
    } cases[] = {{module, true}, {"", true}, {"Q:\\Elsewhere\\", false}, {module + "sub\\", false}};
    for (const auto& c : cases) {
        InstallRecord record;
        record.setupdirectory = c.folder;
        EXPECT_EQ(c.inside, record.IsRunningFromSetupDirectory()) << c.folder;
    }
}

TEST(InstallRecordProgram, RunsTheInstallProgramWithItsArgumentAndWaits) {
    ScratchFolder temp;
    const std::string helper = testsupport::ProgramFolder() + "exitwith.exe";
    ASSERT_TRUE(IsFile(helper));
    // The program name ends in the 0x5C trail byte, which tests how paths holding that byte are
    // quoted on the command line.
    const std::string program = temp.Path() + "setup" + kTrail5C + ".exe";
    ASSERT_TRUE(CopyFileA(helper.c_str(), program.c_str(), FALSE));
    const std::string log = temp.Path() + "log.txt";
    ScopedEnvironment logVariable("ZAVO_EXITWITH_LOG", log);

    InstallRecord record;
    record.SetSetupDirectory(temp.Path());
    record.SetInstallExe(program);
    std::string message;
    ASSERT_TRUE(record.RunInstallProgram(true, message));
    // The test expects the helper to log its quoted program path and the quoted argument. That
    // argument is "install___" when the flag is true and "uninstall___" when it is false.
    EXPECT_EQ("\"" + program + "\" \"install___\"\r\n", ReadFileBytes(log));
    EXPECT_TRUE(message.empty());

    DeleteFileA(log.c_str());
    ScopedEnvironment code("ZAVO_EXITWITH_CODE", "-5");
    // Exit code -5 still makes the call return true, but the message is filled.
    ASSERT_TRUE(record.RunInstallProgram(false, message));
    EXPECT_EQ("\"" + program + "\" \"uninstall___\"\r\n", ReadFileBytes(log));
    EXPECT_EQ(kRegistryBlocked, message);
}

// Setup records only a program it copied into the install folder. One named elsewhere by a
// damaged record is not started: that would run some other program with the uninstaller's rights.
TEST(InstallRecordProgram, OnlyAProgramInsideTheInstallFolderRuns) {
    ScratchFolder temp;
    const std::string helper = testsupport::ProgramFolder() + "exitwith.exe";
    const std::string install = temp.Path() + "Inst\\";
    ASSERT_TRUE(CreateDirectoryA(install.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((install + "bin").c_str(), nullptr));
    // Three copies of the helper: two inside the install folder and one beside it. Only the ones
    // inside may run.
    for (const std::string& copy : {install + "inst.exe", install + "bin\\inst.exe", temp.Path() + "outside.exe"})
        ASSERT_TRUE(CopyFileA(helper.c_str(), copy.c_str(), FALSE)) << copy;
    const std::string log = temp.Path() + "log.txt";
    ScopedEnvironment logVariable("ZAVO_EXITWITH_LOG", log);
    // A doubled backslash still counts as inside. Paths that climb out with "..", a relative setup
    // folder, an empty setup folder, and a setup folder that is really the program file with a
    // backslash added all refuse to run.
    struct Case {
        std::string setupdirectory, installexe;
        bool runs;
    } cases[] = {
        {install, install + "inst.exe", true},
        {install, install + "bin\\inst.exe", true},
        {install, install + "\\inst.exe", true},  // the folder as typed, with its "\", then "\" and the name
        {install, temp.Path() + "outside.exe", false},
        {install, install + "..\\outside.exe", false},
        {install, install + "bin\\..\\..\\outside.exe", false},
        {"", temp.Path() + "outside.exe", false},  // an empty folder holds every other one
        {"Inst\\", temp.Path() + "outside.exe", false},
        {install + "inst.exe\\", install + "inst.exe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setupdirectory + " | " + c.installexe);
        DeleteFileA(log.c_str());
        InstallRecord record;
        record.setupdirectory = c.setupdirectory;
        record.SetInstallExe(c.installexe);
        std::string message;
        // A refused program is not a failure: the call returns true with no message. Only the log
        // file shows whether it ran.
        EXPECT_TRUE(record.RunInstallProgram(false, message));
        EXPECT_EQ(c.runs, IsFile(log));
        EXPECT_TRUE(message.empty());
    }
}

TEST(InstallRecordProgram, NoInstallProgramIsNoFailure) {
    // An empty path and a program in a folder that does not exist both succeed without a message.
    for (const std::string& installexe : {std::string(), std::string("C:\\no such folder\\inst.exe")}) {
        InstallRecord record;
        record.SetInstallExe(installexe);
        std::string message;
        EXPECT_TRUE(record.RunInstallProgram(false, message)) << installexe;
        EXPECT_TRUE(message.empty());
    }
}

}  // namespace
