// The install wizard from the user's side: the six install pages in order with their texts, the
// agreement refusal, values kept across Back and Next, the location page's disk-space and
// empty-folder refusals judged on the folder in the box, and the one uninstall page of an
// installed product. Up to the summary page nothing on the machine may change.
#include <gtest/gtest.h>
#include <windows.h>
#include <prsht.h>
#include <shlobj.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/machine_state.h"
#include "tests/e2e/setup_run.h"
#include "tests/e2e/wizard_driver.h"
#include "tests/e2e/wizard_pages.h"
#include "tests/support/files.h"
#include "tests/support/prefix_state.h"
#include "tests/support/wait.h"

namespace {

using e2e::kFolderEdit;


const char kMustAccept[] = "您必须接受本协议，以便继续安装！";
const char kNoSpace[] = "磁盘空间不足，请选择其他磁盘安装！";
const char kNotEmpty[] = "请选择一个空的目录安装该程序！";

// Controls of the pages.
constexpr int kWelcomeText = 1009;
constexpr int kAgreementText = 1000;
constexpr int kAccept = 1001;
constexpr int kRefuse = 1002;
constexpr int kLocationText = 1009;
constexpr int kLocationCancelHint = 1012;
constexpr int kNeeded = 1037;
constexpr int kFree = 1038;
constexpr int kFolderList = 1017;
constexpr int kSummaryText = 1005;
constexpr int kUninstallText = 1006;
constexpr int kUninstallFolder = 1014;

std::string UniqueId(const std::string& what) { return testsupport::UniqueName("e2e_" + what); }

// A small 24-bit bitmap: a dark square on pure green.
std::string TitleBitmap() {
    const int width = 60, height = 20, stride = (width * 3 + 3) & ~3;
    std::string pixels(static_cast<std::size_t>(stride * height), '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool square = x >= 20 && x < 40 && y >= 5 && y < 15;
            char* p = &pixels[static_cast<std::size_t>(y * stride + x * 3)];
            p[0] = square ? '\x80' : 0;    // blue
            p[1] = square ? 0 : '\xFF';    // green
            p[2] = square ? '\x20' : 0;    // red
        }
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biSizeImage = static_cast<DWORD>(pixels.size());
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + info.biSizeImage;
    return std::string(reinterpret_cast<const char*>(&file), sizeof file) +
           std::string(reinterpret_cast<const char*>(&info), sizeof info) + pixels;
}

struct Package {
    std::string name = "e2e 产品";
    std::string description = "e2e 演示产品";
    std::string version = "2.5";
    std::string id = UniqueId("wizard");
    std::uint64_t installSize = 6670051;
    std::string agreement = "第一行\r\n  second line   \t\r\n\r\nlast line";
};

e2e::PackageFixture Fixture(const Package& p, const std::string& exeName, bool withValues = true) {
    e2e::PackageFixture fixture;
    fixture.exeName = exeName;
    fixture.description = "[Strings]\r\n";
    if (withValues) {
        fixture.description += "ProductName=" + p.name + "\r\nProductDescription=" + p.description +
                               "\r\nProductVersion=" + p.version + "\r\n";
    }
    fixture.description += "ProductID=" + p.id + "\r\nAgreementFileName=license.txt\r\nTitlePic=title.bmp\r\n" +
                           "[install_size]\r\nSize=" + std::to_string(p.installSize) + "\r\n";
    fixture.keepInstallSize = true;
    fixture.plainFiles = {{"license.txt", p.agreement}, {"title.bmp", TitleBitmap()}};
    fixture.productFiles = {{"app.exe", "MZ product"}};
    return fixture;
}

// --- the install pages -----------------------------------------------------------------------

// Walks the pages up to the summary with their texts, and Cancel on each of them changes nothing.
TEST(InstallWizard, PagesInOrderWithTheirTextsAndCancelAnywhereChangesNothing) {
    const Package p;
    e2e::SetupRun build;
    ASSERT_TRUE(build.Build(Fixture(p, "wizard_walk.exe")));
    const std::string welcome = "谢谢安装 " + p.description + "(v" + p.version + "). 该程序将把 " + p.description + "(v" +
                                p.version + ") 安装到您的计算机。";
    const std::string proposal = "C:\\Program Files\\" + p.name;
    const std::string summary = "安装目录:\r\n " + proposal + "\r\n\r\n程序文件夹:\r\n " + p.description;

    // cancelOn: the page to cancel on, in install order, up to the summary (its Next installs).
    for (int cancelOn = 0; cancelOn <= 4; ++cancelOn) {
        SCOPED_TRACE("cancel on page " + std::to_string(cancelOn));
        const std::set<std::string> before = e2e::MachineState();
        e2e::SetupRun run;
        run.Use(build.ExePath());
        ASSERT_TRUE(run.Start());
        e2e::WizardDriver wizard(run);
        ASSERT_TRUE(wizard.Appears());
        auto stop = [&](int page) { return cancelOn == page; };

        EXPECT_EQ(e2e::kWelcomePage, wizard.PageCaption()) << e2e::ForLog(wizard.PageCaption());
        EXPECT_EQ(welcome, wizard.Text(kWelcomeText)) << e2e::ForLog(wizard.Text(kWelcomeText));
        EXPECT_TRUE(wizard.Offers(e2e::kWizardNextId));
        EXPECT_FALSE(wizard.Offers(e2e::kWizardBackId));
        if (!stop(0)) {
            ASSERT_TRUE(wizard.Next(e2e::kAgreementPage));
            EXPECT_EQ("第一行\r\n  second line\r\n\r\nlast line\r\n", wizard.Text(kAgreementText));
            EXPECT_TRUE(wizard.IsChecked(kAccept));
            EXPECT_FALSE(wizard.IsChecked(kRefuse));
            EXPECT_TRUE(wizard.Offers(e2e::kWizardBackId));
        }
        if (!stop(0) && !stop(1)) {
            ASSERT_TRUE(wizard.Next(e2e::kLocationPage));
            EXPECT_EQ(proposal, wizard.Text(kFolderEdit)) << e2e::ForLog(wizard.Text(kFolderEdit));
            EXPECT_EQ("安装程序将把 " + p.description + " 安装到以下目录。", wizard.Text(kLocationText));
            EXPECT_EQ("如果不想现在安装 " + p.description + " ，请点击“取消”，以便退出安装程序。", wizard.Text(kLocationCancelHint));
            EXPECT_EQ("6514 kb", wizard.Text(kNeeded));
            ULARGE_INTEGER free{};
            ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &free, nullptr, nullptr));
            // Other programs write meanwhile: the figure is C:'s, give or take a little.
            const std::string shown = wizard.Text(kFree);
            EXPECT_EQ(" kb", shown.substr(shown.size() - 3)) << shown;
            EXPECT_NEAR(static_cast<double>(free.QuadPart / 1024), std::stod(shown), 64.0 * 1024) << shown;
        }
        if (cancelOn >= 3) {
            ASSERT_TRUE(wizard.Next(e2e::kProgramFolderPage));
            EXPECT_EQ(p.description, wizard.Text(kFolderEdit)) << e2e::ForLog(wizard.Text(kFolderEdit));
        }
        if (cancelOn >= 4) {
            ASSERT_TRUE(wizard.Next(e2e::kSummaryPage));
            EXPECT_EQ(summary, wizard.Text(kSummaryText)) << e2e::ForLog(wizard.Text(kSummaryText));
        }
        ASSERT_TRUE(wizard.Cancel());
        EXPECT_TRUE(run.EndsCleanly());
        EXPECT_EQ(before, e2e::MachineState());
    }
}

