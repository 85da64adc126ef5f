// A package of several products: the chooser lists them, each way of choosing a row starts that
// product's own setup as a process of its own, and the chooser stays until "关闭". A product
// started from it installs and uninstalls completely although the chooser was closed first.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <set>
#include <string>
#include <vector>

#include "tests/e2e/machine_state.h"
#include "tests/e2e/setup_run.h"
#include "tests/e2e/uninstall_walk.h"
#include "tests/e2e/wizard_driver.h"
#include "tests/e2e/wizard_pages.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

namespace {

const char kChooserCaption[] = "velmora 安装包";
constexpr int kListId = 1016;
constexpr int kWelcomeText = 1009;

struct Product {
    std::string name;
    std::string id = testsupport::UniqueName("e2e_pack");
    std::string setup;  // its setup program, relative to the staging folder
};

e2e::PackageFixture ProductFixture(const Product& p) {
    e2e::PackageFixture fixture;
    fixture.exeName = "product.exe";
    fixture.description = "[Strings]\r\nProductName=" + p.name + "\r\nProductDescription=" + p.name +
                          "\r\nProductVersion=1.0\r\nProductID=" + p.id + "\r\nNeedReboot=0\r\n";
    fixture.productFiles = {{"app.exe", "MZ " + p.name}, {"docs/readme.txt", "read me"}};
    return fixture;
}

// Two real product setups, built once, and the pack file that lists them, with a third row
// whose program the package lacks.
class PackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        products_ = {{testsupport::UniqueName("Alpha"), "", "alpha\\setup.exe"},
                     {testsupport::UniqueName("贝塔"), "", "beta\\bin\\setup.exe"}};
        for (Product& p : products_) {
            p.id = testsupport::UniqueName("e2e_pack");
            e2e::SetupRun build;
            ASSERT_TRUE(build.Build(ProductFixture(p)));
            auto bytes = testsupport::ReadFileBytes(build.ExePath());
            ASSERT_TRUE(bytes);
            setups_.push_back(*bytes);
        }
    }
    static void TearDownTestSuite() {
        products_.clear();
        setups_.clear();
    }

    static std::string PackFile(bool withMissingRow) {
        std::string text = "[pack_info]\r\ncount=" + std::string(withMissingRow ? "3" : "2") + "\r\n";
        for (std::size_t i = 0; i < products_.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            text += "item" + n + "_name=" + products_[i].name + "\r\nitem" + n + "_application=" + products_[i].setup +
                    "\r\nitem" + n + "_version=" + n + ".0\r\nitem" + n + "_description=第" + n + "个产品\r\n";
        }
        if (withMissingRow) text += "item3_name=Gone\r\nitem3_application=gone\\setup.exe\r\n";
        return text;
    }

    static e2e::PackageFixture PackFixture(const std::string& packFile, bool checkPackFile = true) {
        e2e::PackageFixture fixture;
        fixture.exeName = "pack.exe";
        fixture.description = "[Strings]\r\nProductName=Pack\r\nProductID=" + testsupport::UniqueName("e2e_pack") + "\r\n";
        fixture.productFiles = {{"_ZAVO_PACK_FILE.ini", packFile}};
        for (std::size_t i = 0; i < products_.size(); ++i) {
            std::string path = products_[i].setup;
            for (char& c : path)
                if (c == '\\') c = '/';
            fixture.productFiles.emplace_back(path, setups_[i]);
        }
        fixture.checkPackFile = checkPackFile;
        return fixture;
    }

    // The wizard of `p`'s own setup, shown by a process other than the chooser's.
    static e2e::Dialog ProductWizard(DWORD chooserPid, const Product& p) {
        e2e::Dialog found;
        testsupport::PollUntil(
            [&] {
                for (const e2e::Dialog& d : e2e::FindDialogsOfOthers(chooserPid, e2e::AnyWizard())) {
                    e2e::Dialog page(d.CurrentPage());
                    if (page && page.ControlText(kWelcomeText).find(p.name) != std::string::npos) return found = d, true;
                }
                return false;
            },
            e2e::kWindowTimeoutMs);
        return found;
    }

    // Every wizard shown by processes other than the chooser's.
    static std::vector<e2e::Dialog> OtherWizards(DWORD chooserPid) {
        return e2e::FindDialogsOfOthers(chooserPid, e2e::AnyWizard());
    }

    // Starts `p` through `choose`, checks that its wizard came up in a process of its own, and
    // cancels that setup.
    static ::testing::AssertionResult StartsAndCancels(e2e::SetupRun& chooserRun, const Product& p,
                                                       const std::function<bool()>& choose) {
        if (!choose()) return ::testing::AssertionFailure() << "could not choose " << p.name;
        e2e::Dialog wizard = ProductWizard(chooserRun.Process().Id(), p);
        if (!wizard) return ::testing::AssertionFailure() << "no wizard of " << e2e::ForLog(p.name) << " came up";
        e2e::SetupRun product;
        if (auto r = product.Adopt(e2e::ProcessOf(wizard.Window())); !r) return r;
        e2e::WizardDriver driver(product);
        if (auto r = driver.Appears(); !r) return r;
        if (auto r = driver.Cancel(); !r) return r;
        DWORD code = 1;
        std::string report;
        if (!product.Process().WaitForExit(code, report)) return ::testing::AssertionFailure() << report;
        return ::testing::AssertionSuccess();
    }

    static std::vector<Product> products_;
    static std::vector<std::string> setups_;
};

