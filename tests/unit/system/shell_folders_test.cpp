// The shell's special folders in the test prefix: which one each platform family writes links
// into, the current user's Programs folder through SHFolder.dll, and that this library never comes
// from the program's own folder. The platform families Wine can pretend to be are seen by a copy
// of this program run as a child.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "engine/system_tools.h"
#include "system/shell_folders.h"
#include "tests/support/files.h"
#include "tests/support/prefix_state.h"
#include "tests/unit/app/child_process.h"

namespace {

std::string Environment(const char* name) {
    char value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

// Where Wine keeps the folders, from the profile's environment rather than the shell under test.
std::string UserDesktop() { return Environment("USERPROFILE") + "\\Desktop"; }
std::string UserPrograms() { return Environment("APPDATA") + "\\Microsoft\\Windows\\Start Menu\\Programs"; }
const char kCommonPrograms[] = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";

bool SamePath(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

TEST(ShellFolders, EachPlatformFamilyHasItsFolders) {
    struct Case {
        int platformCode;
        int programs;
        int desktop;
    } cases[] = {
        // NT family: Start menu of all users (0x17), the user's desktop directory (0x10).
        {0, 0x17, 0x10},  // NT 4
        {1, 0x17, 0x10},  // later NT
        // 95 family: the user's Programs (2) and the desktop itself (0).
        {2, 2, 0},
        // Anything else has no folders.
        {3, -1, -1},
        {-1, -1, -1},
        {4, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.programs, ProgramsFolderCsidl(c.platformCode)) << c.platformCode;
        EXPECT_EQ(c.desktop, DesktopFolderCsidl(c.platformCode)) << c.platformCode;
    }
}

TEST(ShellFolders, SpecialFolderPaths) {
    ASSERT_FALSE(Environment("USERPROFILE").empty());
    CSystemTools tools;
    struct Case {
        const char* what;
        int csidl;
        std::string expected;
    } cases[] = {
        {"common programs", CSIDL_COMMON_PROGRAMS, kCommonPrograms},
        {"user programs", CSIDL_PROGRAMS, UserPrograms()},
        {"desktop directory", CSIDL_DESKTOPDIRECTORY, UserDesktop()},
        {"desktop", CSIDL_DESKTOP, UserDesktop()},
        {"my computer: no file-system path", CSIDL_DRIVES, ""},
        {"no such folder", 0xFF, ""},
    };
    for (const Case& c : cases) {
        const std::string path = tools.GetSpecialFolderPath(c.csidl);
        EXPECT_TRUE(SamePath(c.expected, path)) << c.what << ": " << path;
    }
}

TEST(ShellFolders, LaterNtWritesStartMenuLinksForAllUsersAndDesktopLinksForTheUser) {
    CSystemTools tools;
    ASSERT_EQ(1, tools.GetPlatformCode());
    const std::string programs = tools.GetProgramsFolder();
    const std::string desktop = tools.GetDesktopFolder();
    EXPECT_TRUE(SamePath(kCommonPrograms, programs)) << programs;
    EXPECT_TRUE(SamePath(UserDesktop(), desktop)) << desktop;
}

TEST(ShellFolders, TheUsersProgramsFolderComesFromShFolder) {
    std::string path = "untouched";
    ASSERT_TRUE(GetUserProgramsFolder(path));
    EXPECT_TRUE(SamePath(UserPrograms(), path)) << path;
    EXPECT_TRUE(testsupport::IsFolder(path));

    // The library came from the system directory and stays loaded for the next call.
    const HMODULE loaded = GetModuleHandleA("shfolder.dll");
    ASSERT_NE(nullptr, loaded);
    char file[MAX_PATH] = {};
    GetModuleFileNameA(loaded, file, sizeof file);
    EXPECT_TRUE(SamePath(testsupport::SystemFolder() + "\\shfolder.dll", file)) << file;
    std::string again;
    EXPECT_TRUE(GetUserProgramsFolder(again));
    EXPECT_EQ(path, again);
}

// --- in a child process ------------------------------------------------------------------------

const char kReportVariable[] = "ZAVO_SHELL_FOLDERS_REPORT";

std::string ReportPath() { return Environment(kReportVariable); }

std::string LoadedFileOf(const char* moduleName) {
    const HMODULE module = GetModuleHandleA(moduleName);
    char file[MAX_PATH] = {};
    if (module) GetModuleFileNameA(module, file, sizeof file);
    return file;
}

// Run only as a child: writes the folders this process is given, one a line: platform code,
// programs, desktop, user programs (result and path), and the file SHFolder.dll came from.
TEST(ShellFoldersChild, DISABLED_ReportTheFolders) {
    const std::string report = ReportPath();
    ASSERT_FALSE(report.empty());
    CSystemTools tools;
    std::string userPrograms = "untouched";
    const bool found = GetUserProgramsFolder(userPrograms);
    const std::string text = std::to_string(tools.GetPlatformCode()) + "\n" + tools.GetProgramsFolder() + "\n" +
                             tools.GetDesktopFolder() + "\n" + (found ? "1 " : "0 ") + userPrograms + "\n" +
                             LoadedFileOf("shfolder.dll") + "\n";
    ASSERT_TRUE(testsupport::WriteFileBytes(report, text));
}

// Run only as a child: what loading SHFolder.dll by bare name gives, beside the plant.
TEST(ShellFoldersChild, DISABLED_ReportWhatTheBareNameLoads) {
    const std::string report = ReportPath();
    ASSERT_FALSE(report.empty());
    LoadLibraryA("SHFolder.dll");
    ASSERT_TRUE(testsupport::WriteFileBytes(report, LoadedFileOf("shfolder.dll") + "\n"));
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// A copy of this program in a scratch folder, with what a child writes read back.
class ChildCopy {
public:
    explicit ChildCopy(const std::string& exeName)
        : copy_(scratch_.Path() + exeName), report_(scratch_.Path() + "report.txt"),
          variable_(kReportVariable, report_) {
        copied_ = !scratch_.Path().empty() && CopyFileA(testsupport::ProgramPath().c_str(), copy_.c_str(), FALSE);
    }
    bool Copied() const { return copied_; }
    const std::string& Folder() const { return scratch_.Path(); }
    std::vector<std::string> Run(const std::string& test) {
        DeleteFileA(report_.c_str());
        if (testing_child::RunChildTest(copy_, "ShellFoldersChild.DISABLED_" + test) != 0) return {};
        return Lines(testsupport::ReadFileBytes(report_).value_or(""));
    }

private:
    testsupport::ScratchFolder scratch_{"zavo_shell"};
    std::string copy_;
    std::string report_;
    testsupport::ScopedEnvironment variable_;
    bool copied_ = false;
};

TEST(ShellFolders, The95FamilyWritesAllLinksForTheUser) {
    const std::string exeName = testsupport::UniqueName("zavo_shell_probe") + ".exe";
    ChildCopy child(exeName);
    ASSERT_TRUE(child.Copied());
    testsupport::WineVersionOverride version(exeName, "win98");
    ASSERT_TRUE(version.Applied());
    const std::vector<std::string> lines = child.Run("ReportTheFolders");
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ("2", lines[0]);
    EXPECT_TRUE(SamePath(UserPrograms(), lines[1])) << lines[1];
    EXPECT_TRUE(SamePath(UserDesktop(), lines[2])) << lines[2];
    EXPECT_TRUE(SamePath("1 " + UserPrograms(), lines[3])) << "the same on every family: " << lines[3];
}

TEST(ShellFolders, APlantedShFolderBesideTheProgramIsNeverLoaded) {
    ChildCopy child(testsupport::UniqueName("zavo_shell_plant") + ".exe");
    ASSERT_TRUE(child.Copied());
    // A library of ours without SHGetFolderPathA: taking it would fail the call.
    const std::string plant = child.Folder() + "SHFolder.dll";
    ASSERT_TRUE(CopyFileA((testsupport::ProgramFolder() + "payload_fixture_noexport.dll").c_str(), plant.c_str(),
                          FALSE));

    const std::vector<std::string> bare = child.Run("ReportWhatTheBareNameLoads");
    ASSERT_EQ(1u, bare.size());
    ASSERT_TRUE(SamePath(plant, bare[0])) << "the plant must work for the test to mean anything: " << bare[0];

    const std::vector<std::string> lines = child.Run("ReportTheFolders");
    ASSERT_EQ(5u, lines.size());
    EXPECT_TRUE(SamePath("1 " + UserPrograms(), lines[3])) << lines[3];
    EXPECT_TRUE(SamePath(testsupport::SystemFolder() + "\\shfolder.dll", lines[4])) << lines[4];
}

}  // namespace
