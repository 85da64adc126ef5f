// The helpers every test program leans on. A fault here does not fail a test, it hides one or
// does damage: a tree removal that walks up to the drive's root empties the prefix, a reader that
// turns a missing file into an empty one lets a check of "nothing was written" pass, a change to
// the environment or Wine's settings that is not undone leaks into the next test.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/message_boxes.h"
#include "tests/support/prefix_state.h"

namespace {

using namespace testsupport;

// "乗" is 0x81 0x5C in code page 936: its trail byte is the byte of "\".
const std::string kTrail5C = "\x81\x5C";

// Makes a tree below `root` (ending in "\") with what stops a careless removal: a read-only
// file, a hidden read-only subfolder and a file in it.
void MakeAwkwardTree(const std::string& root) {
    ASSERT_TRUE(CreateDirectoryA(root.c_str(), nullptr)) << root;
    ASSERT_TRUE(WriteFileBytes(root + "plain.txt", "p"));
    ASSERT_TRUE(WriteFileBytes(root + "readonly.txt", "r"));
    ASSERT_TRUE(SetFileAttributesA((root + "readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string sub = root + "sub" + kTrail5C + "\\";
    ASSERT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
    ASSERT_TRUE(WriteFileBytes(sub + "inner.txt", "i"));
    ASSERT_TRUE(SetFileAttributesA((sub + "inner.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(SetFileAttributesA(sub.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
}

TEST(RemoveTree, RemovesEverythingWithOrWithoutTheTrailingBackslash) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.Path().empty());
    // The folder's own name ends in the trail byte 0x5C, which is no separator to strip.
    for (const char* ending : {"", "\\", "\\\\"}) {
        SCOPED_TRACE(std::string("ending \"") + ending + "\"");
        const std::string root = scratch.Path() + "tree" + kTrail5C;
        MakeAwkwardTree(root + "\\");
        EXPECT_TRUE(RemoveTree(root + ending));
        EXPECT_FALSE(PathExists(root));
    }
    EXPECT_EQ(std::vector<std::string>{}, ListFolder(scratch.Path()));
}

// A drive letter the prefix has not mapped: a removal there that is not refused "succeeds",
// as the folder is not there afterwards. (The test's own drives are no place to try one.)
char UnmappedDrive() {
    const DWORD drives = GetLogicalDrives();
    for (char letter = 'Q'; letter <= 'Y'; ++letter)
        if (!(drives & (1u << (letter - 'A')))) return letter;
    return 0;
}

TEST(RemoveTree, RefusesRelativePathsAndDriveRoots) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.Path().empty());
    ASSERT_TRUE(CreateDirectoryA((scratch.Path() + "sub").c_str(), nullptr));
    ASSERT_TRUE(WriteFileBytes(scratch.Path() + "sub\\keep.txt", "k"));
    ASSERT_TRUE(WriteFileBytes(scratch.Path() + "keep.txt", "k"));
    char previous[MAX_PATH] = {};
    ASSERT_NE(0u, GetCurrentDirectoryA(sizeof previous, previous));
    // From inside the scratch folder a relative path names real things that must stay.
    ASSERT_TRUE(SetCurrentDirectoryA(scratch.Path().c_str()));
    for (const char* refused : {"sub", "sub\\", ".", ".\\sub"}) EXPECT_FALSE(RemoveTree(refused)) << refused;
    SetCurrentDirectoryA(previous);
    EXPECT_EQ("k", ReadFileBytes(scratch.Path() + "keep.txt"));
    EXPECT_EQ("k", ReadFileBytes(scratch.Path() + "sub\\keep.txt"));

    const char letter = UnmappedDrive();
    ASSERT_NE(0, letter);
    const std::string drive(1, letter);
    for (const std::string& root : {drive + ":", drive + ":\\", drive + ":\\\\", "\\\\?\\" + drive + ":\\"})
        EXPECT_FALSE(RemoveTree(root)) << root;
    EXPECT_TRUE(RemoveTree(drive + ":\\missing")) << "below a root: gone, as it never was there";
}

TEST(ScratchFolder, IsFreshEndsInABackslashAndGoesWithEverythingInIt) {
    std::string path;
    {
        ScratchFolder first;
        ScratchFolder second;
        path = first.Path();
        ASSERT_FALSE(path.empty());
        EXPECT_EQ('\\', path.back());
        EXPECT_EQ(0u, path.rfind(TempFolder(), 0)) << path;
        EXPECT_NE(first.Path(), second.Path());
        EXPECT_TRUE(ListFolder(path).empty());
        MakeAwkwardTree(path + "inside\\");
    }
    EXPECT_FALSE(PathExists(path));
}

TEST(FileBytes, MissingEmptyAndBinaryFilesAreToldApart) {
    ScratchFolder scratch;
    const std::string binary("a\0b\r\n\xFF", 6);
    ASSERT_TRUE(WriteFileBytes(scratch.Path() + "binary.bin", binary));
    ASSERT_TRUE(WriteFileBytes(scratch.Path() + "empty.bin", ""));
    EXPECT_EQ(binary, ReadFileBytes(scratch.Path() + "binary.bin"));
    EXPECT_EQ(std::string(), ReadFileBytes(scratch.Path() + "empty.bin"));
    EXPECT_EQ(std::nullopt, ReadFileBytes(scratch.Path() + "missing.bin"));
    EXPECT_EQ(std::nullopt, ReadFileBytes(scratch.Path())) << "a folder is no file";

    // A file another handle holds open for writing, as a running program holds its log.
    HANDLE held = CreateFileA((scratch.Path() + "binary.bin").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    EXPECT_EQ(binary, ReadFileBytes(scratch.Path() + "binary.bin"));
    CloseHandle(held);

    // A file that cannot be made is reported, not taken for written.
    EXPECT_FALSE(WriteFileBytes(scratch.Path() + "no such folder\\f.txt", "x"));
    EXPECT_FALSE(PathExists(scratch.Path() + "no such folder"));
}

TEST(ProgramFolder, HoldsTheRunningProgram) {
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ('\\', folder.back());
    EXPECT_EQ(folder + "unit_support.exe", ProgramPath());
    EXPECT_TRUE(IsFile(ProgramPath()));
    EXPECT_TRUE(IsFolder(SystemFolder()));
    EXPECT_NE('\\', SystemFolder().back());
}

std::string Variable(const char* name) {
    char value[64] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND ? "<unset>" : std::string(value, length);
}

TEST(ScopedEnvironment, GivesBackTheEarlierValueOrRemovesTheVariable) {
    const std::string name = UniqueName("ZAVO_SUPPORT_TEST");
    {
        ScopedEnvironment set(name, "new");
        EXPECT_EQ("new", Variable(name.c_str()));
    }
    EXPECT_EQ("<unset>", Variable(name.c_str()));

    SetEnvironmentVariableA(name.c_str(), "earlier");
    {
        ScopedEnvironment outer(name, "outer");
        {
            ScopedEnvironment inner(name, "inner");
            EXPECT_EQ("inner", Variable(name.c_str()));
        }
        EXPECT_EQ("outer", Variable(name.c_str()));
    }
    EXPECT_EQ("earlier", Variable(name.c_str()));
    SetEnvironmentVariableA(name.c_str(), nullptr);
}

// The Version value under the program's AppDefaults key; "<no key>" or "<no value>" when absent.
std::string WineVersionOf(const std::string& exeName) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ("Software\\Wine\\AppDefaults\\" + exeName).c_str(), 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return "<no key>";
    char value[64] = {};
    DWORD size = sizeof value - 1;
    const LONG result = RegQueryValueExA(key, "Version", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? std::string(value) : "<no value>";
}

TEST(WineVersionOverride, DeletesTheKeyItMadeAndRestoresOneThatWasThere) {
    const std::string exeName = UniqueName("zavo_support_test") + ".exe";
    {
        WineVersionOverride version(exeName, "win98");
        ASSERT_TRUE(version.Applied());
        EXPECT_EQ("win98", WineVersionOf(exeName));
    }
    EXPECT_EQ("<no key>", WineVersionOf(exeName));

    // A setting the prefix had before the test.
    const std::string keyPath = "Software\\Wine\\AppDefaults\\" + exeName;
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                             &key, nullptr));
    RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>("winxp"), 6);
    RegCloseKey(key);
    {
        WineVersionOverride version(exeName, "vista");
        ASSERT_TRUE(version.Applied());
        EXPECT_EQ("vista", WineVersionOf(exeName));
    }
    EXPECT_EQ("winxp", WineVersionOf(exeName));
    RegDeleteKeyA(HKEY_CURRENT_USER, keyPath.c_str());
}

TEST(InstallRecordFile, IsAHiddenRecordThatGoesAgain) {
    const std::string id = UniqueName("zavo_support_test");
    std::string path;
    {
        InstallRecordFile record(id, "C:\\Program Files\\x\\", "x");
        ASSERT_TRUE(record.Written());
        path = record.Path();
        EXPECT_EQ(SystemFolder() + "\\ZAVOUPCom\\" + id, path);
        EXPECT_TRUE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_HIDDEN);
        EXPECT_NE(std::string::npos,
                  ReadFileBytes(path).value_or("").find("setupdirectory = \"C:\\Program Files\\x\\\"\r\n"));
    }
    EXPECT_FALSE(PathExists(path));
}

TEST(MessageBoxWatcher, AnswersEveryBoxOfThisThreadAndRecordsIt) {
    MessageBoxWatcher watcher;
    // An owned box and an unowned one, one after the other: the second may get the first's handle.
    HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, owner);
    EXPECT_EQ(IDOK, MessageBoxA(owner, "第一", "标题", MB_OK | MB_ICONWARNING));
    EXPECT_EQ(IDOK, MessageBoxA(nullptr, "second", "caption", MB_OK));
    DestroyWindow(owner);
    const auto boxes = watcher.Boxes();
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ("标题", boxes[0].caption);
    EXPECT_EQ("第一", boxes[0].text);
    EXPECT_EQ(owner, boxes[0].owner);
    EXPECT_EQ("caption", boxes[1].caption);
    EXPECT_EQ("second", boxes[1].text);
    EXPECT_EQ(nullptr, boxes[1].owner);
}

}  // namespace
