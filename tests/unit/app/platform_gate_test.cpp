// The operating-system gate's table, the version queries behind it, and the platform code; then
// the same under versions Wine really reports, for a copy of this program run under each.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/platform_gate.h"
#include "engine/system_tools.h"
#include "engine/windows_versions.h"
#include "tests/support/files.h"
#include "tests/support/prefix_state.h"
#include "tests/unit/app/child_process.h"

namespace {

// Refusal texts the gate must return word for word; the table and the probe compare them by
// content, so any change to the gate's texts has to be repeated here.
const char kUnknown[] = "抱歉，我们暂时无法支持您的操作系统！";
const char k95[] = "抱歉，我们暂时不支持Windows 95系统!";
const char k98[] = "抱歉，我们暂时不支持Windows 98系统!";
const char kMe[] = "抱歉，我们暂时不支持Windows ME系统!";
const char kVista[] = "抱歉，我们暂时无法支持您的Windows Vista操作系统！";
const char kServer[] = "抱歉，我们暂时无法支持您的Windows Server(Longhorn)操作系统！";

// Builds a query result marked as known; productType defaults to 0, meaning the query gave no
// product type, which the gate reads as the server for 6.0.
OsVersion Version(DWORD platform, DWORD major, DWORD minor, BYTE productType = 0) {
    OsVersion v;
    v.known = true;
    v.platformId = platform;
    v.majorVersion = major;
    v.minorVersion = minor;
    v.productType = productType;
    return v;
}

// Each row checks three things on their own: whether the gate accepts, the exact refusal text, and
// the platform code. The code does not follow acceptance: Win32s is accepted with code 3, NT 4
// gets 0, the 95 family 2 and NT 5 or later 1.
TEST(PlatformGate, JudgesEveryRowOfTheTable) {
    struct Case {
        const char* what;
        OsVersion version;
        const char* refusal;  // null: accepted
        int platformCode;
    } cases[] = {
        {"failed query", OsVersion{}, kUnknown, 3},
        {"Win32s", Version(0, 3, 10), nullptr, 3},
        {"Windows 95", Version(1, 4, 0), k95, 2},
        {"Windows 98", Version(1, 4, 10), k98, 2},
        {"Windows Me", Version(1, 4, 90), kMe, 2},
        {"95 family, other version", Version(1, 4, 3), nullptr, 2},
        {"95 family, version 5", Version(1, 5, 0), nullptr, 2},
        {"NT 4", Version(2, 4, 0, 1), nullptr, 0},
        {"Windows 2000", Version(2, 5, 0, 1), nullptr, 1},
        {"Windows XP", Version(2, 5, 1, 1), nullptr, 1},
        {"Server 2003", Version(2, 5, 2, 3), nullptr, 1},
        {"Vista", Version(2, 6, 0, 1), kVista, 1},
        {"Server 2008, domain controller", Version(2, 6, 0, 2), kServer, 1},
        {"Server 2008", Version(2, 6, 0, 3), kServer, 1},
        {"6.0 without product type", Version(2, 6, 0, 0), kServer, 1},
        {"Windows 7", Version(2, 6, 1, 1), nullptr, 1},
        {"Windows 8", Version(2, 6, 2, 1), nullptr, 1},
        {"Windows 10", Version(2, 10, 0, 1), nullptr, 1},
        {"unknown platform", Version(3, 6, 0, 1), nullptr, 3},
    };
    for (const Case& c : cases) {
        const GateVerdict verdict = JudgeOperatingSystem(c.version);
        // EXPECT_STREQ treats two null pointers as equal, so an accepted row also requires that
        // the verdict carries no message.
        EXPECT_EQ(c.refusal == nullptr, verdict.accepted) << c.what;
        EXPECT_STREQ(c.refusal, verdict.message) << c.what;
        EXPECT_EQ(c.platformCode, PlatformCodeOf(c.version)) << c.what;
    }
}

// Stand-ins for GetVersionExA: one that knows only the basic structure (as the 95 family and
// early NT did), one that fails, one that fills the extended structure.
BOOL WINAPI BasicOnlyVista(LPOSVERSIONINFOA info) {
    // Refuses any size but the basic structure's, so QueryOsVersion only gets an answer if it
    // retries with the basic size after the extended one fails; no product type is filled in then.
    if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return FALSE;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->dwMajorVersion = 6;
    info->dwMinorVersion = 0;
    return TRUE;
}
BOOL WINAPI Failing(LPOSVERSIONINFOA) { return FALSE; }
BOOL WINAPI ExtendedVista(LPOSVERSIONINFOA info) {
    // Answers only the extended size, so a query that asks with the basic structure alone fails
    // against it.
    if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA)) return FALSE;
    auto* extended = reinterpret_cast<OSVERSIONINFOEXA*>(info);
    extended->dwPlatformId = VER_PLATFORM_WIN32_NT;
    extended->dwMajorVersion = 6;
    extended->dwMinorVersion = 0;
    extended->wProductType = VER_NT_WORKSTATION;
    return TRUE;
}

