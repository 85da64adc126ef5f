// The drive check and free space. Their messages are real message boxes: a watcher thread finds
// each box this thread opens, records caption and text, and presses OK (a modal box cannot be
// answered from the thread it blocks). Drives the prefix cannot present mid-run (an optical
// drive, a nearly full A:) come from a substituted drive probe.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "engine/system_tools.h"
#include "tests/support/message_boxes.h"

namespace {

using testsupport::MessageBoxWatcher;

// A drive letter the prefix has not mapped.
char UnmappedDrive() {
    const DWORD drives = GetLogicalDrives();
    for (char letter = 'Q'; letter <= 'Y'; ++letter)
        if (!(drives & (1u << (letter - 'A')))) return letter;
    return 0;
}

// A probe the cases below fill in: drive A: exists with `gFloppyFree` bytes free, every drive
// answers `gDriveType`, and every other drive's free space is `gOtherFree`.
UINT gDriveType = DRIVE_FIXED;
std::uint64_t gFloppyFree = 0;
std::uint64_t gOtherFree = 0;

DriveProbe FakeProbe() {
    DriveProbe probe;
    probe.changeDrive = [](int number) { return number == 1 || DefaultDriveProbe().changeDrive(number); };
    probe.driveType = [](const std::string&) { return gDriveType; };
    probe.freeBytes = [](const std::string& root, std::uint64_t& bytes) {
        bytes = (root == "A:\\" || root == "a:\\") ? gFloppyFree : gOtherFree;
        return true;
    };
    return probe;
}

class ScopedDriveProbe {
public:
    explicit ScopedDriveProbe(const DriveProbe& probe) : previous_(SetDriveProbe(probe)) {}
    ~ScopedDriveProbe() { SetDriveProbe(previous_); }

private:
    DriveProbe previous_;
};

const char kCaption[] = "Setup";

TEST(CheckInstallDrive, InvalidDriveNamesTheFirstCharacter) {
    const char letter = UnmappedDrive();
    ASSERT_NE(0, letter);
    const std::string upper(1, letter);
    const std::string lower(1, static_cast<char>(letter - 'A' + 'a'));
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {upper + ":\\Program Files\\App", upper + ":是无效的驱动器"},
        {lower + ":\\app", lower + ":是无效的驱动器"},
        {"1:\\app", "1:是无效的驱动器"},
        {"乗:\\app", "乗:是无效的驱动器"},  // a double-byte first character stays whole
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        MessageBoxWatcher watcher;
        CSystemTools tools;
        EXPECT_FALSE(tools.CheckInstallDrive(c.path));
        const auto boxes = watcher.Boxes();
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ(kCaption, boxes[0].caption);
        EXPECT_EQ(c.message, boxes[0].text);
    }
}

TEST(CheckInstallDrive, PathWithoutColonFailsSilently) {
    MessageBoxWatcher watcher;
    CSystemTools tools;
    EXPECT_FALSE(tools.CheckInstallDrive("\\Program Files\\App"));
    EXPECT_FALSE(tools.CheckInstallDrive(""));
    EXPECT_TRUE(watcher.Boxes().empty());
}

TEST(CheckInstallDrive, RealFixedDrivePasses) {
    MessageBoxWatcher watcher;
    CSystemTools tools;
    EXPECT_TRUE(tools.CheckInstallDrive("C:\\Program Files\\App"));
    EXPECT_TRUE(tools.CheckInstallDrive("c:\\"));
    EXPECT_TRUE(watcher.Boxes().empty());
}

TEST(CheckInstallDrive, FloppySpaceAndOpticalDrive) {
    struct Case {
        const char* name;
        std::string path;
        std::uint64_t floppyFree;
        UINT type;
        bool result;
        std::string message;  // empty: no box
    } cases[] = {
        {"A: one byte short of 2 MiB", "A:\\app", 2097151, DRIVE_REMOVABLE, false, "磁盘空间不足，请删除文件后重试"},
        {"A: exactly 2 MiB", "a:\\app", 2097152, DRIVE_REMOVABLE, true, ""},
        {"A: huge", "A:\\app", 0x40000000000ULL, DRIVE_REMOVABLE, true, ""},
        {"A: on an optical drive", "A:\\app", 2097152, DRIVE_CDROM, false, "光驱是只读的"},
        {"optical drive", "C:\\app", 0, DRIVE_CDROM, false, "光驱是只读的"},
        {"only A: has its space tested", "C:\\app", 0, DRIVE_FIXED, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gFloppyFree = c.floppyFree;
        gOtherFree = 0;
        gDriveType = c.type;
        ScopedDriveProbe probe(FakeProbe());
        MessageBoxWatcher watcher;
        CSystemTools tools;
        EXPECT_EQ(c.result, tools.CheckInstallDrive(c.path));
        const auto boxes = watcher.Boxes();
        if (c.message.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(1u, boxes.size());
            EXPECT_EQ(kCaption, boxes[0].caption);
            EXPECT_EQ(c.message, boxes[0].text);
        }
    }
}

TEST(GetFreeSpace, NoDriveGivesZero) {
    const char letter = UnmappedDrive();
    ASSERT_NE(0, letter);
    MessageBoxWatcher watcher;
    CSystemTools tools;
    EXPECT_EQ(0u, tools.GetFreeSpace(""));
    EXPECT_EQ(0u, tools.GetFreeSpace("relative\\folder"));
    EXPECT_TRUE(watcher.Boxes().empty());
    EXPECT_EQ(0u, tools.GetFreeSpace(std::string(1, letter) + ":\\app"));
    const auto boxes = watcher.Boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(kCaption, boxes[0].caption);
    EXPECT_EQ(std::string(1, letter) + ":是无效的驱动器", boxes[0].text);
}

TEST(GetFreeSpace, MeasuresTheRealDrive) {
    CSystemTools tools;
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &available, &total, &free));
    const std::uint64_t measured = tools.GetFreeSpace("C:\\Program Files\\App");
    EXPECT_GT(measured, 0u);
    EXPECT_LE(measured, total.QuadPart);
}

TEST(GetFreeSpace, KeepsAllSixtyFourBits) {
    // Beyond 2 TiB the old 32-bit cluster product wrapped; beyond 2 GiB a signed 32-bit size
    // went negative.
    for (std::uint64_t free : {0x80000001ULL, 0x100000001ULL, 0x20000000000ULL + 4096, 0x300000000000ULL + 12345}) {
        gOtherFree = free;
        gDriveType = DRIVE_FIXED;
        ScopedDriveProbe probe(FakeProbe());
        CSystemTools tools;
        EXPECT_EQ(free, tools.GetFreeSpace("C:\\app"));
    }
}

}  // namespace
