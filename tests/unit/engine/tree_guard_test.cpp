// What tree deletion refuses, and links inside a tree: removed as links or left, never followed.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>

#include "engine/file_tree_walker.h"
#include "engine/system_tools.h"
#include "framework/mbcs.h"
#include "tests/support/files.h"
#include "tests/support/links.h"

namespace {

using testsupport::IsFile;
using testsupport::IsFolder;
using testsupport::ListFolder;
using testsupport::ReadFileBytes;
using testsupport::ScopedLink;
using testsupport::ScratchFolder;
using testsupport::WriteFileBytes;

const std::string kTrail5C = "\x81\x5C";  // "乗": trail byte 0x5C

// The process's current folder for the object's life.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const std::string& folder) {
        char buffer[MAX_PATH] = {};
        GetCurrentDirectoryA(sizeof buffer, buffer);
        previous_ = buffer;
        set_ = SetCurrentDirectoryA(folder.c_str()) != FALSE;
    }
    ~ScopedCurrentFolder() { SetCurrentDirectoryA(previous_.c_str()); }
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;
    bool Set() const { return set_; }

private:
    std::string previous_;
    bool set_ = false;
};

TEST(TreeGuard, DeleteTreeRefusesWhatIsNoFolderBelowARoot) {
    ScratchFolder scratch;
    ScopedCurrentFolder current(scratch.Path());
    ASSERT_TRUE(current.Set());
    const std::string& base = scratch.Path();
    const std::string drive = base.substr(0, 2);
    const std::string victim = base + "victim\\";
    ASSERT_TRUE(CreateDirectoryA(victim.c_str(), nullptr));
    ASSERT_TRUE(WriteFileBytes(victim + "keep.txt", "keep"));
    ASSERT_TRUE(WriteFileBytes(base + "marker.txt", "marker"));
    // Each would reach the victim, or the whole scratch folder, if taken as it stands.
    const std::string refused[] = {
        "",
        "victim",
        "victim\\",
        ".\\victim",
        base.substr(2) + "victim",  // from the current drive's root
        drive + "victim",           // from the drive's current folder
        base + "victim\\..",
        base + "victim\\...",
        base + "victim\\.",
        base + "*.*",
        "\\\\?\\" + base + "victim",
    };
    CSystemTools tools;
    for (const std::string& root : refused) {
        EXPECT_FALSE(tools.DeleteTree(root)) << root;
        EXPECT_TRUE(IsFile(victim + "keep.txt")) << root;
        EXPECT_TRUE(IsFile(base + "marker.txt")) << root;
    }
}

TEST(TreeGuard, DeleteTreeRefusesADrivesRoot) {
    // Drive S: is a small file system of the test run (scripts/wine-env); a fault here would
    // cost only its content, where drive C: would cost the prefix.
    if (GetDriveTypeA("S:\\") == DRIVE_NO_ROOT_DIR) GTEST_SKIP() << "drive S: is not mapped";
    const std::string marker = "S:\\" + testsupport::UniqueName("zavo_root_marker");
    ASSERT_TRUE(WriteFileBytes(marker, "marker"));
    CSystemTools tools;
    for (const std::string root : {"S:", "S:\\", "S:/", "S:\\\\", "S:\\.", "S:\\x\\..", "S:\\*.*"}) {
        EXPECT_FALSE(tools.DeleteTree(root)) << root;
        EXPECT_TRUE(IsFile(marker)) << root;
    }
    DeleteFileA(marker.c_str());
}

