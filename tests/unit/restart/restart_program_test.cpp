// The built ZAVOInstallRestart.exe started as the uninstaller starts it: from a staging folder of
// its own, with a hand-over line naming a scratch install folder and a scratch picture folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "restart/handover.h"
#include "restart/removal.h"
#include "restart/restart_resource.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

namespace {

using testsupport::IsFile;
using testsupport::PathExists;
using testsupport::PollUntil;

// The built program is copied from beside the test program into each run's staging folder and
// started from there.
constexpr char kProgramName[] = "ZAVOInstallRestart.exe";

// A 4x2 24-bit bitmap, left half pure green (the transparent colour), right half red.
std::string SmallBitmap() {
    // 4 pixels of 3 bytes give 12 bytes per row, already a multiple of 4, so rows need no padding.
    const int width = 4, height = 2, rowBytes = 12;
    std::string pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels += x < 2 ? std::string("\x00\xFF\x00", 3) : std::string("\x00\x00\xFF", 3);
    auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    // 54 is the 14-byte file header plus the 40-byte info header, so the file is 54 + 12 * 2 = 78
    // bytes.
    const std::uint32_t size = 54 + rowBytes * height;
    return "BM" + le32(size) + le32(0) + le32(54) + le32(40) + le32(width) + le32(height) + le16(1) + le16(24) +
           le32(0) + le32(rowBytes * height) + le32(2835) + le32(2835) + le32(0) + le32(0) + pixels;
}

// Lists cleanup copies in the temporary folder. "size > 9" requires at least one character before
// "_zavo.exe", so "a_zavo.exe" matches and "_zavo.exe" does not.
std::vector<std::string> CleanupCopiesInTemp() {
    std::vector<std::string> copies;
    for (const std::string& name : testsupport::ListFolder(testsupport::TempFolder())) {
        if (name.size() > 9 && name.compare(name.size() - 9, 9, "_zavo.exe") == 0) copies.push_back(name);
    }
    return copies;
}

struct DialogSearch {
    DWORD processId;
    HWND found;
};

// EnumWindows callback. Returning FALSE stops at the first visible window of the process with the
// standard dialog class "#32770"; TRUE goes on searching.
BOOL CALLBACK MatchDialog(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<DialogSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char className[32] = {};
    GetClassNameA(window, className, sizeof className);
    if (owner == search->processId && IsWindowVisible(window) && std::string(className) == "#32770") {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The visible dialog of process `processId`, or null.
HWND DialogOf(DWORD processId) {
    DialogSearch search{processId, nullptr};
    // EnumWindows visits top-level windows only, handing the search state through LPARAM.
    EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string TextOf(HWND window) {
    char buffer[1024] = {};
    const int length = GetWindowTextA(window, buffer, sizeof buffer);
    // A zero or negative length gives an empty string; text longer than the buffer comes back cut.
    return std::string(buffer, length > 0 ? length : 0);
}

// Folders of one run, removed at the end whatever the program left.
class RestartRun : public ::testing::Test {
protected:
    // The staging and picture folders are made directly in the temporary folder with names ending
    // in "_zavo", the shape IsOwnTempFolder accepts. The install folder lacks that suffix.
    void SetUp() override {
        const std::string temp = testsupport::TempFolder();
        staging_ = temp + testsupport::UniqueName("rs") + "_zavo\\";
        pictureFolder_ = temp + testsupport::UniqueName("rp") + "_zavo\\";
        install_ = temp + testsupport::UniqueName("ri") + "\\";
        for (const std::string* folder : {&staging_, &pictureFolder_, &install_})
            ASSERT_TRUE(CreateDirectoryA(folder->c_str(), nullptr)) << *folder;
        program_ = staging_ + kProgramName;
        // bFailIfExists is FALSE, so an existing file of that name is overwritten.
        ASSERT_TRUE(CopyFileA((testsupport::ProgramFolder() + kProgramName).c_str(), program_.c_str(), FALSE));
        picture_ = pictureFolder_ + "pic_title.bmp";
        ASSERT_TRUE(testsupport::WriteFileBytes(picture_, SmallBitmap()));
        // What an uninstall leaves: the uninstaller, a read-only file, a subfolder tree.
        ASSERT_TRUE(testsupport::WriteFileBytes(install_ + "setup.exe", "MZ"));
        ASSERT_TRUE(testsupport::WriteFileBytes(install_ + "readonly.txt", "r"));
        // The run must still remove install_ with this read-only file in it.
        SetFileAttributesA((install_ + "readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        ASSERT_TRUE(CreateDirectoryA((install_ + "data").c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA((install_ + "data\\deep").c_str(), nullptr));
        ASSERT_TRUE(testsupport::WriteFileBytes(install_ + "data\\deep\\save.dat", "s"));
        // Cleanup copies left by other runs may already exist, so the tests compare against this
        // snapshot rather than expecting none.
        copiesBefore_ = CleanupCopiesInTemp();
    }
    // Removes whatever remains, for example after a test stopped early.
    void TearDown() override {
        for (const std::string* folder : {&staging_, &pictureFolder_, &install_})
            if (PathExists(*folder)) testsupport::RemoveTree(*folder);
    }

    // Starts the staged program with `line` in quotes, its current folder the install folder (as
    // the uninstaller's may be).
    bool Start(const std::string& line, PROCESS_INFORMATION& started) {
        // A quoted program path, a blank and a quoted line: the shape ArgumentOf takes apart.
        std::string commandLine = "\"" + program_ + "\" \"" + line + "\"";
        // CreateProcessA may write into the command line, so it gets a writable, zero-terminated
        // copy.
        std::vector<char> buffer(commandLine.begin(), commandLine.end());
        buffer.push_back('\0');
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        return CreateProcessA(program_.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, install_.c_str(),
                              &startup, &started) != FALSE;
    }

    std::string HandOverLine(int flag, const std::string& description) const {
        // The install folder ends in a separator, so the folder field reads like "…\ri…\".
        return std::to_string(flag) + "*" + kHandOverToken + "*" + description + "*" + install_ + "*" + picture_;
    }

    std::string staging_, pictureFolder_, install_, program_, picture_;
    std::vector<std::string> copiesBefore_;
};

TEST_F(RestartRun, RemovesInstallFolderPictureAndItself) {
    // A file of the install folder held open without delete sharing, as the running uninstaller
    // holds its own file: the program must keep trying until it is let go.
    HANDLE busy = CreateFileA((install_ + "busy.dat").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);

    // "*" and blanks in the description, as a product's display text may have.
    const std::string description = "Velmora *Pro* 2.0 \xB2\xE2\xCA\xD4";
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(Start(HandOverLine(0, description), started));

    // While the file is held the folder stays and no dialog shows.
    EXPECT_FALSE(PollUntil([&] { return !PathExists(install_ + "busy.dat"); }, 1500));
    EXPECT_EQ(DialogOf(started.dwProcessId), nullptr);
    EXPECT_EQ(WaitForSingleObject(started.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(busy);

    HWND dialog = nullptr;
    // After the file is let go, the dialog must appear within 20 seconds.
    ASSERT_TRUE(PollUntil([&] { return (dialog = DialogOf(started.dwProcessId)) != nullptr; }, 20000));
    EXPECT_FALSE(PathExists(install_)) << "the tree goes before the dialog shows";
    const std::string text = TextOf(GetDlgItem(dialog, IDC_END_TEXT));
    // The text must begin with the description, stars and double-byte text included, as it came
    // through the command line and ParseHandOver.
    EXPECT_EQ(text.compare(0, description.size(), description), 0) << text;
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, IDC_END_RESTART_NOW))) << "no restart offered for flag 0";
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, IDC_END_RESTART_LATER)));
    // PostMessageA does not wait for the other process's dialog to handle the click.
    PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);

    ASSERT_EQ(WaitForSingleObject(started.hProcess, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    // Preset to 1 so that a failed GetExitCodeProcess cannot pass as exit code 0.
    DWORD code = 1;
    GetExitCodeProcess(started.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);

    // The program file, its staging folder and the cleanup copy may go after the process ends, so
    // this polls instead of checking once.
    EXPECT_TRUE(PollUntil(
        [&] {
            return !PathExists(install_) && !PathExists(pictureFolder_) && !PathExists(program_) &&
                   !PathExists(staging_) && CleanupCopiesInTemp() == copiesBefore_;
        },
        10000));
    EXPECT_FALSE(PathExists(install_));
    EXPECT_FALSE(PathExists(pictureFolder_));
    EXPECT_FALSE(PathExists(program_));
    EXPECT_FALSE(PathExists(staging_));
    EXPECT_EQ(CleanupCopiesInTemp(), copiesBefore_) << "the cleanup copy must go too";
}

TEST_F(RestartRun, RestartFlagOffersTheChoice) {
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(Start(HandOverLine(1, "Velmora"), started));
    HWND dialog = nullptr;
    ASSERT_TRUE(PollUntil([&] { return (dialog = DialogOf(started.dwProcessId)) != nullptr; }, 20000));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, IDC_END_RESTART_NOW)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, IDC_END_RESTART_LATER)));
    // "Restart now" is the preselected choice.
    EXPECT_EQ(SendMessageA(GetDlgItem(dialog, IDC_END_RESTART_NOW), BM_GETCHECK, 0, 0), BST_CHECKED);
    // "Later": a restart here would end the test runner too.
    PostMessageA(GetDlgItem(dialog, IDC_END_RESTART_LATER), BM_CLICK, 0, 0);
    // The click was posted, not sent, so this waits until "Later" is really checked before
    // pressing OK.
    ASSERT_TRUE(PollUntil(
        [&] { return SendMessageA(GetDlgItem(dialog, IDC_END_RESTART_LATER), BM_GETCHECK, 0, 0) == BST_CHECKED; },
        5000));
    PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    ASSERT_EQ(WaitForSingleObject(started.hProcess, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
    EXPECT_TRUE(PollUntil([&] { return !PathExists(install_) && !PathExists(staging_); }, 10000));
}

// Each refused line must end the process within 10 seconds, without waiting on any dialog, and
// remove nothing.
TEST_F(RestartRun, WithoutTheTokenNothingHappens) {
    const struct {
        const char* name;
        std::string line;
    } cases[] = {
        {"wrong token", "0*_ZAVO_REMOVAL_TOKEM_*d*" + install_ + "*" + picture_},
        {"no argument", ""},
        {"too few fields", std::string("0*") + kHandOverToken + "*" + install_},
    };
    for (const auto& c : cases) {
        PROCESS_INFORMATION started{};
        ASSERT_TRUE(Start(c.line, started)) << c.name;
        EXPECT_EQ(WaitForSingleObject(started.hProcess, 10000), static_cast<DWORD>(WAIT_OBJECT_0)) << c.name;
        CloseHandle(started.hProcess);
        CloseHandle(started.hThread);
        // A file deep in the tree shows that no part of it was removed.
        EXPECT_TRUE(IsFile(install_ + "data\\deep\\save.dat")) << c.name;
        EXPECT_TRUE(IsFile(picture_)) << c.name;
    }
}

// The folder field names the temporary folder itself. A dialog still shows and must be dismissed,
// but the folder and install_'s files stay.
TEST_F(RestartRun, ProtectedFolderIsKept) {
    // The install folder's parent here is the temporary folder itself, which must never go.
    const std::string line = std::string("0*") + kHandOverToken + "*d*" + testsupport::TempFolder() + "*" + picture_;
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(Start(line, started));
    HWND dialog = nullptr;
    ASSERT_TRUE(PollUntil([&] { return (dialog = DialogOf(started.dwProcessId)) != nullptr; }, 20000));
    PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    ASSERT_EQ(WaitForSingleObject(started.hProcess, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
    EXPECT_TRUE(IsFile(install_ + "data\\deep\\save.dat"));
    EXPECT_TRUE(testsupport::IsFolder(testsupport::TempFolder()));
}

// Per the rows, the form is "/zavo-cleanup", one blank, a non-zero decimal process value of at
// most 4294967295, one blank, and a quoted non-empty program path. 42949672960 is refused even
// where uintptr_t has 64 bits.
TEST(CleanupArgument, TableOfArguments) {
    const struct {
        std::string argument;
        bool accepted;
        std::uintptr_t process;
        std::string program;
    } cases[] = {
        {"/zavo-cleanup 124 \"C:\\t\\x_zavo\\ZAVOInstallRestart.exe\"", true, 124,
         "C:\\t\\x_zavo\\ZAVOInstallRestart.exe"},
        {"/zavo-cleanup 4294967295 \"C:\\a b\\r.exe\"", true, 4294967295u, "C:\\a b\\r.exe"},
        {"/zavo-cleanup 0 \"C:\\r.exe\"", false, 0, ""},
        {"/zavo-cleanup 42949672960 \"C:\\r.exe\"", false, 0, ""},
        {"/zavo-cleanup  12 \"C:\\r.exe\"", false, 0, ""},
        {"/zavo-cleanup 12 C:\\r.exe", false, 0, ""},
        {"/zavo-cleanup 12 \"\"", false, 0, ""},
        {"/zavo-cleanup 12", false, 0, ""},
        {"/zavo-cleanup x \"C:\\r.exe\"", false, 0, ""},
        {"0*_ZAVO_REMOVAL_TOKEN_*d*f*p", false, 0, ""},
        {"", false, 0, ""},
    };
    for (const auto& c : cases) {
        // Sentinels, compared only for accepted rows.
        std::uintptr_t process = 7;
        std::string program = "untouched";
        EXPECT_EQ(ParseCleanupArgument(c.argument, process, program), c.accepted) << c.argument;
        if (c.accepted) {
            EXPECT_EQ(process, c.process) << c.argument;
            EXPECT_EQ(program, c.program) << c.argument;
        }
    }
}

}  // namespace

namespace {

// The copy that removes the program after it ends runs with the program's rights; any program of
// the user may write into the temporary folder where it lies.
class CopyOfSelf : public ::testing::Test {
protected:
    // image_ holds the built program's bytes for comparison; copy_ is named like a cleanup copy
    // ("…_zavo.exe").
    void SetUp() override {
        const auto bytes = testsupport::ReadFileBytes(testsupport::ProgramFolder() + kProgramName);
        ASSERT_TRUE(bytes);
        image_ = *bytes;
        copy_ = scratch_.Path() + testsupport::UniqueName("copy") + "_zavo.exe";
    }
    testsupport::ScratchFolder scratch_{"copy_of_self"};
    std::string image_;
    std::string copy_;
};

TEST_F(CopyOfSelf, AnUnchangedCopyIsHeldAgainstChangeAndStillStarts) {
    ASSERT_TRUE(testsupport::WriteFileBytes(copy_, image_));
    {
        // While the returned handle is held, writing, renaming and deleting must fail even for an
        // opener asking for every share mode.
        UniqueKernelHandle held = OpenCopyOfSelf(copy_, image_);
        ASSERT_TRUE(held);
        const DWORD everyShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        HANDLE writer = CreateFileA(copy_.c_str(), GENERIC_WRITE, everyShare, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "a writer got in";
        if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
        EXPECT_FALSE(MoveFileA(copy_.c_str(), (copy_ + ".moved").c_str())) << "it could be renamed away";
        EXPECT_FALSE(DeleteFileA(copy_.c_str()));
        EXPECT_EQ(image_, testsupport::ReadFileBytes(copy_));

        // The loader still opens it: the copy runs (without a hand-over line it only ends).
        std::string commandLine = "\"" + copy_ + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        // The held copy can still be started as a process.
        ASSERT_TRUE(CreateProcessA(copy_.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
            << GetLastError();
        EXPECT_EQ(WaitForSingleObject(started.hProcess, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
        CloseHandle(started.hProcess);
        CloseHandle(started.hThread);
    }
    // Once the held handle is closed at the end of the scope and the started copy has ended, the
    // file goes on its own.
    EXPECT_TRUE(PollUntil([&] { return !PathExists(copy_); }, 5000)) << "the copy goes with the last handle";
}

TEST_F(CopyOfSelf, AChangedOrStillWrittenCopyIsNeverTaken) {
    // One byte changed in the middle: refused, and the file goes with the handle.
    std::string changed = image_;
    // XOR with 0x20 flips one bit of the middle byte, giving a file of the same length that
    // differs in one byte.
    changed[changed.size() / 2] ^= 0x20;
    ASSERT_TRUE(testsupport::WriteFileBytes(copy_, changed));
    EXPECT_FALSE(OpenCopyOfSelf(copy_, image_));
    // The refused, changed copy is removed once no handle holds it.
    EXPECT_TRUE(PollUntil([&] { return !PathExists(copy_); }, 5000));

    // Someone still holds it for writing (could change it after the check): refused, untouched.
    ASSERT_TRUE(testsupport::WriteFileBytes(copy_, image_));
    // The writer allows every kind of sharing, so the check itself is what refuses the copy, and
    // the file stays unchanged.
    HANDLE writer = CreateFileA(copy_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(OpenCopyOfSelf(copy_, image_));
    CloseHandle(writer);
    EXPECT_EQ(image_, testsupport::ReadFileBytes(copy_));

    // Missing, or nothing to compare with.
    EXPECT_FALSE(OpenCopyOfSelf(copy_ + ".none", image_));
    // An empty expected image matches no copy.
    EXPECT_FALSE(OpenCopyOfSelf(copy_, ""));
}

}  // namespace
