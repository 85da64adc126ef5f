// The removal of an installed product (InstallRecord::RemoveInstalled) on real folders, links
// and uninstall keys of the test prefix: what goes, in which order, and what a damaged or
// hand-edited record can never make it delete.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>

#include "engine/install_record.h"
#include "engine/system_tools.h"
#include "framework/mbcs.h"
#include "payload/package_settings.h"
#include "tests/support/files.h"

namespace {

using testsupport::IsFile;
using testsupport::IsFolder;
using testsupport::ScratchFolder;
using testsupport::UniqueName;
using testsupport::WriteFileBytes;

const std::string kTrail5C = "\x81\x5C";  // "乗": trail byte 0x5C
const std::string kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

bool KeyExists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

bool CreateKey(const std::string& path) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Makes `entries` below `root`: a path ending in "\" is a folder, anything else a file (its
// folders made on the way). A path with a drive stands for itself.
void Make(const std::string& root, const std::vector<std::string>& entries) {
    CSystemTools tools;
    for (const std::string& entry : entries) {
        const std::string path = entry.find(':') == std::string::npos ? root + entry : entry;
        std::vector<std::string> made;
        const std::size_t slash = mbcs::FindLastChar(path, '\\');
        tools.CreateFolderChain(path.substr(0, slash + 1), made);
        if (!mbcs::EndsWithBackslash(path)) {
            ASSERT_TRUE(WriteFileBytes(path, entry)) << path;
        }
    }
}

bool Exists(const std::string& root, const std::string& entry) {
    const std::string path = entry.find(':') == std::string::npos ? root + entry : entry;
    return mbcs::EndsWithBackslash(path) ? IsFolder(path) : IsFile(path);
}

// The process's current folder for the object's life: where a relative path in a record lands.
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

class RemoveInstalledTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedId_ = theSettings.productId;
        theSettings.productId = UniqueName("zavo_removal_test");
        recordPath_ = testsupport::SystemFolder() + "\\ZAVOUPCom\\" + theSettings.productId;
    }
    void TearDown() override {
        SetFileAttributesA(recordPath_.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(recordPath_.c_str());
        theSettings.productId = savedId_;
    }

    std::string savedId_;
    std::string recordPath_;
};

TEST_F(RemoveInstalledTest, RemovesWhatTheRecordListsAndTheRecordItself) {
    ScratchFolder root;
    const std::string install = root.Path() + "Product" + kTrail5C + "\\";
    const std::string menu = root.Path() + "Menu\\Product\\";
    const std::string desktop = root.Path() + "Desktop\\";
    Make("", {install + "a.exe", install + "b" + kTrail5C + ".dll", menu + "Product.lnk", desktop + "Product.LNK",
              desktop + "other.lnk"});
    const std::string key = kUninstall + "\\" + UniqueName("zavo_removal");
    ASSERT_TRUE(CreateKey(key));

    InstallRecord record;
    record.SetSetupDirectory(install);
    record.SetDirectories({install});
    record.AddFile("a.exe");
    record.AddFile("b" + kTrail5C + ".dll");
    record.AddShortcut({menu, menu + "Product.lnk"});
    record.AddShortcut({"", desktop + "Product.LNK"});  // the extension in any case
    record.SetUninstallKey(key);
    ASSERT_TRUE(record.Save());
    // A record left read-only goes as well: kept, it would keep the product installed for good.
    ASSERT_TRUE(SetFileAttributesA(recordPath_.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));

    EXPECT_TRUE(record.RemoveInstalled());
    EXPECT_FALSE(IsFolder(install));
    EXPECT_FALSE(IsFolder(menu));
    EXPECT_TRUE(IsFolder(root.Path() + "Menu"));  // not recorded: stays
    EXPECT_FALSE(IsFile(desktop + "Product.LNK"));
    EXPECT_TRUE(IsFile(desktop + "other.lnk"));
    EXPECT_FALSE(KeyExists(key));
    EXPECT_FALSE(IsFile(recordPath_));
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
}

