// Which folders the restart program may remove, and which temporary folders count as its own.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/system_tools.h"
#include "restart/folder_guard.h"

namespace {

// A machine as the rule sees it, independent of the test prefix.
const std::vector<std::string> kProtected = {
    "C:\\windows\\system32", "C:\\windows",           "C:\\Program Files",
    "C:\\Program Files (x86)", "C:\\users\\root",     "C:\\users\\root\\Desktop",
    "C:\\users\\root\\Documents", "D:\\Data\\\x81\x5C",  "",
};

// Each row says whether IsRemovableFolder accepts a folder against kProtected. Case, slash kind,
// doubled separators, and trailing dots or blanks do not hide a protected folder. Parents of
// protected folders, drive and share roots, relative or drive-relative paths, "..", ".", "*" and
// the "\\?\" form are refused. A name that only starts with a protected name, such as
// "C:\windowsx", is a separate folder.
TEST(FolderGuard, TableOfFolders) {
    const struct {
        const char* folder;
        bool removable;
    } cases[] = {
        // Product folders.
        {"C:\\Program Files\\Velmora\\", true},
        {"C:\\Program Files\\Velmora", true},
        {"C:\\Program Files (x86)\\Velmora\\bin\\", true},
        {"C:\\users\\root\\Desktop\\tool\\", true},
        {"C:\\users\\root\\Documents\\game", true},
        {"C:\\users\\root\\Temp\\a_zavo\\", true},
        {"E:\\Velmora\\", true},
        {"C:\\windowsx\\", true},            // a sibling sharing a prefix is no parent
        {"C:\\Program Files2\\", true},
        {"D:\\Data\\\x81\x5C\\x\\", true},     // below a folder ending in a trail byte 0x5C
        {"\\\\server\\share\\product\\", true},
        {"C:/Program Files/Velmora/", true},
        // The protected folders themselves, however written.
        {"C:\\windows\\system32\\", false},
        {"C:\\WINDOWS\\", false},
        {"c:\\windows", false},
        {"C:/Windows/", false},
        {"C:\\\\Windows\\\\", false},
        {"C:\\Windows.\\", false},
        {"C:\\Windows . .\\", false},
        {"C:\\program files\\", false},
        {"C:\\Program Files (x86)", false},
        {"C:\\users\\root\\", false},
        {"C:\\users\\root\\desktop\\", false},
        {"C:\\users\\root\\Documents\\", false},
        {"D:\\Data\\\x81\x5C", false},
        // Their parents.
        {"C:\\users\\", false},
        {"C:\\Users", false},
        {"D:\\Data\\", false},
        // Not full paths, roots, climbing.
        {"", false},
        {"Velmora\\", false},
        {".\\Velmora\\", false},
        {"\\Velmora\\", false},
        {"C:Velmora\\", false},
        {"C:\\", false},
        {"C:", false},
        {"C:/", false},
        {"\\\\server\\share\\", false},
        {"C:\\Program Files\\Velmora\\..\\", false},
        {"C:\\Program Files\\Velmora\\..\\..\\windows\\", false},
        {"C:\\Program Files\\.\\", false},
        {"C:\\Program Files\\*\\", false},
        {"\\\\?\\C:\\Velmora\\", false},
    };
    // Streaming the folder makes a failing row name itself in the test output.
    for (const auto& c : cases) EXPECT_EQ(IsRemovableFolder(c.folder, kProtected), c.removable) << c.folder;
}

TEST(FolderGuard, NormalisedForm) {
    const struct {
        const char* path;
        const char* normal;
    } cases[] = {
        {"C:\\Windows\\", "c:\\windows"},
        {"C:/A//B\\\\", "c:\\a\\b"},
        {"C:\\A. \\B..", "c:\\a\\b"},
        {"\\\\Server\\Share\\X", "\\\\server\\share\\x"},
        // A double-byte character keeps its trail bytes, letters and "\" alike.
        {"C:\\\x81\x5C\\", "c:\\\x81\x5C"},
        {"C:\\\x81\x41\\", "c:\\\x81\x41"},
    };
    // Going by the rows, NormaliseFolder lowercases, turns "/" into "\", collapses doubled
    // separators, and drops trailing separators plus trailing dots and blanks of each part. For
    // example, "C:\A. \B.." gives "c:\a\b". The last two rows show that a double-byte character's
    // second byte is left as it is, both when it equals "\" and when it falls in the letter range.
    for (const auto& c : cases) EXPECT_EQ(NormaliseFolder(c.path), c.normal) << c.path;
}

// Checks the folders gathered on the running machine rather than the fixed kProtected table.
TEST(FolderGuard, ThisMachineKeepsItsFolders) {
    // The real folders of the test prefix, as the program collects them.
    const std::vector<std::string> kept = ProtectedFolders();
    ASSERT_FALSE(kept.empty());
    for (const std::string& folder : kept) {
        // An empty entry is not a full path and is refused anyway, so only non-empty folders are
        // checked.
        if (folder.empty()) continue;
        EXPECT_FALSE(IsRemovableFolder(folder, kept)) << folder;
        // The same folder with a trailing separator must be refused too.
        EXPECT_FALSE(IsRemovableFolder(folder + "\\", kept)) << folder;
    }
    // Profile, desktop, documents and program files are looked up through CSystemTools, as the
    // program does, and must each be refused.
    for (int csidl : {CSIDL_PROFILE, CSIDL_DESKTOPDIRECTORY, CSIDL_PERSONAL, CSIDL_PROGRAM_FILES}) {
        const std::string folder = CSystemTools().GetSpecialFolderPath(csidl);
        ASSERT_FALSE(folder.empty()) << csidl;
        EXPECT_FALSE(IsRemovableOnThisMachine(folder)) << folder;
    }
    char windows[MAX_PATH] = {};
    ASSERT_GT(GetWindowsDirectoryA(windows, sizeof windows), 0u);
    EXPECT_FALSE(IsRemovableOnThisMachine(windows));
    EXPECT_FALSE(IsRemovableOnThisMachine(std::string(windows, 2) + "\\"));  // its drive's root
    EXPECT_FALSE(IsRemovableOnThisMachine(std::string(windows, 2) + "\\users"));
    char temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
    EXPECT_FALSE(IsRemovableOnThisMachine(temp));
    // Only the temporary folder itself is protected: a product folder inside it may go.
    EXPECT_TRUE(IsRemovableOnThisMachine(std::string(temp) + "some_product_folder\\"));
}

// Per the rows, a folder counts as the program's own only when it lies directly in `temp` and its
// name ends in "_zavo" (either case) with at least one character before that. A trailing separator
// and forward slashes are accepted.
TEST(OwnTempFolder, TableOfFolders) {
    const std::string temp = "C:\\users\\root\\Temp\\";
    const struct {
        std::string folder;
        bool own;
    } cases[] = {
        {temp + "0a1b_2c_zavo", true},
        {temp + "0a1b_2c_zavo\\", true},
        {temp + "0A1B_ZAVO", true},
        {"c:/users/root/temp/x_zavo/", true},
        {temp + "_zavo", false},               // nothing before the suffix
        {temp + "x_zavo\\inner_zavo", false},  // not directly in the temporary folder
        {temp + "x_zavox", false},
        {temp + "x_zav", false},
        {temp, false},
        {"C:\\users\\root\\x_zavo", false},
        {"C:\\x_zavo", false},
        {"", false},
        {"x_zavo", false},
        {temp + "..\\x_zavo", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsOwnTempFolder(c.folder, temp), c.own) << c.folder;
    // With an empty temporary folder, no folder counts as the program's own.
    EXPECT_FALSE(IsOwnTempFolder(temp + "x_zavo", ""));
}

// FolderOf cuts at the last separator and returns "" when there is none.
TEST(OwnTempFolder, FolderOfAPath) {
    EXPECT_EQ(FolderOf("C:\\t\\x_zavo\\pic_title.bmp"), "C:\\t\\x_zavo");
    // The last real separator comes before the double-byte character, so the result is "C:\t".
    EXPECT_EQ(FolderOf("C:\\t\\\x81\x5C"), "C:\\t");  // the trail byte is no separator
    EXPECT_EQ(FolderOf("pic.bmp"), "");
    EXPECT_EQ(FolderOf(""), "");
}

}  // namespace
