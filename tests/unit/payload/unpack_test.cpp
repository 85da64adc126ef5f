// The call of the unpacking module, with stand-in modules, and the runtime libraries it may need
// beside the executable (here: beside the test program).
#include <gtest/gtest.h>
#include <windows.h>

#include "engine/system_tools.h"
#include "framework/app.h"
#include "payload/package_settings.h"
#include "tests/support/files.h"
#include "tests/support/message_boxes.h"
#include "tests/unit/payload/payload_support.h"

namespace {

using namespace payload_test;
using namespace testsupport;

const char* const kLibraries[] = {"mfc71.dll", "msvcp71.dll", "msvcr71.dll"};

class UnpackArchives : public ::testing::Test {
protected:
    void SetUp() override {
        settings.stagingFolder = staging.Path();
        // No test may start with a library of its own beside the program: that would be a
        // leftover of an earlier failed run and would hide a missing removal.
        for (const char* name : kLibraries) ASSERT_FALSE(PathExists(ProgramFolder() + name)) << name;
    }
    void TearDown() override {
        for (const std::string& path : ownedBesideProgram) DeleteFileA(path.c_str());
    }
    void PutModule(const char* fixture) {
        ASSERT_TRUE(WriteFileBytes(staging.Path() + "ZURIZU.dll", FixtureBytes(fixture)));
    }
    void PutLibrariesInStaging() {
        for (const char* name : kLibraries) {
            ASSERT_TRUE(WriteFileBytes(staging.Path() + name, std::string("package copy of ") + name));
        }
    }
    std::string Archive(const std::string& name, const std::string& content) {
        WriteFileBytes(staging.Path() + name, content);
        return staging.Path() + name;
    }
    // What the stand-in module logged; nothing when it was never called.
    std::optional<std::string> Log() { return ReadFileBytes(staging.Path() + "unpack_log.txt"); }

