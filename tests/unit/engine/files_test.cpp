// File and folder services on real folders of the test prefix.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "engine/system_tools.h"
#include "tests/support/files.h"

namespace {

using testsupport::IsFile;
using testsupport::IsFolder;
using testsupport::ReadFileBytes;
using testsupport::ScratchFolder;
using testsupport::WriteFileBytes;

// "乗" is 0x81 0x5C in code page 936: its trail byte looks like "\".
const std::string kTrail5C = "\x81\x5C";

// Takes the vector by value and returns it sorted, so comparisons do not depend on the order in
// which CopyTree reports names.
std::vector<std::string> Sorted(std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    return items;
}

// FileExists is true for both files and folders; the empty path and an over-long name are false.
TEST(SystemToolsFiles, FileExistsForFilesAndFoldersOnly) {
    ScratchFolder temp;
    ASSERT_TRUE(WriteFileBytes(temp.Path() + "f.txt", "x"));
    CSystemTools tools;
    EXPECT_TRUE(tools.FileExists(temp.Path() + "f.txt"));
    EXPECT_TRUE(tools.FileExists(temp.Path()));
    EXPECT_FALSE(tools.FileExists(temp.Path() + "missing.txt"));
    EXPECT_FALSE(tools.FileExists(""));
    // Too long for a path: refused rather than cut to a name that may exist.
    EXPECT_FALSE(tools.FileExists(temp.Path() + std::string(300, 'a')));
}

// The system folder comes back without a trailing backslash, while the module folder ends in one
// and holds the test program unit_engine.exe.
TEST(SystemToolsFiles, SystemAndModuleFolders) {
    CSystemTools tools;
    const std::string system = tools.GetSystemFolder();
    ASSERT_FALSE(system.empty());
    EXPECT_NE('\\', system.back());
    EXPECT_TRUE(IsFolder(system));
    EXPECT_TRUE(IsFile(system + "\\kernel32.dll"));

    const std::string module = tools.GetModuleFolder();
    ASSERT_FALSE(module.empty());
    EXPECT_EQ('\\', module.back());
    EXPECT_TRUE(IsFile(module + "unit_engine.exe")) << module;
}

// Every case is built at run time from the real module folder. Trailing backslashes and letter
// case are ignored. Any leading text of the folder counts as a match, down to the empty string.
// Anything longer than the module folder does not match.
TEST(SystemToolsFiles, ModuleInFolderIsACaseBlindPrefixTest) {
    CSystemTools tools;
    const std::string module = tools.GetModuleFolder();
    ASSERT_GT(module.size(), 6u);
    std::string upper = module;
    // CharUpperA converts the buffer in place using the ANSI code page.
    CharUpperA(&upper[0]);
    const std::string trimmed = module.substr(0, module.size() - 1);
    struct Case {
        std::string folder;
        bool inside;
    } cases[] = {
        {module, true},
        {trimmed, true},
        {upper, true},
        {trimmed + "\\\\\\", true},
        {module.substr(0, module.size() - 3), true},  // a bare text prefix, no "\" boundary needed
        {"", true},
        {module + "sub", false},
        {trimmed + "x", false},
        {"Q:\\elsewhere", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.inside, tools.IsModuleInFolder(c.folder)) << c.folder;
}

// With false, EnsureFolder only answers true and creates nothing. With true, it creates one level
// and accepts a folder that already exists. It fails when the parent is missing and leaves no
// parent behind.
TEST(SystemToolsFiles, EnsureFolderCreatesOneLevelOnlyWhenAsked) {
    ScratchFolder temp;
    CSystemTools tools;
    const std::string folder = temp.Path() + "one";
    EXPECT_TRUE(tools.EnsureFolder(folder, false));
    EXPECT_FALSE(IsFolder(folder));
    EXPECT_TRUE(tools.EnsureFolder(folder, true));
    EXPECT_TRUE(IsFolder(folder));
    EXPECT_TRUE(tools.EnsureFolder(folder, true));  // already there
    EXPECT_FALSE(tools.EnsureFolder(temp.Path() + "a\\b", true));
    EXPECT_FALSE(IsFolder(temp.Path() + "a"));
}

// Each newly made folder is reported with a single trailing backslash, outermost first, and
// folders that already existed are left out. The result is 1 when anything was made and 0 when all
// levels already existed.
TEST(SystemToolsFiles, FolderChainReportsOnlyNewFoldersOutermostFirst) {
    struct Case {
        const char* name;
        std::string existing;  // made before the call, below the temp folder ("" = none)
        std::string path;      // below the temp folder
        std::vector<std::string> created;
        int result;
    } cases[] = {
        {"last level new", "A", "A\\B", {"A\\B\\"}, 1},
        {"all exist", "A\\B", "A\\B", {}, 0},
        {"trailing backslash kept single", "", "A\\B\\", {"A\\", "A\\B\\"}, 1},
        {"three new levels", "", "A\\B\\C", {"A\\", "A\\B\\", "A\\B\\C\\"}, 1},
        {"trail byte 0x5C is no separator", "", "A" + kTrail5C + "\\B" + kTrail5C,
         {"A" + kTrail5C + "\\", "A" + kTrail5C + "\\B" + kTrail5C + "\\"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder temp;
        CSystemTools tools;
        // The pre-existing part is made through CreateFolderChain itself, then confirmed with a
        // plain attribute check.
        if (!c.existing.empty()) {
            std::vector<std::string> ignored;
            tools.CreateFolderChain(temp.Path() + c.existing, ignored);
            ASSERT_TRUE(IsFolder(temp.Path() + c.existing));
        }
        std::vector<std::string> created;
        // The path is taken relative to a fresh ScratchFolder for each case, so the cases cannot
        // see each other's folders.
        EXPECT_EQ(c.result, tools.CreateFolderChain(temp.Path() + c.path, created));
        std::vector<std::string> expected;
        for (const auto& folder : c.created) expected.push_back(temp.Path() + folder);
        EXPECT_EQ(expected, created);
        for (const auto& folder : created) EXPECT_TRUE(IsFolder(folder)) << folder;
    }
}

TEST(SystemToolsFiles, FolderChainTooLongForAPathMakesNothing) {
    ScratchFolder temp;
    CSystemTools tools;
    // The path adds 8 + 120 + 1 + 120 = 249 characters to the temp path; the assertion below
    // confirms the total reaches MAX_PATH. Even "outer", which alone would fit, must not be
    // created.
    const std::string path = temp.Path() + "outer\\" + std::string(120, 'b') + "\\" + std::string(120, 'c');
    ASSERT_GE(path.size(), static_cast<std::size_t>(MAX_PATH));
    std::vector<std::string> created;
    EXPECT_EQ(0, tools.CreateFolderChain(path, created));
    EXPECT_TRUE(created.empty());
    EXPECT_FALSE(IsFolder(temp.Path() + "outer"));
}

// A staging folder as extraction leaves it: two files and a subfolder with one more.
void MakeStaging(const std::string& staging) {
    // A failed ASSERT here returns only from this helper, and the calling test carries on.
    CreateDirectoryA(staging.c_str(), nullptr);
    ASSERT_TRUE(WriteFileBytes(staging + "a.exe", "program"));
    ASSERT_TRUE(WriteFileBytes(staging + "b.dll", "library"));
    CreateDirectoryA((staging + "sub").c_str(), nullptr);
    ASSERT_TRUE(WriteFileBytes(staging + "sub\\c.txt", "text"));
}

TEST(SystemToolsFiles, CopyTreeCopiesEverythingAndReportsTopLevelFiles) {
    ScratchFolder temp;
    const std::string staging = temp.Path() + "staging\\";
    const std::string install = temp.Path() + "install\\";
    MakeStaging(staging);
    CSystemTools tools;
    // The vector is seeded with a stale entry to show that CopyTree clears it first. Only the
    // top-level files are reported, not sub\c.txt and not folders.
    std::vector<std::string> copied{"left over"};
    ASSERT_TRUE(tools.CopyTree(staging, install, &copied));
    EXPECT_EQ((std::vector<std::string>{"a.exe", "b.dll"}), Sorted(copied));
    EXPECT_EQ("program", ReadFileBytes(install + "a.exe"));
    EXPECT_EQ("library", ReadFileBytes(install + "b.dll"));
    EXPECT_EQ("text", ReadFileBytes(install + "sub\\c.txt"));
}

TEST(SystemToolsFiles, CopyTreeReplacesExistingFiles) {
    ScratchFolder temp;
    const std::string staging = temp.Path() + "staging\\";
    const std::string install = temp.Path() + "install\\";
    MakeStaging(staging);
    CreateDirectoryA(install.c_str(), nullptr);
    CreateDirectoryA((install + "sub").c_str(), nullptr);
    // The old file is longer than "program", so an exact match afterwards shows the file was
    // replaced and truncated, not overwritten in place.
    ASSERT_TRUE(WriteFileBytes(install + "a.exe", "an older and longer program"));
    ASSERT_TRUE(WriteFileBytes(install + "sub\\c.txt", "old"));
    CSystemTools tools;
    ASSERT_TRUE(tools.CopyTree(staging, install, nullptr));
    EXPECT_EQ("program", ReadFileBytes(install + "a.exe"));
    EXPECT_EQ("text", ReadFileBytes(install + "sub\\c.txt"));
}

TEST(SystemToolsFiles, CopyTreeOfAMissingSourceTouchesNothing) {
    ScratchFolder temp;
    const std::string install = temp.Path() + "install\\";
    CSystemTools tools;
    std::vector<std::string> copied{"left over"};
    // For a missing source, the report is cleared and the install folder is never created.
    EXPECT_FALSE(tools.CopyTree(temp.Path() + "missing\\", install, &copied));
    EXPECT_TRUE(copied.empty());
    EXPECT_FALSE(IsFolder(install));
}

TEST(SystemToolsFiles, CopyTreeFailsWhenAFileCannotBeWritten) {
    struct Case {
        const char* name;
        // Two ways a write can fail: a file held open without sharing, or a plain file named "sub"
        // standing where the subfolder must be created. In both cases the blocker keeps its
        // contents.
        std::string blocker;  // below the install folder: a file held open, or a file where a folder goes
        bool hold;
    } cases[] = {
        {"top-level file in use", "b.dll", true},
        {"subfolder cannot be made", "sub", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder temp;
        const std::string staging = temp.Path() + "staging\\";
        const std::string install = temp.Path() + "install\\";
        MakeStaging(staging);
        CreateDirectoryA(install.c_str(), nullptr);
        ASSERT_TRUE(WriteFileBytes(install + c.blocker, "blocker"));
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.hold) {
            // Open without sharing, as a running program holds its own file.
            held = CreateFileA((install + c.blocker).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(INVALID_HANDLE_VALUE, held);
        }
        CSystemTools tools;
        std::vector<std::string> copied;
        EXPECT_FALSE(tools.CopyTree(staging, install, &copied));
        // The handle is closed only after the call and before the read-back, because with no
        // sharing the read-back could not open the file.
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        EXPECT_EQ("blocker", ReadFileBytes(install + c.blocker));
    }
}

TEST(SystemToolsFiles, CopyTreeRefusesADestinationPathTooLongToWrite) {
    ScratchFolder temp;
    const std::string staging = temp.Path() + "s\\";
    CreateDirectoryA(staging.c_str(), nullptr);
    const std::string name = std::string(60, 'n') + ".txt";
    ASSERT_TRUE(WriteFileBytes(staging + name, "x"));
    // The temp path is padded with 'd' to 240 characters plus "\", giving 241, below MAX_PATH
    // (260). Adding the 64-character name gives 305, which is too long.
    const std::string install = temp.Path() + std::string(240 - temp.Path().size(), 'd') + "\\";
    ASSERT_LT(install.size(), static_cast<std::size_t>(MAX_PATH));
    ASSERT_GE((install + name).size(), static_cast<std::size_t>(MAX_PATH));
    CSystemTools tools;
    EXPECT_FALSE(tools.CopyTree(staging, install, nullptr));
    // Nothing, in particular no file under a cut name, landed in the destination.
    EXPECT_TRUE(tools.IsFolderEmpty(install));
}

TEST(SystemToolsFiles, CopySelfToCopiesTheRunningProgram) {
    ScratchFolder temp;
    CSystemTools tools;
    std::string name;
    // CopySelfTo hands back the running program's file name.
    ASSERT_TRUE(tools.CopySelfTo(temp.Path(), name));
    EXPECT_EQ("unit_engine.exe", name);
    EXPECT_EQ(ReadFileBytes(tools.GetModuleFolder() + name), ReadFileBytes(temp.Path() + name));

    std::string again;
    EXPECT_FALSE(tools.CopySelfTo(temp.Path() + "missing\\folder", again));
    // A copy into a folder that does not exist fails, yet the name is still filled in.
    EXPECT_EQ("unit_engine.exe", again);  // the name comes back even when the copy fails
}

TEST(SystemToolsFiles, ClearReadOnlyKeepsOtherAttributes) {
    ScratchFolder temp;
    const std::string path = temp.Path() + "r.txt";
    ASSERT_TRUE(WriteFileBytes(path, "x"));
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // Only the read-only bit is cleared, so the hidden bit set above survives. A missing file is
    // tolerated.
    ClearReadOnly(path);
    const DWORD attributes = GetFileAttributesA(path.c_str());
    EXPECT_FALSE(attributes & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
    ClearReadOnly(temp.Path() + "missing.txt");  // nothing to do, nothing breaks
}

// IsFullPath accepts a drive letter followed by either slash, or a server-and-share path. It
// rejects drive-relative and root-relative forms, digit drives, device prefixes and a colon after
// the drive. IsFolderBelowRoot also needs a name below the root and rejects dot names, wildcards,
// characters not allowed in names and over-long paths. Double-byte characters are read whole, so a
// trail byte 0x5C or 0x7C is not treated as a separator or a bar.
TEST(SystemToolsFiles, FullPathsAndFoldersBelowARoot) {
    struct Case {
        std::string path;
        bool full;
        bool belowRoot;
    } cases[] = {
        {"", false, false},
        {"x", false, false},
        {"x\\y\\", false, false},
        {"\\x", false, false},  // the current drive's root
        {"C:", false, false},
        {"C:x", false, false},  // the drive's current folder
        {"1:\\x", false, false},
        {"C:\\", true, false},
        {"C:/", true, false},
        {"c:\\\\", true, false},
        {"C:\\x", true, true},
        {"C:\\x\\", true, true},
        {"C:/x/y/", true, true},
        {"C:\\x\\\\y", true, true},
        {"C:\\x\\..", true, false},
        {"C:\\x\\..\\y", true, false},
        {"C:\\x\\.\\y", true, false},
        {"C:\\x\\...", true, false},  // shortened to "C:\x\"
        {"C:\\x\\. .", true, false},
        {"C:\\x\\*.*", true, false},
        {"C:\\x\\a?", true, false},
        {"C:\\x\\a<", true, false},
        {"C:\\x\\a\"", true, false},
        {"C:\\x:stream", false, false},
        {"C:\\x\\y:z", false, false},
        {"\\\\server", false, false},
        {"\\\\server\\", false, false},
        {"\\\\server\\share", true, false},
        {"\\\\server\\share\\", true, false},
        {"//server/share/", true, false},
        {"\\\\server\\share\\x", true, true},
        {"\\\\?\\C:\\x", false, false},
        {"\\\\.\\C:\\x", false, false},
        {"\\\\.\\PhysicalDrive0", false, false},
        {"C:\\" + kTrail5C, true, true},       // its last byte is 0x5C, yet no separator
        {"C:\\x\\" + kTrail5C + "\\..", true, false},
        {"C:\\\x81\x7C", true, true},           // trail byte 0x7C, not a "|"
        {"C:\\" + std::string(300, 'x'), true, false},
    };
    // Both functions are checked against the same path in each case, and the path is printed on
    // any failure.
    for (const auto& c : cases) {
        EXPECT_EQ(c.full, IsFullPath(c.path)) << c.path;
        EXPECT_EQ(c.belowRoot, IsFolderBelowRoot(c.path)) << c.path;
    }
}

}  // namespace
