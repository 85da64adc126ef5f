// A temporary folder on a drive that fills up while the setup writes its package there: the
// user is told the disk is full and where, the setup ends, and nothing of the run stays on
// that drive or in the usual temporary folder. The drive is the small file system S: that
// scripts/test maps; a filler file leaves just the room each case wants.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "format/payload_layout.h"
#include "tests/e2e/setup_run.h"
#include "tests/support/files.h"

namespace {

constexpr std::uint64_t kPage = 4096;  // what the small drive hands out at a time

std::uint64_t Pages(std::uint64_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

bool FreeOnSmallDrive(std::uint64_t& free) {
    ULARGE_INTEGER value{};
    if (GetDriveTypeA("S:\\") == DRIVE_NO_ROOT_DIR || !GetDiskFreeSpaceExA("S:\\", &value, nullptr, nullptr)) return false;
    free = value.QuadPart;
    return true;
}

// TEMP and TMP of the processes this one starts while it lives.
class TemporaryFolderFor {
public:
    explicit TemporaryFolderFor(const std::string& folder) {
        for (const char* name : {"TEMP", "TMP"}) {
            char value[MAX_PATH] = {};
            const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
            saved_.push_back({name, length > 0 && length < sizeof value ? std::string(value, length) : std::string()});
            SetEnvironmentVariableA(name, folder.c_str());
        }
    }
    ~TemporaryFolderFor() {
        for (const auto& [name, value] : saved_) SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str());
    }
    TemporaryFolderFor(const TemporaryFolderFor&) = delete;
    TemporaryFolderFor& operator=(const TemporaryFolderFor&) = delete;

private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

// A file that takes all but `leave` bytes of the small drive's free room, removed at the end.
class Filler {
public:
    Filler(const std::string& path, std::uint64_t leave) : path_(path) {
        std::uint64_t free = 0;
        if (!FreeOnSmallDrive(free) || free < leave) return;
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return;
        const std::string chunk(1 << 16, 'f');
        for (std::uint64_t left = free - leave; left > 0;) {
            const DWORD want = static_cast<DWORD>(left < chunk.size() ? left : chunk.size());
            DWORD done = 0;
            if (!WriteFile(file, chunk.data(), want, &done, nullptr) || done != want) break;
            left -= done;
        }
        CloseHandle(file);
        made_ = FreeOnSmallDrive(free) && free <= leave + kPage && free + kPage >= leave;
    }
    ~Filler() { DeleteFileA(path_.c_str()); }
    Filler(const Filler&) = delete;
    Filler& operator=(const Filler&) = delete;
    bool Made() const { return made_; }

private:
    std::string path_;
    bool made_ = false;
};

e2e::PackageFixture Package() {
    e2e::PackageFixture fixture;
    fixture.exeName = "full_disk.exe";
    fixture.description = "[Strings]\r\nProductName=full disk\r\nProductDescription=full disk\r\nProductID=" +
                          testsupport::UniqueName("e2e_full_disk") + "\r\nAgreementFileName=license.txt\r\n";
    fixture.plainFiles = {{"license.txt", "licence text of the package\r\n"}};
    // Packs into a few kilobytes, unpacks into more than the drive holds.
    fixture.generatedFiles = {{"big.dat", 6u << 20}};
    fixture.productFiles = {{"readme.txt", "read me"}};
    return fixture;
}

// The drive's room each record of the built setup takes, in file order.
std::vector<std::uint64_t> RecordRoom(const std::string& file) {
    const std::string marker = payload::BuildMarker();
    std::vector<std::size_t> at;
    for (std::size_t p = file.find(marker); p != std::string::npos; p = file.find(marker, p + 1)) at.push_back(p);
    std::vector<std::uint64_t> room;
    for (std::size_t i = 0; i < at.size(); ++i) {
        const std::size_t name = at[i] + payload::kNameOffset;
        const std::size_t content = file.find('\0', name) + 1;
        const std::size_t end = i + 1 < at.size() ? at[i + 1] : file.size();
        room.push_back(Pages(end - content));
    }
    return room;
}

TEST(FullDisk, TemporaryDriveFillingUpSaysSoAndKeepsNothing) {
    std::uint64_t free = 0;
    if (!FreeOnSmallDrive(free)) GTEST_SKIP() << "no small drive S: in this prefix (scripts/test maps one)";
    e2e::SetupRun build;
    ASSERT_TRUE(build.Build(Package()));
    const auto bytes = testsupport::ReadFileBytes(build.ExePath());
    ASSERT_TRUE(bytes);
    const std::vector<std::uint64_t> room = RecordRoom(*bytes);
    ASSERT_GE(room.size(), 4u);  // module, archive, licence, ..., description
    std::uint64_t allRecords = 0;
    for (std::uint64_t r : room) allRecords += r;

    struct Case {
        const char* what;
        std::uint64_t leave;  // free room the setup finds
    };
    const Case cases[] = {
        {"the first record (the unpacking module) does not fit", room[0] / 2},
        {"the archive record does not fit", room[0] + room[1] / 2},
        {"every record fits, the unpacked product does not", allRecords + 16 * kPage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string temp = "S:\\" + testsupport::UniqueName("temp");
        ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr));
        {
            Filler filler("S:\\" + testsupport::UniqueName("filler"), c.leave);
            ASSERT_TRUE(filler.Made());
            e2e::SetupRun run;  // its own scratch folder on the usual drive
            run.Use(build.ExePath());
            TemporaryFolderFor environment(temp);
            ASSERT_TRUE(run.Start());
            EXPECT_TRUE(run.ExpectMessageBox(
                "Setup", "临时文件夹所在的磁盘空间不足，无法解压安装文件：\n" + temp + "\\\n请删除文件后重试。", true));
            EXPECT_TRUE(run.EndsCleanly());
            EXPECT_EQ(std::vector<std::string>{}, testsupport::ListFolder(temp + "\\"));
        }
        testsupport::RemoveTree(temp + "\\");
    }
}

}  // namespace