// Traced: BasicOnlyVista refuses the extended size, the retry gives 6.0 with productType 0, and
// the gate names the server; ExtendedVista's workstation type turns the same 6.0 into the Vista
// refusal.
TEST(PlatformGate, QueryFallsBackToTheBasicStructure) {
    const OsVersion basic = QueryOsVersion(&BasicOnlyVista);
    ASSERT_TRUE(basic.known);
    EXPECT_EQ(0, basic.productType);
    EXPECT_STREQ(kServer, JudgeOperatingSystem(basic).message) << "6.0 with no product type reads as the server";

    const OsVersion extended = QueryOsVersion(&ExtendedVista);
    ASSERT_TRUE(extended.known);
    EXPECT_EQ(VER_NT_WORKSTATION, extended.productType);
    EXPECT_STREQ(kVista, JudgeOperatingSystem(extended).message);

    EXPECT_FALSE(QueryOsVersion(&Failing).known);
    EXPECT_STREQ(kUnknown, JudgeOperatingSystem(QueryOsVersion(&Failing)).message);
    // The platform code asks with the basic structure only.
    EXPECT_FALSE(QueryBasicOsVersion(&ExtendedVista).known);
    // A failed basic query leaves the version unknown, which maps to platform code 3.
    EXPECT_EQ(3, PlatformCodeOf(QueryBasicOsVersion(&Failing)));
}

// Holds only while the test prefix reports Windows 7 as a workstation: 6.1 on the NT platform,
// with product type 1.
TEST(PlatformGate, TheTestPrefixIsAnAcceptedWindows7) {
    const OsVersion version = QueryOsVersion();
    ASSERT_TRUE(version.known);
    EXPECT_EQ(2u, version.platformId);
    EXPECT_EQ(6u, version.majorVersion);
    EXPECT_EQ(1u, version.minorVersion);
    EXPECT_EQ(VER_NT_WORKSTATION, version.productType);
    EXPECT_TRUE(CheckOperatingSystem()) << "accepted without a message box";
    EXPECT_EQ(1, CSystemTools().GetPlatformCode());
}

// --- under other versions, for real -------------------------------------------------------------

const char kProbeOutputVariable[] = "ZAVO_GATE_PROBE_OUTPUT";

// Run only as a child (see below): writes what this process is told about its system.
TEST(GateProbe, DISABLED_ReportWhatThisProcessSees) {
    char output[MAX_PATH] = {};
    // The parent sets this variable to a file in its scratch folder before it starts the child.
    ASSERT_NE(0u, GetEnvironmentVariableA(kProbeOutputVariable, output, sizeof output));
    const OsVersion version = QueryOsVersion();
    const GateVerdict verdict = JudgeOperatingSystem(version);
    FILE* file = std::fopen(output, "wb");
    ASSERT_NE(nullptr, file);
    // Six numbers on the first line, then the refusal text as raw bytes up to the end of the file,
    // empty when accepted, so the parent can compare the whole text exactly.
    std::fprintf(file, "%d %lu %lu %lu %u %d\n%s", version.known ? 1 : 0, version.platformId, version.majorVersion,
                 version.minorVersion, static_cast<unsigned>(version.productType), CSystemTools().GetPlatformCode(),
                 verdict.message ? verdict.message : "");
    std::fclose(file);
}