// Each layout's outcome depends on the order of the steps: files, recorded folders first to
// last, shortcut files, uninstall key, shortcut folders, record, install folder.
TEST_F(RemoveInstalledTest, StepsRunInTheirOrder) {
    struct Layout {
        const char* name;
        std::vector<std::string> made;  // below the scratch folder; "x\" is a folder
        std::string setupDirectory;
        std::vector<std::string> directories;
        std::vector<std::string> files;
        std::vector<ShortcutEntry> shortcuts;  // relative; an empty directory stays empty
        std::vector<std::string> gone, staying;
    } layouts[] = {
        // Outermost first: the outer folder still holds the inner one when its turn comes.
        {"recorded folders first to last", {"Out\\In\\a.exe"}, "Out\\In\\", {"Out\\", "Out\\In\\"}, {"a.exe"}, {},
         {"Out\\In\\"}, {"Out\\"}},
        // Files before folders, and the list's order, whatever it is: inner, then outer.
        {"files before recorded folders", {"Out\\In\\a.exe"}, "Out\\In\\", {"Out\\In\\", "Out\\"}, {"a.exe"}, {},
         {"Out\\"}, {}},
        // A recorded folder holding a link is tried before the link goes, so it stays.
        {"recorded folders before shortcut files", {"Inst\\", "Dir\\x.lnk"}, "Inst\\", {"Dir\\"}, {}, {{"", "Dir\\x.lnk"}},
         {"Dir\\x.lnk", "Inst\\"}, {"Dir\\"}},
        // Links, then their folders, then the install folder that holds them all.
        {"shortcut folders after links, install folder last", {"Inst\\a.exe", "Inst\\Menu\\x.lnk"}, "Inst\\", {},
         {"a.exe"}, {{"Inst\\Menu\\", "Inst\\Menu\\x.lnk"}}, {"Inst\\"}, {}},
        // Shortcut folders first to last: the outer one still holds the inner one.
        {"shortcut folders first to last", {"Inst\\", "M\\N\\x.lnk"}, "Inst\\", {}, {},
         {{"M\\", "M\\N\\x.lnk"}, {"M\\N\\", ""}}, {"M\\N\\"}, {"M\\"}},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        ScratchFolder root;
        const std::string& base = root.Path();
        Make(base, layout.made);
        InstallRecord record;
        record.SetSetupDirectory(base + layout.setupDirectory);
        std::vector<std::string> directories;
        for (const auto& d : layout.directories) directories.push_back(base + d);
        record.SetDirectories(directories);
        for (const auto& f : layout.files) record.AddFile(f);
        for (const auto& s : layout.shortcuts)
            record.AddShortcut({s.directory.empty() ? "" : base + s.directory, s.link.empty() ? "" : base + s.link});
        EXPECT_TRUE(record.RemoveInstalled());
        for (const auto& entry : layout.gone) EXPECT_FALSE(Exists(base, entry)) << entry;
        for (const auto& entry : layout.staying) EXPECT_TRUE(Exists(base, entry)) << entry;
    }
}