std::vector<Product> PackTest::products_;
std::vector<std::string> PackTest::setups_;

e2e::Dialog WaitForChooser(e2e::SetupRun& run) {
    return run.Process().WaitForDialog([](const e2e::Dialog& d) { return d.Caption() == kChooserCaption; });
}

TEST_F(PackTest, ChooserListsTheProductsAndEveryWayOfChoosingStartsOne) {
    e2e::SetupRun run;
    ASSERT_TRUE(run.Build(PackFixture(PackFile(true), false)));
    ASSERT_TRUE(run.Start());
    e2e::Dialog chooser = WaitForChooser(run);
    ASSERT_TRUE(chooser) << e2e::DescribeWindows(run.Process().Id());

    e2e::RemoteListView list(chooser.Control(kListId));
    EXPECT_EQ("产品名称", list.ColumnHeading(0));
    EXPECT_EQ("版本", list.ColumnHeading(1));
    EXPECT_EQ("描述", list.ColumnHeading(2));
    ASSERT_EQ(3, list.ItemCount());
    EXPECT_EQ(products_[0].name, list.ItemText(0, 0));
    EXPECT_EQ("1.0", list.ItemText(0, 1));
    EXPECT_EQ("第1个产品", list.ItemText(0, 2));
    EXPECT_EQ(products_[1].name, list.ItemText(1, 0));
    EXPECT_EQ("Gone", list.ItemText(2, 0));
    EXPECT_EQ("", list.ItemText(2, 1));

    // Double-click, then "安装" on the same row: the same product, each time a new process.
    EXPECT_TRUE(StartsAndCancels(run, products_[0], [&] { return list.DoubleClickRow(0); }));
    EXPECT_TRUE(StartsAndCancels(run, products_[0], [&] { return list.ClickRow(0) && chooser.Click(IDOK); }));
    // Enter: the second product, and the chooser stays.
    EXPECT_TRUE(StartsAndCancels(run, products_[1], [&] {
        return list.ClickRow(1) && testsupport::PollUntil([&] { return list.SelectionMark() == 1; }, 5000) &&
               PostMessageA(chooser.Control(kListId), WM_KEYDOWN, VK_RETURN, 0);
    }));
    EXPECT_TRUE(chooser.IsOpen());

    // A row whose program the package lacks starts nothing and says nothing.
    ASSERT_TRUE(list.ClickRow(2));
    ASSERT_TRUE(testsupport::PollUntil([&] { return list.SelectionMark() == 2; }, 5000));
    ASSERT_TRUE(chooser.Click(IDOK));
    Sleep(1500);  // time for a wrong start to show itself
    EXPECT_TRUE(OtherWizards(run.Process().Id()).empty());
    EXPECT_TRUE(run.Process().Dialogs(e2e::AnyMessageBox()).empty());
    EXPECT_TRUE(chooser.IsOpen());

    ASSERT_TRUE(chooser.Click(IDCANCEL));
    EXPECT_TRUE(run.EndsCleanly());
}