// The links of one tree and what they lead to, outside the tree: a folder with a read-only file,
// an empty folder (Wine's RemoveDirectoryA on a Unix link to it removes the folder itself) and a
// read-only file (Wine's DeleteFileA on a Unix link to it deletes the file).
class TreeWithLinks : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string& base = scratch.Path();
        for (const char* folder : {"outside\\", "outside\\full\\", "outside\\empty\\", "tree\\", "tree\\sub\\"})
            ASSERT_TRUE(CreateDirectoryA((base + folder).c_str(), nullptr)) << folder;
        for (const char* file : {"outside\\full\\keep.txt", "outside\\file.txt", "tree\\a.txt", "tree\\sub\\b.txt"})
            ASSERT_TRUE(WriteFileBytes(base + file, file)) << file;
        for (const char* file : {"outside\\full\\keep.txt", "outside\\file.txt"})
            ASSERT_TRUE(SetFileAttributesA((base + file).c_str(), FILE_ATTRIBUTE_READONLY));
        tree = base + "tree\\";
        links.emplace_back(new ScopedLink(tree + "sub\\full" + kTrail5C, base + "outside\\full", true));
        links.emplace_back(new ScopedLink(tree + "empty", base + "outside\\empty", true));
        links.emplace_back(new ScopedLink(tree + "file.txt", base + "outside\\file.txt", false));
        for (const auto& link : links)
            if (!link->Made()) GTEST_SKIP() << "this system made no symbolic link";
    }
    void TearDown() override { links.clear(); }  // before the scratch folder goes

    void ExpectOutsideUntouched() {
        const std::string& base = scratch.Path();
        EXPECT_EQ("outside\\full\\keep.txt", ReadFileBytes(base + "outside\\full\\keep.txt"));
        EXPECT_TRUE(GetFileAttributesA((base + "outside\\full\\keep.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
        EXPECT_TRUE(IsFolder(base + "outside\\empty"));
        EXPECT_EQ("outside\\file.txt", ReadFileBytes(base + "outside\\file.txt"));
        EXPECT_TRUE(GetFileAttributesA((base + "outside\\file.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
    }

    ScratchFolder scratch;
    std::string tree;
    std::vector<std::unique_ptr<ScopedLink>> links;
};

TEST_F(TreeWithLinks, LinksAreToldWhateverThePlatformShowsThemAs) {
    // Wine 8 shows a Unix link to a folder as a reparse-point folder, but one to a file as a
    // plain file: only where an open arrives tells it apart.
    for (const std::string& link : {tree + "sub\\full" + kTrail5C, tree + "empty", tree + "file.txt"}) {
        const DWORD attributes = GetFileAttributesA(link.c_str());
        SCOPED_TRACE(link + " shows attributes " + std::to_string(attributes));
        EXPECT_TRUE(IsFolderLink(link));
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            EXPECT_FALSE(NamesItself(link));
        }
        // Under Wine an open through a Unix link lands on its target whatever a search shows,
        // so a folder link shown as a plain folder (as other Wine versions may) is told too.
        if (testsupport::UnderWine()) {
            EXPECT_FALSE(NamesItself(link));
        }
    }
    for (const std::string& plain : {tree + "a.txt", tree + "sub", tree + "sub\\", scratch.Path() + "outside\\full\\keep.txt"}) {
        EXPECT_TRUE(NamesItself(plain)) << plain;
        EXPECT_FALSE(IsFolderLink(plain)) << plain;
    }
}

TEST_F(TreeWithLinks, TheWalkDoesNotGoThroughALink) {
    CFileTreeWalker walker;
    ASSERT_TRUE(walker.Start(tree));
    std::vector<std::string> yielded;
    while (walker.Next()) yielded.push_back(walker.GetCurrentName());
    std::sort(yielded.begin(), yielded.end());
    // A file link is an entry of the tree like any file; nothing behind a folder link is.
    EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt", "file.txt"}), yielded);
    std::vector<std::string> found = walker.GetLinks();
    std::sort(found.begin(), found.end());
    EXPECT_EQ((std::vector<std::string>{tree + "empty", tree + "sub\\full" + kTrail5C}), found);
    EXPECT_EQ(2u, walker.GetFolders().size());  // the tree and sub
}

TEST_F(TreeWithLinks, DeleteTreeRemovesLinksAsLinksOrLeavesThem) {
    CSystemTools tools;
    const bool all = tools.DeleteTree(tree);
    ExpectOutsideUntouched();
    EXPECT_FALSE(IsFile(tree + "a.txt"));
    EXPECT_FALSE(IsFile(tree + "sub\\b.txt"));
    // What is left of the tree is links (Wine can remove none of them), and only then does the
    // deletion report that something stayed.
    EXPECT_EQ(!all, IsFolder(tree));
    for (const std::string& name : ListFolder(tree)) {
        EXPECT_TRUE(name == "sub" || name == "empty" || name == "file.txt") << name;
    }
    for (const std::string& name : ListFolder(tree + "sub")) EXPECT_EQ("full" + kTrail5C, name);
}

TEST_F(TreeWithLinks, DeleteTreeOfALinkKeepsWhatItLeadsTo) {
    CSystemTools tools;
    for (const std::string& root : {tree + "sub\\full" + kTrail5C, tree + "sub\\full" + kTrail5C + "\\", tree + "empty",
                                    tree + "file.txt"}) {
        tools.DeleteTree(root);
        ExpectOutsideUntouched();
    }
}

// A folder of the tree replaced by a link after the walk listed it, as another program could do
// between the listing and the deletion: nothing behind the link goes, neither file nor folder.
TEST(TreeGuard, AFolderTurnedIntoALinkDuringTheWalkIsNotGoneThrough) {
    ScratchFolder scratch;
    const std::string& base = scratch.Path();
    const std::string tree = base + "tree\\";
    for (const char* folder : {"tree\\", "tree\\sub\\", "outside\\", "outside\\empty\\"})
        ASSERT_TRUE(CreateDirectoryA((base + folder).c_str(), nullptr)) << folder;
    ASSERT_TRUE(CreateDirectoryA((tree + "sub\\empty").c_str(), nullptr));
    ASSERT_TRUE(WriteFileBytes(tree + "a.txt", "a"));
    ASSERT_TRUE(WriteFileBytes(tree + "sub\\b.txt", "b"));
    ASSERT_TRUE(WriteFileBytes(base + "outside\\b.txt", "victim"));

    CFileTreeWalker walker;
    ASSERT_TRUE(walker.Start(tree));
    ASSERT_TRUE(MoveFileA((tree + "sub").c_str(), (base + "moved").c_str()));
    ScopedLink link(tree + "sub", base + "outside", true);
    if (!link.Made()) GTEST_SKIP() << "this system made no symbolic link";
    while (walker.Next()) walker.DeleteCurrent();
    EXPECT_FALSE(walker.RemoveFolders()) << "the link stays, and so does the tree";

    EXPECT_EQ("victim", ReadFileBytes(base + "outside\\b.txt"));
    EXPECT_TRUE(IsFolder(base + "outside\\empty"));
    EXPECT_FALSE(IsFile(tree + "a.txt"));
}

TEST(TreeGuard, NamesItselfForPlainEntries) {
    ScratchFolder scratch;
    const std::string folder = scratch.Path() + "a long folder name" + kTrail5C;
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(WriteFileBytes(folder + "\\f" + kTrail5C + ".txt", "x"));
    EXPECT_TRUE(NamesItself(folder));
    EXPECT_TRUE(NamesItself(folder + "\\"));
    EXPECT_TRUE(NamesItself(folder + "\\f" + kTrail5C + ".txt"));
    // A short (8.3) name names the same entry.
    char shortName[MAX_PATH] = {};
    const DWORD length = GetShortPathNameA(folder.c_str(), shortName, sizeof shortName);
    if (length > 0 && length < sizeof shortName && folder != shortName) {
        EXPECT_TRUE(NamesItself(shortName)) << shortName;
    }
    EXPECT_FALSE(NamesItself(folder + "\\missing"));
    EXPECT_FALSE(NamesItself(""));
    EXPECT_FALSE(NamesItself("relative"));
}

}  // namespace