// Records setup could not have written: each holds one hostile entry aimed at a victim that
// the removal, had it trusted the entry, would have deleted.
TEST_F(RemoveInstalledTest, EntriesSetupCannotHaveWrittenDeleteNothing) {
    char windowsBuffer[MAX_PATH] = {};
    ASSERT_NE(0u, GetWindowsDirectoryA(windowsBuffer, sizeof windowsBuffer));
    const std::string inWindows = std::string(windowsBuffer) + "\\" + UniqueName("zavo_victim") + ".txt";
    const std::string drive = testsupport::TempFolder().substr(0, 2);  // "C:", where the scratch folders lie
    const std::string entryKey = kUninstall + "\\" + UniqueName("zavo_victim");
    const std::string outsideKey = "SOFTWARE\\" + UniqueName("zavo_victim");
    const std::string siblingKey = kUninstall + UniqueName("_zavo_victim");  // "...\Uninstall_zavo..."
    // Victims in folders no installation goes into, named by the setup folder of a hostile record.
    const std::string rootVictim = UniqueName("zavo_victim") + ".txt";
    const std::string tempVictim = UniqueName("zavo_victim") + ".txt";
    char profileBuffer[MAX_PATH] = {};
    ASSERT_NE(0u, GetEnvironmentVariableA("USERPROFILE", profileBuffer, sizeof profileBuffer));  // C:\users\<name>
    const std::string profile = profileBuffer;
    const std::string profiles = profile.substr(0, mbcs::FindLastChar(profile, '\\'));
    const std::string profilesVictim = UniqueName("zavo_victim") + ".txt";

    using Fill = std::function<void(InstallRecord&, const std::string& root)>;
    struct Case {
        const char* name;
        Fill fill;                         // the setup folder is <root>Inst\ unless this changes it
        std::vector<std::string> victims;  // below the scratch folder unless they name a drive
        std::vector<std::string> keys;     // below HKLM
        bool trusted;                      // RemoveInstalled runs (true) or refuses everything
    } cases[] = {
        {"file climbing out", [](InstallRecord& r, const std::string&) { r.AddFile("..\\victim.txt"); },
         {"victim.txt"}, {}, true},
        {"file climbing out with /", [](InstallRecord& r, const std::string&) { r.AddFile("../victim.txt"); },
         {"victim.txt"}, {}, true},
        {"file in a subfolder", [](InstallRecord& r, const std::string&) { r.AddFile("sub\\victim.txt"); },
         {"Inst\\sub\\victim.txt"}, {}, true},
        {"file as a full path", [](InstallRecord& r, const std::string& root) { r.AddFile(root + "victim.txt"); },
         {"victim.txt"}, {}, true},
        {"file in the Windows folder", [&](InstallRecord& r, const std::string&) { r.AddFile(inWindows); },
         {inWindows}, {}, true},
        {"folder relative to the current folder", [](InstallRecord& r, const std::string&) { r.SetDirectories({"victim\\"}); },
         {"victim\\"}, {}, true},
        {"folder relative to a drive's current folder",
         [&](InstallRecord& r, const std::string&) { r.SetDirectories({drive + "victim\\"}); }, {"victim\\"}, {}, true},
        {"folder climbing with ..",
         [](InstallRecord& r, const std::string& root) { r.SetDirectories({root + "Inst\\..\\victim\\"}); },
         {"victim\\"}, {}, true},
        {"folder in the device namespace",
         [](InstallRecord& r, const std::string& root) { r.SetDirectories({"\\\\?\\" + root + "victim"}); },
         {"victim\\"}, {}, true},
        {"folder that is a drive's root", [&](InstallRecord& r, const std::string&) { r.SetDirectories({drive + "\\"}); },
         {drive + "\\"}, {}, true},
        {"shortcut folder relative", [](InstallRecord& r, const std::string&) { r.AddShortcut({"victim\\", ""}); },
         {"victim\\"}, {}, true},
        {"link that is no .lnk", [](InstallRecord& r, const std::string& root) { r.AddShortcut({"", root + "victim.txt"}); },
         {"victim.txt"}, {}, true},
        {"link with a dot the platform drops",
         [](InstallRecord& r, const std::string& root) { r.AddShortcut({"", root + "victim.lnk."}); }, {"victim.lnk"},
         {}, true},
        {"link relative", [](InstallRecord& r, const std::string&) { r.AddShortcut({"", "victim.lnk"}); },
         {"victim.lnk"}, {}, true},
        {"key outside the Uninstall key", [&](InstallRecord& r, const std::string&) { r.SetUninstallKey(outsideKey); },
         {}, {outsideKey}, true},
        {"key beside the Uninstall key", [&](InstallRecord& r, const std::string&) { r.SetUninstallKey(siblingKey); },
         {}, {siblingKey}, true},
        {"key two levels down",
         [&](InstallRecord& r, const std::string&) { r.SetUninstallKey(entryKey + "\\sub"); }, {},
         {entryKey, entryKey + "\\sub"}, true},
        {"the Uninstall key itself", [](InstallRecord& r, const std::string&) { r.SetUninstallKey(kUninstall); }, {},
         {kUninstall}, true},
        {"the Uninstall key with an empty last part",
         [](InstallRecord& r, const std::string&) { r.SetUninstallKey(kUninstall + "\\"); }, {}, {kUninstall}, true},
        // Without a full setup folder nothing of the record is trusted, its sound entries neither.
        {"empty setup folder",
         [&](InstallRecord& r, const std::string& root) {
             r.setupdirectory.clear();
             r.AddFile("victim.txt");
             r.SetDirectories({root + "victim\\"});
             r.AddShortcut({root + "menu\\", root + "menu\\victim.lnk"});
             r.SetUninstallKey(entryKey);
         },
         {"victim.txt", "victim\\", "menu\\victim.lnk"}, {entryKey}, false},
        {"relative setup folder",
         [](InstallRecord& r, const std::string&) {
             r.setupdirectory = "Inst\\";
             r.AddFile("victim.txt");
         },
         {"Inst\\victim.txt"}, {}, false},
        {"setup folder relative to a drive's current folder",
         [&](InstallRecord& r, const std::string&) {
             r.setupdirectory = drive + "Inst\\";
             r.AddFile("victim.txt");
         },
         {"Inst\\victim.txt"}, {}, false},
        // Device names and the device namespace.
        {"files named as devices",
         [](InstallRecord& r, const std::string&) {
             for (const char* name : {"CON", "NUL", "COM1", "lpt1.txt", "CONIN$", "aux.dll"}) r.AddFile(name);
         },
         {}, {}, true},
        {"file in the device namespace",
         [](InstallRecord& r, const std::string& root) { r.AddFile("\\\\.\\" + root + "victim.txt"); }, {"victim.txt"}, {},
         true},
        {"link in the device namespace",
         [](InstallRecord& r, const std::string& root) { r.AddShortcut({"", "\\\\.\\" + root + "victim.lnk"}); },
         {"victim.lnk"}, {}, true},
        {"folders in the device namespace",
         [](InstallRecord& r, const std::string& root) {
             r.SetDirectories({"\\\\.\\" + root + "victim\\"});
             r.AddShortcut({"\\\\.\\" + root + "victim\\", ""});
         },
         {"victim\\"}, {}, true},
        {"setup folder in the device namespace",
         [](InstallRecord& r, const std::string& root) {
             r.setupdirectory = "\\\\.\\" + root + "Inst\\";
             r.AddFile("victim.txt");
         },
         {"Inst\\victim.txt"}, {}, false},
        // Full paths, but of folders no installation went into: a file of the list there would be
        // the system's or the user's.
        {"setup folder that is a drive's root",
         [&](InstallRecord& r, const std::string&) {
             r.setupdirectory = drive + "\\";
             r.AddFile(rootVictim);
         },
         {drive + "\\" + rootVictim}, {}, false},
        {"setup folder that is the Windows folder",
         [&](InstallRecord& r, const std::string&) {
             r.setupdirectory = std::string(windowsBuffer) + "\\";
             r.AddFile(inWindows.substr(std::strlen(windowsBuffer) + 1));
         },
         {inWindows}, {}, false},
        {"setup folder that is the temporary folder",
         [&](InstallRecord& r, const std::string&) {
             r.setupdirectory = testsupport::TempFolder();
             r.AddFile(tempVictim);
         },
         {testsupport::TempFolder() + tempVictim}, {}, false},
        {"setup folder that holds the profiles",
         [&](InstallRecord& r, const std::string&) {
             r.setupdirectory = profiles + "\\";
             r.AddFile(profilesVictim);
         },
         {profiles + "\\" + profilesVictim}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder root;
        ScopedCurrentFolder current(root.Path());
        ASSERT_TRUE(current.Set());
        Make(root.Path(), {"Inst\\"});
        Make(root.Path(), c.victims);
        std::vector<std::string> madeKeys;
        for (const auto& key : c.keys) {
            if (KeyExists(key)) continue;  // the prefix's own keys are never made or removed here
            ASSERT_TRUE(CreateKey(key)) << key;
            madeKeys.push_back(key);
        }
        InstallRecord record;
        record.SetSetupDirectory(root.Path() + "Inst\\");
        c.fill(record, root.Path());
        ASSERT_TRUE(record.Save());

        EXPECT_EQ(c.trusted, record.RemoveInstalled());
        for (const auto& victim : c.victims) EXPECT_TRUE(Exists(root.Path(), victim)) << victim;
        for (const auto& key : c.keys) EXPECT_TRUE(KeyExists(key)) << key;
        EXPECT_EQ(!c.trusted, IsFile(recordPath_));
        // Put back what a fault took, deepest first, and remove what this case made.
        for (const auto& key : c.keys)
            if (!KeyExists(key)) CreateKey(key);
        for (auto it = madeKeys.rbegin(); it != madeKeys.rend(); ++it) RegDeleteKeyA(HKEY_LOCAL_MACHINE, it->c_str());
        SetFileAttributesA(recordPath_.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(recordPath_.c_str());
    }
    for (const std::string& victim : {inWindows, drive + "\\" + rootVictim, testsupport::TempFolder() + tempVictim,
                                      profiles + "\\" + profilesVictim})
        DeleteFileA(victim.c_str());
}

}  // namespace
