// What tree deletion refuses, and links inside a tree: removed as links or left, never followed.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>

#include "engine/file_tree_walker.h"
#include "engine/system_tools.h"
#include "framework/mbcs.h"
#include "tests/support/files.h"

namespace {

using testsupport::IsFile;
using testsupport::IsFolder;
using testsupport::ListFolder;
using testsupport::ReadFileBytes;
using testsupport::ScratchFolder;
using testsupport::WriteFileBytes;

const std::string kTrail5C = "\x81\x5C";  // "乗": trail byte 0x5C

using UnixNameQuery = char*(CDECL*)(LPCWSTR);

// Wine's own export: the Unix path of a Windows path. Null when not running under Wine.
UnixNameQuery UnixNameFunction() {
    return reinterpret_cast<UnixNameQuery>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
}

std::wstring Wide(const std::string& text, UINT codePage) {
    const int length = MultiByteToWideChar(codePage, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.c_str(), -1, &wide[0], length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

// The Unix path of `path` as UTF-16 (Wine hands it over in UTF-8); empty when unknown.
std::wstring UnixPath(const std::string& path) {
    const UnixNameQuery query = UnixNameFunction();
    if (!query) return std::wstring();
    char* unix = query(Wide(path, CP_ACP).c_str());
    if (!unix) return std::wstring();
    std::wstring result = Wide(unix, CP_UTF8);
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

// Runs a Unix program from inside Wine (Wine starts a Unix executable named by its Unix path)
// and waits for it, bounded.
bool RunUnix(std::wstring commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// Polls `done` every 20 ms for at most 5 s: Wine's handle of a Unix process may be signalled
// before the program has finished its work.
template <typename Predicate>
bool Eventually(Predicate done) {
    for (int i = 0; i < 250; ++i) {
        if (done()) return true;
        Sleep(20);
    }
    return done();
}

// A symbolic link `link` -> `target` for the object's life. Under Wine a Unix symbolic link
// inside the prefix's drive, since Wine 8 makes no link itself (CreateSymbolicLinkA answers
// success and creates nothing; setting a junction's reparse data is not supported); elsewhere
// CreateSymbolicLinkA. The destructor removes the link only, never its target.
class ScopedLink {
public:
    ScopedLink(const std::string& link, const std::string& target, bool folder) : link_(link) {
        if (UnixNameFunction()) {
            wine_ = true;
            const std::wstring from = UnixPath(target), to = UnixPath(link);
            if (from.empty() || to.empty()) return;
            RunUnix(L"/bin/ln -s \"" + from + L"\" \"" + to + L"\"");
        } else {
            using Make = BOOLEAN(WINAPI*)(LPCSTR, LPCSTR, DWORD);
            const auto make = reinterpret_cast<Make>(
                reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateSymbolicLinkA")));
            // 1: a folder link; 2: allowed without privilege where developer mode is on.
            if (make) make(link.c_str(), target.c_str(), (folder ? 1u : 0u) | 2u);
        }
        made_ = Eventually([&] { return GetFileAttributesA(link_.c_str()) != INVALID_FILE_ATTRIBUTES; });
    }
    ~ScopedLink() {
        if (GetFileAttributesA(link_.c_str()) == INVALID_FILE_ATTRIBUTES) return;
        if (wine_) {
            // Through Wine a removal would act on the target (see file_tree_walker.h).
            RunUnix(L"/bin/rm -f \"" + UnixPath(link_) + L"\"");
            Eventually([&] { return GetFileAttributesA(link_.c_str()) == INVALID_FILE_ATTRIBUTES; });
        } else if (!RemoveDirectoryA(link_.c_str())) {
            DeleteFileA(link_.c_str());
        }
    }
    ScopedLink(const ScopedLink&) = delete;
    ScopedLink& operator=(const ScopedLink&) = delete;
    bool Made() const { return made_; }

private:
    std::string link_;
    bool wine_ = false;
    bool made_ = false;
};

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
        if (UnixNameFunction()) {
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