// Fields that fscanf never reaches keep -1 in known and platformCode, so a short report cannot
// pass as a valid one.
struct Reported {
    int known = -1;
    unsigned long platform = 0, major = 0, minor = 0;
    unsigned productType = 0;
    int platformCode = -1;
    std::string refusal;
};

bool ReadReport(const std::string& path, Reported& r) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    // The trailing "\n" in the format skips all whitespace after the numbers, so what follows is
    // the refusal text itself.
    const int fields = std::fscanf(file, "%d %lu %lu %lu %u %d\n", &r.known, &r.platform, &r.major, &r.minor,
                                   &r.productType, &r.platformCode);
    char rest[512] = {};
    // The buffer is zeroed and at most 511 bytes are read, so a longer text would be cut off and
    // fail the comparison.
    const std::size_t length = std::fread(rest, 1, sizeof rest - 1, file);
    std::fclose(file);
    r.refusal.assign(rest, length);
    // Succeeds when all six numbers parsed; an empty refusal text is a valid report.
    return fields == 6;
}

// Wine reports another Windows version for one program name: a copy of this test program under
// that name sees it through the same queries the gate and the platform code make.
TEST(PlatformGate, VersionsWineReportsAreJudgedByTheTable) {
    // wineVersion is the name of Wine's version setting; refusal is "" for accepted rows because
    // the probe writes nothing after the numbers.
    struct Case {
        const char* wineVersion;
        unsigned long platform, major, minor;
        unsigned productType;
        int platformCode;
        const char* refusal;
    } cases[] = {
        {"nt40", 2, 4, 0, 1, 0, ""},
        {"win98", 1, 4, 10, 0, 2, k98},
        {"win2008", 2, 6, 0, 3, 1, kServer},
    };
    testsupport::ScratchFolder scratch;
    ASSERT_FALSE(scratch.Path().empty());
    // Wine's setting goes by the program's name: one no other run uses.
    const std::string exeName = testsupport::UniqueName("zavo_gate_probe") + ".exe";
    const std::string copy = scratch.Path() + exeName;
    const std::string output = scratch.Path() + "probe.txt";
    // The setting applies to the copy's file name only, so this process and other runs keep the
    // prefix's own version.
    ASSERT_TRUE(CopyFileA(testsupport::ProgramPath().c_str(), copy.c_str(), FALSE));
    testsupport::ScopedEnvironment outputVariable(kProbeOutputVariable, output);
    for (const Case& c : cases) {
        // Removes the previous row's report, so a child that writes nothing fails ReadReport
        // instead of being judged by stale data.
        DeleteFileA(output.c_str());
        testsupport::WineVersionOverride version(exeName, c.wineVersion);
        ASSERT_TRUE(version.Applied()) << c.wineVersion;
        // Runs only the disabled probe inside the copy; an exit code of 0 means the probe test
        // passed.
        EXPECT_EQ(0, testing_child::RunChildTest(copy, "GateProbe.DISABLED_ReportWhatThisProcessSees")) << c.wineVersion;
        Reported r;
        ASSERT_TRUE(ReadReport(output, r)) << c.wineVersion;
        EXPECT_EQ(1, r.known) << c.wineVersion;
        EXPECT_EQ(c.platform, r.platform) << c.wineVersion;
        EXPECT_EQ(c.major, r.major) << c.wineVersion;
        EXPECT_EQ(c.minor, r.minor) << c.wineVersion;
        EXPECT_EQ(c.productType, r.productType) << c.wineVersion;
        EXPECT_EQ(c.platformCode, r.platformCode) << c.wineVersion;
        // The const char* is compared with a std::string, so this compares content, not pointers.
        EXPECT_EQ(c.refusal, r.refusal) << c.wineVersion;
    }
}

}  // namespace