// A product started from the chooser runs from the chooser's staging folder: closing the chooser
// first must neither break that setup nor leave the folder behind once the product is done.
TEST_F(PackTest, ProductInstallsAndUninstallsAfterTheChooserClosed) {
    const Product& p = products_[1];
    const std::string folder = e2e::SpecialFolder(CSIDL_PROGRAM_FILES) + "\\" + p.name;
    const std::set<std::string> before = e2e::MachineState();
    e2e::SetupRun run;
    ASSERT_TRUE(run.Build(PackFixture(PackFile(false))));
    ASSERT_TRUE(run.Start());
    e2e::Dialog chooser = WaitForChooser(run);
    ASSERT_TRUE(chooser);
    e2e::RemoteListView list(chooser.Control(kListId));
    ASSERT_TRUE(list.DoubleClickRow(1));
    e2e::Dialog wizardWindow = ProductWizard(run.Process().Id(), p);
    ASSERT_TRUE(wizardWindow);

    ASSERT_TRUE(chooser.Click(IDCANCEL));
    ASSERT_TRUE(e2e::WaitForClose(chooser));
    e2e::SetupRun product;
    ASSERT_TRUE(product.Adopt(e2e::ProcessOf(wizardWindow.Window())));
    e2e::WizardDriver wizard(product);
    ASSERT_TRUE(wizard.Appears());
    ASSERT_TRUE(wizard.Next(e2e::kAgreementPage));
    ASSERT_TRUE(wizard.Next(e2e::kLocationPage));
    ASSERT_TRUE(wizard.Next(e2e::kProgramFolderPage));
    ASSERT_TRUE(wizard.Next(e2e::kSummaryPage));
    ASSERT_TRUE(wizard.Next(e2e::kFinishPage));
    ASSERT_TRUE(testsupport::PollUntil([&] { return wizard.Offers(e2e::kWizardFinishId); }, 5000));
    ASSERT_TRUE(wizard.Finish());
    DWORD code = 1;
    std::string report;
    ASSERT_TRUE(product.Process().WaitForExit(code, report)) << report;
    EXPECT_EQ(0u, code);
    EXPECT_EQ("MZ " + p.name, testsupport::ReadFileBytes(folder + "\\app.exe"));
    EXPECT_EQ("read me", testsupport::ReadFileBytes(folder + "\\docs\\readme.txt"));
    EXPECT_TRUE(testsupport::IsFile(folder + "\\setup.exe"));  // the uninstaller
    // The chooser's process, waiting for the product, ends now and takes its staging folder.
    EXPECT_TRUE(run.EndsCleanly());

    ASSERT_TRUE(e2e::UninstallThroughThePage(folder + "\\setup.exe", folder));
    EXPECT_TRUE(testsupport::PollUntil([&] { return run.NewStagingFolders().empty(); }, 15000));
    EXPECT_EQ(before, e2e::MachineState());
}

TEST_F(PackTest, PackFileWithoutItemsRunsTheWizard) {
    e2e::SetupRun run;
    ASSERT_TRUE(run.Build(PackFixture("[pack_info]\r\ncount=0\r\nitem1_name=Alpha\r\n")));
    ASSERT_TRUE(run.Start());
    e2e::WizardDriver wizard(run);
    ASSERT_TRUE(wizard.Appears());
    EXPECT_EQ(e2e::kWelcomePage, wizard.PageCaption());
    EXPECT_TRUE(run.Process().Dialogs([](const e2e::Dialog& d) { return d.Caption() == kChooserCaption; }).empty());
    ASSERT_TRUE(wizard.Cancel());
    EXPECT_TRUE(run.EndsCleanly());
}

}  // namespace
