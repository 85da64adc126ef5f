// The tree walker and what is built on it (empty-folder test, tree deletion), on real trees.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <set>

#include "engine/file_tree_walker.h"
#include "engine/system_tools.h"
#include "tests/support/files.h"
#include "framework/mbcs.h"

namespace {

using testsupport::IsFile;
using testsupport::IsFolder;
using testsupport::ScratchFolder;
using testsupport::WriteFileBytes;

// Names built with this pair put a 0x5C byte inside a character, so any byte-wise search for "\"
// would split them in the wrong place.
const std::string kTrail5C = "\x81\x5C";  // "乗": trail byte 0x5C

// Makes `entries` (paths below `root`, "\" separated; a path ending in "\" is an empty folder).
void MakeTree(const std::string& root, const std::vector<std::string>& entries) {
    // The root chain is made first, so a case with no entries still has an existing, empty root to
    // walk or test.
    CSystemTools tools;
    std::vector<std::string> made;
    tools.CreateFolderChain(root, made);
    for (const auto& entry : entries) {
        std::vector<std::string> ignored;
        // FindLastChar goes by character: in "a" + kTrail5C + "\\f" + kTrail5C the bytes are a,
        // 0x81, 0x5C, \, f, 0x81, 0x5C, so the separator is at index 3, where a byte search would
        // stop at 6.
        const std::size_t slash = mbcs::FindLastChar(entry, '\\');
        // The folder part keeps its "\"; for a folder entry such as "e\\f\\" the last "\" ends the
        // entry, so all of it is created, and an entry with no "\" needs no folder beyond the
        // root.
        if (slash != std::string::npos) tools.CreateFolderChain(root + entry.substr(0, slash + 1), ignored);
        if (!mbcs::EndsWithBackslash(entry)) {
            // Each file holds its own relative path as content; ASSERT_TRUE inside this void
            // helper returns only from MakeTree, so the calling test goes on and reports its own
            // failures as well.
            ASSERT_TRUE(WriteFileBytes(root + entry, entry)) << entry;
        }
    }
}

// Every path the walker yields, in order.
std::vector<std::string> Walk(CFileTreeWalker& walker, const std::string& root) {
    std::vector<std::string> yielded;
    // A failed Start yields an empty list rather than stopping the test.
    if (!walker.Start(root)) return yielded;
    while (walker.Next()) {
        EXPECT_EQ(walker.GetCurrentPath().substr(walker.GetCurrentPath().size() - walker.GetCurrentName().size()),
                  walker.GetCurrentName());
        yielded.push_back(walker.GetCurrentPath());
    }
    return yielded;
}

TEST(FileTreeWalker, YieldsEveryFileOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> entries;
    } cases[] = {
        {"one file", {"only.txt"}},
        {"one-file folders", {"a\\1.txt", "b\\2.txt", "b\\c\\3.txt"}},
        {"nested with empty folders",
         {"x.txt", "y.txt", "empty\\", "d1\\d2\\d3\\deep.txt", "d1\\mid.txt", "d1\\d2\\empty\\", "e\\f\\"}},
        {"many files in one folder",
         {"m\\01", "m\\02", "m\\03", "m\\04", "m\\05", "m\\06", "m\\07", "m\\08", "m\\09", "m\\10"}},
        {"trail byte names", {"a" + kTrail5C + "\\f" + kTrail5C, "a" + kTrail5C + "\\g.txt"}},
        {"no files at all", {"e1\\", "e2\\e3\\"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder temp;
        MakeTree(temp.Path(), c.entries);
        // Folder entries are left out: the walker is expected to yield files only, as the "no
        // files at all" case, with folders but an empty expected set, shows.
        std::set<std::string> expected;
        for (const auto& entry : c.entries)
            if (!mbcs::EndsWithBackslash(entry)) expected.insert(temp.Path() + entry);

        CFileTreeWalker walker;
        const std::vector<std::string> yielded = Walk(walker, temp.Path());
        // Comparing against the vector's size catches a file yielded twice, which the set
        // comparison below would hide; the order is not checked.
        EXPECT_EQ(expected.size(), yielded.size());  // once each: no repeats
        EXPECT_EQ(expected, std::set<std::string>(yielded.begin(), yielded.end()));
        EXPECT_FALSE(walker.Next());  // stays over
    }
}

TEST(FileTreeWalker, CollectsFoldersDepthFirstRootFirst) {
    ScratchFolder temp;
    CFileTreeWalker walker;
    // The root without its trailing "\" works the same; a root whose last character has a 0x5C
    // trail byte still gets its own "\" before the pattern.
    const std::string root = temp.Path() + "t" + kTrail5C;
    CreateDirectoryA(root.c_str(), nullptr);
    // Five folders below the root (a, a\b, a\b\c, a\d, e) plus the root make the six checked next;
    // f.txt is the only file.
    MakeTree(root + "\\", {"a\\b\\c\\", "a\\d\\", "e\\", "f.txt"});
    ASSERT_TRUE(walker.Start(root));
    // Read right after Start and before any Next, so all folders must already be listed, each as
    // its path plus "\*.*".
    const auto& folders = walker.GetFolders();
    ASSERT_EQ(6u, folders.size());
    EXPECT_EQ(root + "\\*.*", folders[0]);
    // Gives a folder's index in the list, or folders.size() when it is missing, since std::find
    // then returns end().
    const auto at = [&](const std::string& sub) {
        return std::find(folders.begin(), folders.end(), root + "\\" + sub + "*.*") - folders.begin();
    };
    // Depth-first pre-order: a folder before its subfolders, and a subtree kept together (c is
    // the only folder below b, so it follows b at once).
    EXPECT_LT(at("a\\"), at("a\\b\\"));
    EXPECT_EQ(at("a\\b\\") + 1, at("a\\b\\c\\"));
    EXPECT_LT(at("a\\"), at("a\\d\\"));
    EXPECT_LT(at("e\\"), static_cast<long>(folders.size()));
    // Only f.txt is a file, so one Next yields it and the following one ends the walk.
    EXPECT_TRUE(walker.Next());
    EXPECT_EQ("f.txt", walker.GetCurrentName());
    EXPECT_FALSE(walker.Next());
}

TEST(FileTreeWalker, StartFailsWithNothingToWalk) {
    ScratchFolder temp;
    CFileTreeWalker walker;
    EXPECT_FALSE(walker.Start(""));
    EXPECT_FALSE(walker.Start(temp.Path() + "missing"));
    EXPECT_FALSE(walker.Next());
}

TEST(FileTreeWalker, DeleteCurrentDeletesReadOnlyAndMissingCountsAsGone) {
    ScratchFolder temp;
    MakeTree(temp.Path(), {"r.txt"});
    SetFileAttributesA((temp.Path() + "r.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    CFileTreeWalker walker;
    ASSERT_TRUE(walker.Start(temp.Path()));
    ASSERT_TRUE(walker.Next());
    EXPECT_TRUE(walker.DeleteCurrent());
    EXPECT_FALSE(IsFile(temp.Path() + "r.txt"));
    EXPECT_TRUE(walker.DeleteCurrent());  // already gone
}

// IsFolderEmpty counts files only: folders, however deep, leave it empty, one file at any depth
// makes it not empty, and a missing folder counts as empty.
TEST(SystemToolsTree, IsFolderEmptyLooksForFilesAnywhereBelow) {
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        bool empty;
    } cases[] = {
        {"nothing", {}, true},
        {"only empty subfolders", {"a\\", "a\\b\\", "c\\"}, true},
        {"one file at the top", {"f.txt"}, false},
        {"one file deep down", {"a\\", "a\\b\\c\\f.txt"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder temp;
        MakeTree(temp.Path(), c.entries);
        CSystemTools tools;
        EXPECT_EQ(c.empty, tools.IsFolderEmpty(temp.Path()));
    }
    ScratchFolder temp;
    CSystemTools tools;
    EXPECT_TRUE(tools.IsFolderEmpty(temp.Path() + "missing"));
}

TEST(SystemToolsTree, DeleteTreeRemovesReadOnlyFilesAndEveryFolder) {
    ScratchFolder temp;
    const std::string root = temp.Path() + "tree";
    MakeTree(root + "\\", {"a.txt", "sub\\b.txt", "sub\\deeper\\c.txt", "sub\\empty\\", "other\\d.txt"});
    for (const char* file : {"a.txt", "sub\\deeper\\c.txt", "other\\d.txt"})
        SetFileAttributesA((root + "\\" + file).c_str(), FILE_ATTRIBUTE_READONLY);
    CSystemTools tools;
    EXPECT_TRUE(tools.DeleteTree(root));
    EXPECT_FALSE(IsFolder(root));
    // Gone already: nothing left to fail on.
    EXPECT_TRUE(tools.DeleteTree(root));
}

TEST(SystemToolsTree, DeleteTreeGoesOnPastAFileItCannotDelete) {
    ScratchFolder temp;
    const std::string root = temp.Path() + "tree\\";
    MakeTree(root, {"a.txt", "held\\locked.txt", "held\\b.txt", "z\\c.txt"});
    // Open without sharing: nobody can delete the file while this handle lives.
    HANDLE locked = CreateFileA((root + "held\\locked.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, locked);
    CSystemTools tools;
    // The false result comes while the handle is still open; the checks below show the deletion
    // went on past the locked file.
    EXPECT_FALSE(tools.DeleteTree(root));
    CloseHandle(locked);
    EXPECT_TRUE(IsFile(root + "held\\locked.txt"));
    EXPECT_FALSE(IsFile(root + "a.txt"));
    EXPECT_FALSE(IsFile(root + "held\\b.txt"));
    // z held only c.txt, so it is removed once emptied, while held keeps locked.txt and the root
    // keeps held, so both stay.
    EXPECT_FALSE(IsFolder(root + "z"));
    EXPECT_TRUE(IsFolder(root));
}

}  // namespace