    ScratchFolder staging;
    PackageSettings settings;
    std::vector<std::string> ownedBesideProgram;  // files a test put beside the program itself
};

TEST_F(UnpackArchives, NoArchiveWithTheModulePresentSucceeds) {
    PutModule(kFixtureModule);
    MessageBoxWatcher boxes;
    EXPECT_EQ(1, settings.UnpackArchives({}));
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(std::nullopt, Log());
}

TEST_F(UnpackArchives, EveryArchiveGoesToTheModuleInOrderWithTheLibrariesBeside) {
    PutModule(kFixtureModule);
    PutLibrariesInStaging();
    const std::string a = Archive("a_ZIP", "FILE:one.txt\n1");
    const std::string b = Archive("b_zip", "FILE:two.txt\n2");
    MessageBoxWatcher boxes;
    EXPECT_EQ(1, settings.UnpackArchives({a, b}));
    EXPECT_TRUE(boxes.Boxes().empty());
    // While the module ran all three libraries stood beside the program ("111").
    const std::string s = staging.Path();
    EXPECT_EQ(a + "|" + s + "|111\n" + b + "|" + s + "|111\n", Log());
    EXPECT_EQ("1", ReadFileBytes(s + "one.txt"));
    EXPECT_EQ("2", ReadFileBytes(s + "two.txt"));
    // Copied for the call only.
    for (const char* name : kLibraries) EXPECT_FALSE(PathExists(ProgramFolder() + name)) << name;
}

TEST_F(UnpackArchives, FirstFailingArchiveStopsWithoutMessage) {
    PutModule(kFixtureModule);
    const std::string ok = Archive("ok_ZIP", "");
    const std::string bad = Archive("bad_ZIP", "FAIL");
    const std::string never = Archive("never_ZIP", "");
    MessageBoxWatcher boxes;
    EXPECT_EQ(0, settings.UnpackArchives({ok, bad, never}));
    EXPECT_TRUE(boxes.Boxes().empty());
    const std::string s = staging.Path();
    EXPECT_EQ(ok + "|" + s + "|000\n" + bad + "|" + s + "|000\n", Log());
}

TEST_F(UnpackArchives, MissingModuleIsReportedAndCopiedLibrariesGoAgain) {
    PutLibrariesInStaging();
    // This one already stood beside the program: it is neither replaced nor removed.
    const std::string standing = ProgramFolder() + "msvcr71.dll";
    ASSERT_TRUE(WriteFileBytes(standing, "the program's own"));
    ownedBesideProgram.push_back(standing);

    MessageBoxWatcher boxes;
    EXPECT_EQ(0, settings.UnpackArchives({Archive("a_ZIP", "")}));
    const auto seen = boxes.Boxes();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ("加载解压DLL失败，错误号：126", seen[0].text);
    EXPECT_EQ(AfxGetAppTitle(), seen[0].caption);
    EXPECT_FALSE(PathExists(ProgramFolder() + "mfc71.dll"));
    EXPECT_FALSE(PathExists(ProgramFolder() + "msvcp71.dll"));
    EXPECT_EQ("the program's own", ReadFileBytes(standing));
}

TEST_F(UnpackArchives, ModuleWithoutTheExportIsReported) {
    PutModule(kFixtureNoExport);
    MessageBoxWatcher boxes;
    EXPECT_EQ(0, settings.UnpackArchives({Archive("a_ZIP", "")}));
    const auto seen = boxes.Boxes();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ("加载解压函数失败，错误号：127", seen[0].text);
    EXPECT_EQ(std::nullopt, Log());
}

TEST_F(UnpackArchives, ModuleBesideTheProgramIsNeverTaken) {
    // A module of that name in the folder the setup runs from (a Downloads folder) must not
    // stand in for the package's missing one. A real build may have its own ZURIZU.dll there;
    // otherwise plant the stand-in for this test.
    const std::string planted = ProgramFolder() + "ZURIZU.dll";
    if (!PathExists(planted)) {
        ASSERT_TRUE(WriteFileBytes(planted, FixtureBytes(kFixtureModule)));
        ownedBesideProgram.push_back(planted);
    }
    {
        MessageBoxWatcher boxes;
        EXPECT_EQ(0, settings.UnpackArchives({Archive("a_ZIP", "")}));
        ASSERT_EQ(1u, boxes.Boxes().size());
        EXPECT_EQ("加载解压DLL失败，错误号：126", boxes.Boxes()[0].text);
        EXPECT_EQ(std::nullopt, Log());
    }
    {
        // Even with no staging folder at all, nothing is loaded by bare name.
        PackageSettings empty;
        MessageBoxWatcher boxes;
        EXPECT_EQ(0, empty.UnpackArchives({}));
        EXPECT_EQ(1u, boxes.Boxes().size());
    }
}

TEST(RuntimeLibraries, OnlyMissingOnesAreCopiedAndOnlyThoseRemoved) {
    ScratchFolder staging;
    for (const char* name : kLibraries) {
        ASSERT_TRUE(WriteFileBytes(staging.Path() + name, std::string("package copy of ") + name));
    }
    const std::string standing = ProgramFolder() + "mfc71.dll";
    ASSERT_FALSE(PathExists(standing));
    ASSERT_TRUE(WriteFileBytes(standing, "the program's own"));

    CSystemTools tools;
    EXPECT_TRUE(tools.CopyRuntimeLibraries(staging.Path()));
    EXPECT_EQ("the program's own", ReadFileBytes(standing));
    EXPECT_EQ("package copy of msvcp71.dll", ReadFileBytes(ProgramFolder() + "msvcp71.dll"));
    EXPECT_EQ("package copy of msvcr71.dll", ReadFileBytes(ProgramFolder() + "msvcr71.dll"));
    CSystemTools().RemoveRuntimeLibraries();  // another service object, as in the real flow
    EXPECT_EQ("the program's own", ReadFileBytes(standing));
    EXPECT_FALSE(PathExists(ProgramFolder() + "msvcp71.dll"));
    EXPECT_FALSE(PathExists(ProgramFolder() + "msvcr71.dll"));
    DeleteFileA(standing.c_str());

    // A library missing from the package stops the copying there; what was copied is removed.
    ScratchFolder partial;
    ASSERT_TRUE(WriteFileBytes(partial.Path() + "mfc71.dll", "m"));
    EXPECT_FALSE(tools.CopyRuntimeLibraries(partial.Path()));
    EXPECT_TRUE(PathExists(ProgramFolder() + "mfc71.dll"));
    tools.RemoveRuntimeLibraries();
    EXPECT_FALSE(PathExists(ProgramFolder() + "mfc71.dll"));
}

}  // namespace
