// Folders private to administrators: what their access lists say, names that are taken, and a
// held folder that nobody (this process included) can move away or delete until it is let go.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "engine/private_folder.h"
#include "tests/support/files.h"
#include "tests/support/links.h"
#include "tests/support/security.h"

namespace {

using testsupport::IsFolder;
using testsupport::PrivateFolderProblems;
using testsupport::ReadFileBytes;
using testsupport::ScratchFolder;
using testsupport::WriteFileBytes;

struct Maker {
    const char* what;
    bool (*make)(const std::string&);
};
const Maker kMakers[] = {{"CreatePrivateFolder", &CreatePrivateFolder},
                         {"CreateAndHoldPrivateFolder", &CreateAndHoldPrivateFolder}};

TEST(PrivateFolder, ListGrantsAdministratorsAndSystemOnly) {
    ScratchFolder scratch;
    // The check can tell: under Wine a folder made the ordinary way lets everybody read.
    if (testsupport::UnderWine()) {
        ASSERT_TRUE(CreateDirectoryA((scratch.Path() + "ordinary").c_str(), nullptr));
        EXPECT_NE("", PrivateFolderProblems(scratch.Path() + "ordinary"));
    }
    for (const Maker& maker : kMakers) {
        SCOPED_TRACE(maker.what);
        // A double-byte character with trail byte 0x5C at the end, and a trailing "\".
        const std::string folder = scratch.Path() + maker.what + "\x81\x5C\\";
        ASSERT_TRUE(maker.make(folder));
        EXPECT_TRUE(IsFolder(folder));
        EXPECT_EQ("", PrivateFolderProblems(folder));
        // This process, an administrator's, works in it as in any folder.
        EXPECT_TRUE(WriteFileBytes(folder + "inside.txt", "inside"));
        EXPECT_TRUE(CreateDirectoryA((folder + "sub").c_str(), nullptr));
        ReleaseHeldFolders();
    }
}

TEST(PrivateFolder, ATakenNameIsRefusedAndLeftAsItWas) {
    ScratchFolder scratch;
    const std::string folder = scratch.Path() + "folder";
    const std::string file = scratch.Path() + "file";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(WriteFileBytes(folder + "\\keep.txt", "keep"));
    ASSERT_TRUE(WriteFileBytes(file, "file"));
    for (const Maker& maker : kMakers) {
        SCOPED_TRACE(maker.what);
        EXPECT_FALSE(maker.make(folder));
        EXPECT_FALSE(maker.make(folder + "\\"));
        EXPECT_FALSE(maker.make(file));
        EXPECT_FALSE(maker.make("relative"));
        EXPECT_FALSE(maker.make(scratch.Path() + "missing\\below"));
        EXPECT_EQ("keep", ReadFileBytes(folder + "\\keep.txt"));
        EXPECT_EQ("file", ReadFileBytes(file));
        // No hold was taken for a refused name: the folder can be removed.
    }
    EXPECT_TRUE(testsupport::RemoveTree(folder));
}

// Anyone who may delete entries of the temporary folder could otherwise rename the staging
// folder away and put a folder of their own, with their own unpacking module, under its name.
TEST(PrivateFolder, AHeldFolderCanNeitherBeMovedNorDeletedUntilLetGo) {
    ScratchFolder scratch;
    const std::string held = scratch.Path() + "held";
    const std::string free = scratch.Path() + "free";
    const std::string elsewhere = scratch.Path() + "elsewhere";
    ASSERT_TRUE(CreateAndHoldPrivateFolder(held));
    ASSERT_TRUE(CreatePrivateFolder(free));

    EXPECT_FALSE(MoveFileA(held.c_str(), elsewhere.c_str()));
    EXPECT_FALSE(RemoveDirectoryA(held.c_str()));
    EXPECT_TRUE(IsFolder(held));
    // What is inside is the program's to change as it likes.
    EXPECT_TRUE(WriteFileBytes(held + "\\ZURIZU.dll", "module"));
    EXPECT_TRUE(DeleteFileA((held + "\\ZURIZU.dll").c_str()));

    // Only the hold stands in the way: a private folder that is not held moves.
    EXPECT_TRUE(MoveFileA(free.c_str(), elsewhere.c_str()));

    ReleaseHeldFolders();
    EXPECT_TRUE(RemoveDirectoryA(held.c_str()));
}

}  // namespace