// Values a package leaves out read as "Setup Application".
TEST(InstallWizard, WelcomeShowsTheDefaultsOfMissingValues) {
    e2e::SetupRun run;
    ASSERT_TRUE(run.Build(Fixture(Package(), "wizard_defaults.exe", false)));
    ASSERT_TRUE(run.Start());
    e2e::WizardDriver wizard(run);
    ASSERT_TRUE(wizard.Appears());
    EXPECT_EQ("谢谢安装 Setup Application(vSetup Application). 该程序将把 Setup Application(vSetup Application) 安装到您的计算机。",
              wizard.Text(kWelcomeText));
    ASSERT_TRUE(wizard.Cancel());
    EXPECT_TRUE(run.EndsCleanly());
}

// The agreement file shows its first 51 lines; refusing it keeps the page until it is accepted.
TEST(InstallWizard, AgreementShowsFiftyOneLinesAndRefusalKeepsThePage) {
    Package p;
    p.agreement.clear();
    for (int i = 1; i <= 60; ++i) p.agreement += "line " + std::to_string(i) + " \r\n";
    e2e::SetupRun run;
    ASSERT_TRUE(run.Build(Fixture(p, "wizard_agreement.exe")));
    ASSERT_TRUE(run.Start());
    e2e::WizardDriver wizard(run);
    ASSERT_TRUE(wizard.Appears());
    ASSERT_TRUE(wizard.Next(e2e::kAgreementPage));
    std::string expected;
    for (int i = 1; i <= 51; ++i) expected += "line " + std::to_string(i) + "\r\n";
    EXPECT_EQ(expected, wizard.Text(kAgreementText));

    ASSERT_TRUE(wizard.Click(kRefuse));
    ASSERT_TRUE(testsupport::PollUntil([&] { return wizard.IsChecked(kRefuse); }, 5000));
    EXPECT_TRUE(wizard.NextIsRefused(kMustAccept));
    ASSERT_TRUE(wizard.Click(kAccept));
    ASSERT_TRUE(testsupport::PollUntil([&] { return wizard.IsChecked(kAccept); }, 5000));
    EXPECT_TRUE(wizard.Next(e2e::kLocationPage));
    ASSERT_TRUE(wizard.Cancel());
    EXPECT_TRUE(run.EndsCleanly());
}

