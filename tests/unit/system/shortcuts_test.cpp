// Shell links: CreateShortcut writes a link file that the shell reads back with the target and
// description and nothing else, replaces what stood at its path, and refuses paths that do not
// fit a path buffer without writing anything; MakeProductShortcut records each link as the
// uninstall needs it. Links are made in scratch folders, or in the prefix's real desktop and
// Programs folders under unique names that the tests remove again.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "engine/install_record.h"
#include "engine/system_tools.h"
#include "framework/mbcs.h"
#include "system/shortcuts.h"
#include "tests/support/files.h"
#include "tests/support/message_boxes.h"
#include "tests/unit/system/shell_link_reader.h"

namespace {

using testsupport::MessageBoxWatcher;

const char kCaption[] = "Setup";
const char kCannotCreate[] = "无法创建快捷方式!";

// `stem` made exactly `bytes` long with "a"s before `tail`.
std::string Padded(const std::string& stem, std::size_t bytes, const std::string& tail) {
    return stem + std::string(bytes - stem.size() - tail.size(), 'a') + tail;
}

// Files and folders a test made outside its scratch folders, removed when it ends.
class Leftovers {
public:
    ~Leftovers() {
        for (const std::string& file : files_) DeleteFileA(file.c_str());
        for (const std::string& tree : trees_) testsupport::RemoveTree(tree);
    }
    void File(const std::string& path) { files_.push_back(path); }
    void Tree(const std::string& path) { trees_.push_back(path); }

private:
    std::vector<std::string> files_;
    std::vector<std::string> trees_;
};

void ExpectOneFailureBox(const MessageBoxWatcher& watcher) {
    const auto boxes = watcher.Boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(kCaption, boxes[0].caption);
    EXPECT_EQ(kCannotCreate, boxes[0].text);
}

TEST(CreateShortcut, WritesTheTargetAndDescriptionAndNothingElse) {
    testsupport::ScratchFolder scratch("zavo_link");
    ASSERT_FALSE(scratch.Path().empty());
    // Double-byte names on both sides: the link path goes to the save as UTF-16.
    const std::string target = scratch.Path() + "示例程序.exe";
    const std::string link = scratch.Path() + "示例程序 乗.lnk";
    ASSERT_TRUE(testsupport::WriteFileBytes(target, "MZ"));

    MessageBoxWatcher watcher;
    CSystemTools tools;
    EXPECT_EQ(S_OK, tools.CreateShortcut(target, link, "velmora"));
    EXPECT_TRUE(watcher.Boxes().empty());

    const auto read = testlinks::ReadLink(link);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(target, read->target);
    EXPECT_EQ("velmora", read->description);
    EXPECT_EQ("", read->arguments);
    EXPECT_EQ("", read->workingDirectory);
    EXPECT_EQ("", read->iconPath);
    EXPECT_EQ(0, read->hotkey);
    EXPECT_EQ(SW_SHOWNORMAL, read->showCommand);
    EXPECT_EQ(0u, read->headerFlags & (testlinks::kHasArguments | testlinks::kHasWorkingDir | testlinks::kHasIconLocation))
        << std::hex << read->headerFlags;
    EXPECT_EQ(0, read->headerHotkey);
    EXPECT_EQ(static_cast<DWORD>(SW_SHOWNORMAL), read->headerShowCommand);
}

TEST(CreateShortcut, ReplacesWhatStoodAtTheLinkPath) {
    testsupport::ScratchFolder scratch("zavo_link");
    ASSERT_FALSE(scratch.Path().empty());
    const std::string first = scratch.Path() + "first.exe";
    const std::string second = scratch.Path() + "second.exe";
    ASSERT_TRUE(testsupport::WriteFileBytes(first, "MZ"));
    ASSERT_TRUE(testsupport::WriteFileBytes(second, "MZ"));
    struct Case {
        const char* what;
        std::string before;  // written at the link path first; empty: a link to `first`
    } cases[] = {
        {"an older link", ""},
        {"a file that is no link", "not a link at all, and longer than a link's header would be........"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string link = scratch.Path() + testsupport::UniqueName("again") + ".lnk";
        MessageBoxWatcher watcher;
        CSystemTools tools;
        if (c.before.empty()) {
            ASSERT_EQ(S_OK, tools.CreateShortcut(first, link, "older"));
        } else {
            ASSERT_TRUE(testsupport::WriteFileBytes(link, c.before));
        }
        EXPECT_EQ(S_OK, tools.CreateShortcut(second, link, "velmora"));
        EXPECT_TRUE(watcher.Boxes().empty());
        const auto read = testlinks::ReadLink(link);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(second, read->target);
        EXPECT_EQ("velmora", read->description);
    }
}

TEST(CreateShortcut, PathsThatDoNotFitAreRefusedAndNothingIsWritten) {
    testsupport::ScratchFolder targets("zavo_link");
    testsupport::ScratchFolder links("zavo_link");
    ASSERT_FALSE(targets.Path().empty());
    ASSERT_FALSE(links.Path().empty());
    const std::string target = targets.Path() + "app.exe";
    ASSERT_TRUE(testsupport::WriteFileBytes(target, "MZ"));

    // 260 bytes of double-byte characters are far fewer than 260 UTF-16 characters: the save
    // would take them, but the uninstall's file calls, which count bytes, could not remove it.
    std::string doubleByte = links.Path();
    while (doubleByte.size() + 2 + 4 <= 260) doubleByte += "甲";
    doubleByte = Padded(doubleByte, 260, ".lnk");
    ASSERT_LT(mbcs::ToWide(doubleByte).size(), 200u);

    struct Case {
        const char* what;
        std::string target;
        std::string link;
        bool written;
    } cases[] = {
        {"259-byte link path", target, Padded(links.Path(), 259, ".lnk"), true},
        {"260-byte link path", target, Padded(links.Path(), 260, ".lnk"), false},
        {"260-byte link path of double-byte characters", target, doubleByte, false},
        {"260-byte target", Padded(targets.Path(), 260, ".exe"), links.Path() + "long target.lnk", false},
        {"link folder missing: the save fails", target, links.Path() + "missing\\app.exe.lnk", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageBoxWatcher watcher;
        CSystemTools tools;
        const HRESULT result = tools.CreateShortcut(c.target, c.link, "velmora");
        if (c.written) {
            EXPECT_EQ(S_OK, result);
            EXPECT_TRUE(watcher.Boxes().empty());
            const auto read = testlinks::ReadLink(c.link);
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(c.target, read->target);
            DeleteFileA(c.link.c_str());
        } else {
            EXPECT_TRUE(FAILED(result)) << std::hex << result;
            ExpectOneFailureBox(watcher);
        }
        // Nothing under any name: a cut path is another file.
        EXPECT_TRUE(testsupport::ListFolder(links.Path()).empty());
    }
}

// --- MakeProductShortcut ---------------------------------------------------------------------

TEST(MakeProductShortcut, RemembersOnlyAProgramFolderItMade) {
    testsupport::ScratchFolder scratch("zavo_link");
    ASSERT_FALSE(scratch.Path().empty());
    const std::string install = scratch.Path() + "安装";
    ASSERT_TRUE(CreateDirectoryA(install.c_str(), nullptr));
    ASSERT_TRUE(testsupport::WriteFileBytes(install + "\\app.exe", "MZ"));

    struct Case {
        const char* what;
        bool isDesktop;
        bool folderExists;
        const char* folderTail;  // after the folder name as the caller passes it
        const char* targetTail;  // after the install folder as the caller passes it
        bool remembered;
    } cases[] = {
        {"desktop that exists", true, true, "", "", false},
        {"desktop that had to be made", true, false, "", "", false},
        {"program folder that exists", false, true, "", "", false},
        {"program folder made here", false, false, "", "", true},
        {"folders given with their \"\\\"", false, false, "\\", "\\", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = scratch.Path() + testsupport::UniqueName("程序组");
        if (c.folderExists) {
            ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        }
        const std::string link = folder + "\\app.exe.lnk";

        InstallRecord record;
        MessageBoxWatcher watcher;
        EXPECT_TRUE(
            MakeProductShortcut(record, folder + c.folderTail, "app.exe", install + c.targetTail, c.isDesktop));
        EXPECT_TRUE(watcher.Boxes().empty());

        ASSERT_EQ(1u, record.shortcuts.size());
        EXPECT_EQ(link, record.shortcuts[0].link);
        EXPECT_EQ(c.remembered ? folder + "\\" : "", record.shortcuts[0].directory);
        EXPECT_TRUE(record.files.empty());
        EXPECT_TRUE(record.directories.empty());
        EXPECT_TRUE(testsupport::IsFolder(folder));
        const auto read = testlinks::ReadLink(link);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(install + "\\app.exe", read->target);
        EXPECT_EQ("velmora", read->description);
    }
}

TEST(MakeProductShortcut, RecordsTheLinkEvenWhenItCouldNotBeWritten) {
    testsupport::ScratchFolder scratch("zavo_link");
    ASSERT_FALSE(scratch.Path().empty());
    // The folder cannot be made under a parent that is missing, so the save fails too.
    const std::string folder = scratch.Path() + "missing\\Tools";

    InstallRecord record;
    MessageBoxWatcher watcher;
    EXPECT_FALSE(MakeProductShortcut(record, folder, "app.exe", scratch.Path() + "P", false));
    ExpectOneFailureBox(watcher);
    ASSERT_EQ(1u, record.shortcuts.size());
    EXPECT_EQ(folder + "\\app.exe.lnk", record.shortcuts[0].link);
    EXPECT_EQ("", record.shortcuts[0].directory);
    EXPECT_TRUE(testsupport::ListFolder(scratch.Path()).empty());
}

TEST(MakeProductShortcut, AFolderThatIsNoFullPathGetsNoLinkAndNoEntry) {
    // What the caller builds when the platform has no desktop or Programs folder ("" and
    // "\<program folder>"), and a bare relative name: each would be taken from the current
    // drive or folder.
    const std::string name = testsupport::UniqueName("zavo_nofolder");
    const std::string cases[] = {"", "\\" + name, name, "C:" + name};
    for (const std::string& folder : cases) {
        SCOPED_TRACE(folder);
        InstallRecord record;
        MessageBoxWatcher watcher;
        EXPECT_FALSE(MakeProductShortcut(record, folder, "app.exe", "C:\\P", false));
        EXPECT_TRUE(watcher.Boxes().empty());
        EXPECT_TRUE(record.shortcuts.empty());
        for (const std::string& place : {"\\" + name, name, "C:" + name, "C:\\" + name, std::string("\\app.exe.lnk")})
            EXPECT_FALSE(testsupport::PathExists(place)) << place;
    }
}

TEST(MakeProductShortcut, TheInstallActionsLinksOnTheDesktopAndInTheProgramFolder) {
    CSystemTools tools;
    const std::string desktop = tools.GetDesktopFolder();
    const std::string programs = tools.GetProgramsFolder();
    ASSERT_TRUE(testsupport::IsFolder(desktop));
    ASSERT_TRUE(testsupport::IsFolder(programs));
    testsupport::ScratchFolder install("zavo_install");
    ASSERT_FALSE(install.Path().empty());
    const std::string installFolder = mbcs::WithoutTrailingBackslashes(install.Path());
    const std::string programFolder = programs + "\\" + testsupport::UniqueName("Tools");
    const std::string names[] = {testsupport::UniqueName("app") + ".exe", testsupport::UniqueName("说明") + ".txt"};

    Leftovers leftovers;
    leftovers.Tree(programFolder);
    for (const std::string& name : names) leftovers.File(desktop + "\\" + name + ".lnk");

    InstallRecord record;
    MessageBoxWatcher watcher;
    for (const std::string& name : names) {
        ASSERT_TRUE(testsupport::WriteFileBytes(install.Path() + name, "MZ"));
        EXPECT_TRUE(MakeProductShortcut(record, desktop, name, installFolder, true));
        EXPECT_TRUE(MakeProductShortcut(record, programFolder, name, installFolder, false));
    }
    EXPECT_TRUE(watcher.Boxes().empty());

    // Only the first name's entry carries the program folder setup made; the desktop never.
    const ShortcutEntry expected[] = {
        {"", desktop + "\\" + names[0] + ".lnk"},
        {programFolder + "\\", programFolder + "\\" + names[0] + ".lnk"},
        {"", desktop + "\\" + names[1] + ".lnk"},
        {"", programFolder + "\\" + names[1] + ".lnk"},
    };
    ASSERT_EQ(4u, record.shortcuts.size());
    for (std::size_t i = 0; i < record.shortcuts.size(); ++i) {
        SCOPED_TRACE(expected[i].link);
        EXPECT_EQ(expected[i].link, record.shortcuts[i].link);
        EXPECT_EQ(expected[i].directory, record.shortcuts[i].directory);
        const auto read = testlinks::ReadLink(expected[i].link);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(install.Path() + names[i / 2], read->target);
        EXPECT_EQ("velmora", read->description);
    }
}

}  // namespace
