// A setup file damaged in transit, wherever the damage is: a flipped byte in any record, or a
// download cut anywhere after the setup program's own image. The user is told the file is
// damaged; nothing is installed, nothing crashes, and no staging folder stays.
#include <gtest/gtest.h>
#include <windows.h>
#include <prsht.h>

#include <functional>
#include <string>
#include <vector>

#include "format/package_check.h"
#include "format/payload_layout.h"
#include "tests/e2e/setup_run.h"
#include "tests/e2e/wizard_driver.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

namespace {

const char kDamagedText[] = "安装程序已损坏或下载不完整，请重新下载。";

e2e::PackageFixture Package() {
    e2e::PackageFixture fixture;
    fixture.exeName = "download.exe";
    fixture.description = "[Strings]\r\nProductName=download\r\nProductDescription=download\r\nProductID=" + testsupport::UniqueName("e2e_download") +
                          "\r\nAgreementFileName=license.txt\r\nTitlePic=title.bmp\r\n";
    fixture.plainFiles = {{"license.txt", "licence text of the package\r\n"}, {"title.bmp", std::string(4000, '\x42')}};
    std::string product(200000, '\0');
    for (std::size_t i = 0; i < product.size(); ++i) product[i] = static_cast<char>((i * 2654435761u) >> 13);
    fixture.productFiles = {{"app.dat", product}, {"readme.txt", "read me"}};
    return fixture;
}

// Where the records of a packed setup start (their markers), in file order.
std::vector<std::size_t> MarkerOffsets(const std::string& file) {
    const std::string marker = payload::BuildMarker();
    std::vector<std::size_t> at;
    for (std::size_t p = file.find(marker); p != std::string::npos; p = file.find(marker, p + 1)) at.push_back(p);
    return at;
}

std::string NameAt(const std::string& file, std::size_t marker) {
    const std::size_t name = marker + payload::kNameOffset;
    return file.substr(name, file.find('\0', name) - name);
}

TEST(DamagedDownload, EveryFlipAndCutSaysSoAndLeavesNothing) {
    e2e::SetupRun build;
    ASSERT_TRUE(build.Build(Package()));
    const auto original = testsupport::ReadFileBytes(build.ExePath());
    ASSERT_TRUE(original);
    const std::vector<std::size_t> markers = MarkerOffsets(*original);
    ASSERT_GE(markers.size(), 5u);
    // The module comes first, so that a cut inside the archives still finds it whole.
    EXPECT_EQ(payload::kUnpackerName, NameAt(*original, markers[0]));
    const std::size_t payloadStart = markers[0] - payload::kCheckBlockSize;

    struct Case {
        std::string what;
        std::function<void(std::string&)> damage;
    };
    std::vector<Case> cases;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const std::size_t end = i + 1 < markers.size() ? markers[i + 1] : original->size();
        const std::size_t middle = (markers[i] + payload::kNameOffset + end) / 2;
        const std::string name = NameAt(*original, markers[i]);
        cases.push_back({"byte flipped in " + name, [middle](std::string& f) { f[middle] ^= 0x01; }});
        cases.push_back({"cut inside " + name, [middle](std::string& f) { f.resize(middle); }});
    }
    cases.push_back({"cut inside the first marker", [&](std::string& f) { f.resize(markers[0] + 10); }});

    cases.push_back({"check block's figures changed", [&](std::string& f) { f[payloadStart + 9] ^= 0x10; }});
    cases.push_back({"last byte missing", [](std::string& f) { f.pop_back(); }});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = *original;
        c.damage(damaged);
        e2e::SetupRun run;
        ASSERT_TRUE(run.Build(Package()));
        ASSERT_TRUE(testsupport::WriteFileBytes(run.ExePath(), damaged));
        ASSERT_TRUE(run.Start());
        EXPECT_TRUE(run.ExpectMessageBox("Setup", kDamagedText, true));
        EXPECT_TRUE(run.EndsCleanly());
    }
}

TEST(DamagedDownload, CutBeforeAnyRecordHasNoModuleToLoad) {
    // Nothing of the package is there, not even the module: the message for a missing module.
    e2e::SetupRun run;
    ASSERT_TRUE(run.Build(Package()));
    auto bytes = testsupport::ReadFileBytes(run.ExePath());
    ASSERT_TRUE(bytes);
    const std::vector<std::size_t> markers = MarkerOffsets(*bytes);
    ASSERT_FALSE(markers.empty());
    bytes->resize(markers[0] - payload::kCheckBlockSize + 12);  // inside the check block
    ASSERT_TRUE(testsupport::WriteFileBytes(run.ExePath(), *bytes));
    ASSERT_TRUE(run.Start());
    EXPECT_TRUE(run.ExpectMessageBox("Setup", "加载解压DLL失败，错误号：126", true));
    EXPECT_TRUE(run.EndsCleanly());
}

TEST(DamagedDownload, PackageWithoutCheckBlockIsReadAsBefore) {
    e2e::SetupRun run;
    e2e::PackageFixture fixture = Package();
    fixture.checkBlock = false;
    ASSERT_TRUE(run.Build(fixture));
    ASSERT_TRUE(run.Start());
    e2e::WizardDriver wizard(run);
    ASSERT_TRUE(wizard.Appears());
    EXPECT_TRUE(testsupport::PollUntil([&] { return wizard.Text(1009).find("download(v") != std::string::npos; }, 5000))
        << e2e::ForLog(wizard.Text(1009));
    ASSERT_TRUE(wizard.Cancel());
    EXPECT_TRUE(run.EndsCleanly());
}

TEST(DamagedDownload, BytesAppendedBehindThePackageAreNoPartOfIt) {
    // What signing does: a certificate table lands behind the last record.
    e2e::SetupRun run;
    ASSERT_TRUE(run.Build(Package()));
    auto bytes = testsupport::ReadFileBytes(run.ExePath());
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(testsupport::WriteFileBytes(run.ExePath(), *bytes + std::string(2048, '\x30')));
    ASSERT_TRUE(run.Start());
    EXPECT_TRUE(run.GoesPastExtraction());
    EXPECT_TRUE(run.EndsCleanly());
}

}  // namespace