// Typed values survive leaving a page and coming back; the summary shows what was typed; a
// program folder picked from the list goes into the box.
TEST(InstallWizard, TypedValuesSurviveBackAndNext) {
    const Package p;
    testsupport::ScratchFolder scratch("e2e_typed");
    const std::string folder = scratch.Path() + "typed install";
    // A link below the user's Programs folder, for the program folder list.
    const std::string programs = e2e::SpecialFolder(CSIDL_PROGRAMS);
    const std::string linkFolder = programs + "\\" + UniqueId("menu");
    ASSERT_TRUE(CreateDirectoryA(linkFolder.c_str(), nullptr));
    const std::string linkName = UniqueId("pick") + ".lnk";
    ASSERT_TRUE(testsupport::WriteFileBytes(linkFolder + "\\" + linkName, "link"));

    e2e::SetupRun run;
    ASSERT_TRUE(run.Build(Fixture(p, "wizard_typed.exe")));
    ASSERT_TRUE(run.Start());
    e2e::WizardDriver wizard(run);
    ASSERT_TRUE(wizard.Appears());
    ASSERT_TRUE(wizard.Next(e2e::kAgreementPage));
    ASSERT_TRUE(wizard.Next(e2e::kLocationPage));
    ASSERT_TRUE(wizard.Type(kFolderEdit, folder));
    ASSERT_TRUE(wizard.Next(e2e::kProgramFolderPage));
    ASSERT_TRUE(wizard.Back(e2e::kLocationPage));
    EXPECT_EQ(folder, wizard.Text(kFolderEdit));
    ASSERT_TRUE(wizard.Next(e2e::kProgramFolderPage));

    // The list holds the link's file name; choosing it puts it into the box.
    const HWND list = wizard.Page().Control(kFolderList);
    DWORD_PTR index = 0;
    ASSERT_TRUE(SendMessageTimeoutA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                    reinterpret_cast<LPARAM>(linkName.c_str()), SMTO_ABORTIFHUNG, 2000, &index));
    ASSERT_NE(static_cast<DWORD_PTR>(LB_ERR), index);
    SendMessageTimeoutA(list, LB_SETCURSEL, index, 0, SMTO_ABORTIFHUNG, 2000, nullptr);
    PostMessageA(wizard.Page().Window(), WM_COMMAND, MAKEWPARAM(kFolderList, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    EXPECT_TRUE(testsupport::PollUntil([&] { return wizard.Text(kFolderEdit) == linkName; }, 5000));

    ASSERT_TRUE(wizard.Type(kFolderEdit, "我的 程序"));
    ASSERT_TRUE(wizard.Next(e2e::kSummaryPage));
    EXPECT_EQ("安装目录:\r\n " + folder + "\r\n\r\n程序文件夹:\r\n 我的 程序", wizard.Text(kSummaryText));
    ASSERT_TRUE(wizard.Back(e2e::kProgramFolderPage));
    EXPECT_EQ("我的 程序", wizard.Text(kFolderEdit));
    ASSERT_TRUE(wizard.Cancel());
    EXPECT_TRUE(run.EndsCleanly());
    EXPECT_FALSE(testsupport::PathExists(folder));
    testsupport::RemoveTree(linkFolder);
}

// A folder that holds a file anywhere below it is refused; one with only empty subfolders passes.
TEST(InstallWizard, LocationRefusesAFolderWithFilesAndTakesOneWithEmptySubfolders) {
    testsupport::ScratchFolder scratch("e2e_empty");
    const std::string full = scratch.Path() + "full";
    const std::string empty = scratch.Path() + "empty";
    for (const std::string& f : {full, full + "\\sub", empty, empty + "\\sub", empty + "\\sub\\deeper"})
        ASSERT_TRUE(CreateDirectoryA(f.c_str(), nullptr)) << f;
    ASSERT_TRUE(testsupport::WriteFileBytes(full + "\\sub\\file.txt", "x"));

    e2e::SetupRun run;
    ASSERT_TRUE(run.Build(Fixture(Package(), "wizard_empty.exe")));
    ASSERT_TRUE(run.Start());
    e2e::WizardDriver wizard(run);
    ASSERT_TRUE(wizard.Appears());
    ASSERT_TRUE(wizard.Next(e2e::kAgreementPage));
    ASSERT_TRUE(wizard.Next(e2e::kLocationPage));
    ASSERT_TRUE(wizard.Type(kFolderEdit, full));
    EXPECT_TRUE(wizard.NextIsRefused(kNotEmpty));
    ASSERT_TRUE(wizard.Type(kFolderEdit, empty));
    EXPECT_TRUE(wizard.Next(e2e::kProgramFolderPage));
    ASSERT_TRUE(wizard.Cancel());
    EXPECT_TRUE(run.EndsCleanly());
}

// The small drive S: (a file system of a few megabytes that the test script maps for Wine): its
// free space is known to the byte, so the refusal at equality and the pass one byte short of it
// can be shown, and a typed folder on S: is judged by S:, not by the proposal's drive C:.
class SmallDrive : public ::testing::Test {
protected:
    void SetUp() override {
        ULARGE_INTEGER free{};
        if (GetDriveTypeA("S:\\") == DRIVE_NO_ROOT_DIR || !GetDiskFreeSpaceExA("S:\\", &free, nullptr, nullptr))
            GTEST_SKIP() << "no small drive S: in this prefix (scripts/test maps one)";
        free_ = free.QuadPart;
    }

    // Runs a package needing `installSize` bytes to the location page, types `folder` and
    // presses Next; `refused` tells the expected outcome.
    void TryFolder(std::uint64_t installSize, const std::string& folder, bool refused, const char* exeName) {
        Package p;
        p.installSize = installSize;
        e2e::SetupRun run;
        ASSERT_TRUE(run.Build(Fixture(p, exeName)));
        ASSERT_TRUE(run.Start());
        e2e::WizardDriver wizard(run);
        ASSERT_TRUE(wizard.Appears());
        ASSERT_TRUE(wizard.Next(e2e::kAgreementPage));
        ASSERT_TRUE(wizard.Next(e2e::kLocationPage));
        ASSERT_TRUE(wizard.Type(kFolderEdit, folder));
        if (refused) EXPECT_TRUE(wizard.NextIsRefused(kNoSpace));
        else EXPECT_TRUE(wizard.Next(e2e::kProgramFolderPage));
        ASSERT_TRUE(wizard.Cancel());
        EXPECT_TRUE(run.EndsCleanly());
    }

    std::uint64_t free_ = 0;
};

TEST_F(SmallDrive, RefusedAtEqualityAndTakenOneByteShort) {
    TryFolder(free_, "S:\\app", true, "wizard_equal.exe");
    TryFolder(free_ - 1, "S:\\app", false, "wizard_one_short.exe");
}

TEST_F(SmallDrive, TypedFolderIsJudgedByItsOwnDrive) {
    // Far more than S: has, far less than C: has: the proposal on C: would pass.
    TryFolder(free_ + (64u << 20), "S:\\app", true, "wizard_other_drive.exe");
}

// --- uninstall mode --------------------------------------------------------------------------

// With this product's record present and the setup run from the recorded folder, the wizard is
// one page: the product and folder from the record, Finish reading "卸载", no Back, no Next.
TEST(UninstallWizard, InstalledProductShowsTheOneUninstallPage) {
    Package p;
    e2e::SetupRun run;
    ASSERT_TRUE(run.Build(Fixture(p, "wizard_uninstall.exe")));
    // The setup runs from its scratch folder: record that folder as the install folder.
    const std::string runFolder = run.Folder();
    testsupport::InstallRecordFile record(p.id, runFolder, "记录的名称");
    ASSERT_TRUE(record.Written());
    ASSERT_TRUE(run.Start());
    e2e::WizardDriver wizard(run);
    ASSERT_TRUE(wizard.Appears());
    EXPECT_EQ(e2e::kUninstallPage, wizard.PageCaption()) << e2e::ForLog(wizard.PageCaption());
    EXPECT_EQ("该程序将会把记录的名称从您的计算机上删除，确定要删除吗？点击“卸载”，执行删除，如果不想现在删除，请点击“取消”。",
              wizard.Text(kUninstallText));
    EXPECT_EQ(runFolder, wizard.Text(kUninstallFolder));
    EXPECT_TRUE(testsupport::PollUntil([&] { return wizard.ButtonText(e2e::kWizardFinishId) == "卸载"; }, 5000))
        << e2e::ForLog(wizard.ButtonText(e2e::kWizardFinishId));
    EXPECT_TRUE(wizard.Offers(e2e::kWizardFinishId));
    EXPECT_FALSE(wizard.Offers(e2e::kWizardBackId));
    EXPECT_FALSE(wizard.Offers(e2e::kWizardNextId));
    ASSERT_TRUE(wizard.Cancel());
    EXPECT_TRUE(run.EndsCleanly());
}

}  // namespace
