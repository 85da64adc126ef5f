// Start-up of packed setups, from the user's side: what they see after extraction when another
// product is in the way, when this product is installed elsewhere, when the package lacks its
// unpacking module, and when they cancel extraction. Every run must end with exit code 0 and
// leave no staging folder behind.
#include <gtest/gtest.h>
#include <windows.h>
#include <prsht.h>

#include <string>
#include <utility>
#include <vector>

#include "format/archive_format.h"
#include "tests/e2e/hold.h"
#include "tests/e2e/setup_run.h"
#include "tests/support/files.h"
#include "tests/support/prefix_state.h"
#include "tests/support/wait.h"

namespace {

const char kConflictCaption[] = "velmora安装";
const char kNotify[] = "检测到已安装的冲突产品，请先卸载后再安装本软件。";
const char kWrongFolderCaption[] = "程序卸载";
const char kWrongFolderText[] = "注意，请到安装目录下执行该卸载程序，或在开始菜单项中点击卸载！";
const char kEnemiesFile[] = "_ZAVO_ENEMIES_FILE.ini";

// Product ids no other run uses: an aborted earlier run's records cannot match them.
std::string UniqueId(const std::string& what) { return testsupport::UniqueName("e2e_" + what); }

std::string DescriptionWithId(const std::string& productId) {
    return "[Strings]\r\nProductName=e2e\r\nProductDescription=e2e\r\nProductVersion=1.0\r\nProductID=" + productId +
           "\r\n";
}

// --- conflicting products -------------------------------------------------------------------

// The warning is the package's own text, shown as it stands; a package that names no text gets
// an empty box.
TEST(Conflict, InstalledConflictingProductShowsThePackagesWarningAndEnds) {
    const std::string enemy = UniqueId("enemy");
    testsupport::InstallRecordFile record(enemy);
    ASSERT_TRUE(record.Written());

    struct Case {
        std::string conflicts;
        std::string shown;
    } cases[] = {
        {e2e::EnemiesIni("e2e_not_installed," + enemy, kNotify), kNotify},
        {"[enemy_info]\r\nids=" + enemy + "\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(e2e::ForLog(c.shown));
        e2e::SetupRun run;
        e2e::PackageFixture fixture;
        fixture.exeName = "conflict.exe";
        fixture.plainFiles = {{kEnemiesFile, c.conflicts}};
        ASSERT_TRUE(run.Build(fixture));
        ASSERT_TRUE(run.Start());
        EXPECT_TRUE(run.ExpectMessageBox(kConflictCaption, c.shown, true));
        EXPECT_TRUE(run.EndsCleanly());
    }
}

// The conflicts file can also come out of the package's archive: then the warning shows only if
// the unpacking module really wrote the archive's files into the staging folder.
TEST(Conflict, ConflictsFileUnpackedFromTheArchiveIsRead) {
    const std::string enemy = UniqueId("enemy");
    testsupport::InstallRecordFile record(enemy);
    ASSERT_TRUE(record.Written());

    e2e::SetupRun run;
    e2e::PackageFixture fixture;
    fixture.exeName = "conflict_archive.exe";
    fixture.productFiles = {{kEnemiesFile, e2e::EnemiesIni(enemy, kNotify)},
                         {"bin/product.dat", std::string(300000, 'x') + "end"},
                         {"readme.txt", "read me"}};
    ASSERT_TRUE(run.Build(fixture));
    ASSERT_TRUE(run.Start());
    EXPECT_TRUE(run.ExpectMessageBox(kConflictCaption, kNotify, true));
    EXPECT_TRUE(run.EndsCleanly());
}

struct NoConflictCase {
    const char* name;
    std::string (*ids)(const std::string& enemy);
};

void PrintTo(const NoConflictCase& c, std::ostream* out) { *out << c.name; }

class NoConflict : public ::testing::TestWithParam<NoConflictCase> {};

// The conflicting product's record is absent; the record folder exists (the worker creates it in
// any case), so an empty identifier would name the folder itself and must not count.
TEST_P(NoConflict, GoesOnWithoutWarning) {
    const std::string enemy = UniqueId("absent");
    CreateDirectoryA((testsupport::SystemFolder() + "\\ZAVOUPCom").c_str(), nullptr);

    e2e::SetupRun run;
    e2e::PackageFixture fixture;
    fixture.exeName = std::string("noconflict_") + GetParam().name + ".exe";
    fixture.plainFiles = {{kEnemiesFile, e2e::EnemiesIni(GetParam().ids(enemy), kNotify)}};
    ASSERT_TRUE(run.Build(fixture));
    ASSERT_TRUE(run.Start());
    EXPECT_TRUE(run.GoesPastExtraction());
    EXPECT_TRUE(run.EndsCleanly());
}

INSTANTIATE_TEST_SUITE_P(
    Ids, NoConflict,
    ::testing::Values(NoConflictCase{"NotInstalled", [](const std::string& e) { return e; }},
                      NoConflictCase{"EmptyPieces", [](const std::string& e) { return ",," + e + ","; }}),
    [](const ::testing::TestParamInfo<NoConflictCase>& info) { return std::string(info.param.name); });

// --- this product already installed ---------------------------------------------------------

TEST(InstalledProduct, StartedFromElsewhereShowsTheUninstallHintAndEnds) {
    const std::string id = UniqueId("installed");
    testsupport::InstallRecordFile record(id, "C:\\Program Files\\e2e_installed_elsewhere\\", "e2e");
    ASSERT_TRUE(record.Written());

    e2e::SetupRun run;
    e2e::PackageFixture fixture;
    fixture.exeName = "installed_elsewhere.exe";
    fixture.description = DescriptionWithId(id);
    ASSERT_TRUE(run.Build(fixture));
    ASSERT_TRUE(run.Start());
    EXPECT_TRUE(run.ExpectMessageBox(kWrongFolderCaption, kWrongFolderText, true));
    EXPECT_TRUE(run.EndsCleanly());
}

// Started from the recorded install folder (or with none recorded) it is the uninstaller: no hint.
TEST(InstalledProduct, StartedFromTheInstallFolderGoesOn) {
    const std::string id = UniqueId("installed_here");
    for (bool emptyFolder : {false, true}) {
        SCOPED_TRACE(emptyFolder ? "no folder recorded" : "the setup's own folder recorded");
        e2e::SetupRun run;
        e2e::PackageFixture fixture;
        fixture.exeName = "installed_here.exe";
        fixture.description = DescriptionWithId(id);
        ASSERT_TRUE(run.Build(fixture));
        testsupport::InstallRecordFile record(id, emptyFolder ? "" : run.Folder(), "e2e");
        ASSERT_TRUE(record.Written());
        ASSERT_TRUE(run.Start());
        EXPECT_TRUE(run.GoesPastExtraction());
        EXPECT_TRUE(run.EndsCleanly());
    }
}

// --- the unpacking module -------------------------------------------------------------------

// The runtime libraries the unpacking module may need travel as plain records and are copied
// beside the setup executable while the module is loaded.
const char* const kRuntimeLibraries[] = {"MFC71.dll", "msvcp71.dll", "msvcr71.dll"};

std::vector<std::pair<std::string, std::string>> RuntimeLibraryRecords() {
    std::vector<std::pair<std::string, std::string>> records;
    for (const char* name : kRuntimeLibraries) records.emplace_back(name, std::string("packaged ") + name);
    return records;
}

TEST(UnpackingModule, MissingModuleShowsTheLoadFailureAndEnds) {
    e2e::SetupRun run;
    e2e::PackageFixture fixture;
    fixture.exeName = "no_module.exe";
    fixture.withUnpacker = false;
    fixture.plainFiles = RuntimeLibraryRecords();
    ASSERT_TRUE(run.Build(fixture));
    ASSERT_TRUE(run.Start());

    e2e::BoxSeen box;
    ASSERT_TRUE(run.AnswerMessageBox(box));
    EXPECT_EQ("Setup", box.caption) << e2e::ForLog(box.caption);
    const std::string prefix = "加载解压DLL失败，错误号：";
    ASSERT_EQ(0u, box.text.rfind(prefix, 0)) << e2e::ForLog(box.text);
    const std::string number = box.text.substr(prefix.size());
    EXPECT_FALSE(number.empty());
    EXPECT_EQ(std::string::npos, number.find_first_not_of("0123456789")) << e2e::ForLog(box.text);
    EXPECT_TRUE(box.icon);
    EXPECT_TRUE(run.EndsCleanly());
    // Whatever was copied for the module that never loaded is gone again.
    for (const char* name : kRuntimeLibraries) EXPECT_FALSE(testsupport::PathExists(run.Folder() + name)) << name;
}

// A library that already stood beside the setup is someone else's: it is neither replaced while
// the module runs nor deleted afterwards; the missing ones are there only while it runs.
TEST(UnpackingModule, RuntimeLibrariesBesideTheSetupAreOnlyAddedWhereMissing) {
    e2e::ExtractionHold hold;
    ASSERT_TRUE(hold.Ready());
    e2e::SetupRun run;
    e2e::PackageFixture fixture = hold.Package();
    fixture.exeName = "runtime_libraries.exe";
    fixture.plainFiles = RuntimeLibraryRecords();
    ASSERT_TRUE(run.Build(fixture));
    const std::string owned = run.Folder() + "msvcp71.dll";
    ASSERT_TRUE(testsupport::WriteFileBytes(owned, "already here"));

    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(hold.WaitUntilHeld(run.Process())) << e2e::DescribeWindows(run.Process().Id());
    for (const char* copied : {"MFC71.dll", "msvcr71.dll"})
        EXPECT_EQ(std::string("packaged ") + copied, testsupport::ReadFileBytes(run.Folder() + copied)) << copied;
    EXPECT_EQ("already here", testsupport::ReadFileBytes(owned));

    hold.Release();
    EXPECT_TRUE(run.GoesPastExtraction());
    EXPECT_TRUE(run.EndsCleanly());
    EXPECT_FALSE(testsupport::PathExists(run.Folder() + "MFC71.dll"));
    EXPECT_FALSE(testsupport::PathExists(run.Folder() + "msvcr71.dll"));
    EXPECT_EQ("already here", testsupport::ReadFileBytes(owned));
}

TEST(UnpackingModule, PackageWithAnArchiveExtractsAndGoesOn) {
    e2e::SetupRun run;
    e2e::PackageFixture fixture;
    fixture.exeName = "extracts.exe";
    fixture.description = DescriptionWithId(UniqueId("extracts"));
    fixture.productFiles = {{"app.exe", std::string(200000, 'a')}, {"docs/readme.txt", "read me"}};
    ASSERT_TRUE(run.Build(fixture));
    ASSERT_TRUE(run.Start());
    EXPECT_TRUE(run.GoesPastExtraction());
    EXPECT_TRUE(run.EndsCleanly());
}

// A byte changed in transit inside the product's archive: the module says the setup file is
// damaged, once, and the run ends without going on.
TEST(UnpackingModule, DamagedArchiveSaysSoAndEnds) {
    e2e::SetupRun run;
    e2e::PackageFixture fixture;
    fixture.exeName = "damaged.exe";
    // Without the package's check block, so that the damage reaches the module, which says so.
    fixture.checkBlock = false;
    std::string product(300000, '\0');
    for (std::size_t i = 0; i < product.size(); ++i) product[i] = static_cast<char>((i * 2654435761u) >> 13);
    fixture.productFiles = {{"app.dat", product}};
    ASSERT_TRUE(run.Build(fixture));

    auto bytes = testsupport::ReadFileBytes(run.ExePath());
    ASSERT_TRUE(bytes);
    // The archive's own start, behind its record's name (the module before it holds the magic too).
    const std::size_t archiveAt =
        bytes->find(std::string(archive::kMagic, sizeof archive::kMagic), bytes->find("PACKAGE_ZIP"));
    ASSERT_NE(std::string::npos, archiveAt);
    archive::Header header;
    ASSERT_TRUE(archive::ParseHeader(reinterpret_cast<const unsigned char*>(bytes->data()) + archiveAt, header));
    // The blocks come right after the header.
    ASSERT_GT(header.tableOffset, archive::kHeaderSize + 1000);
    (*bytes)[archiveAt + archive::kHeaderSize + 1000] ^= 0x20;
    ASSERT_TRUE(testsupport::WriteFileBytes(run.ExePath(), *bytes));

    ASSERT_TRUE(run.Start());
    EXPECT_TRUE(run.ExpectMessageBox("Setup", "安装程序已损坏或下载不完整，请重新下载。", true));
    EXPECT_TRUE(run.EndsCleanly());
}

// --- the extraction dialog while extraction runs --------------------------------------------

// A package held in extraction that would show the conflict warning once extraction finished:
// the warning tells a run that went on from one that was stopped.
e2e::PackageFixture HeldPackageWithConflict(const e2e::ExtractionHold& hold, const std::string& enemy,
                                         const std::string& exeName) {
    e2e::PackageFixture fixture = hold.Package();
    fixture.exeName = exeName;
    fixture.plainFiles = {{kEnemiesFile, e2e::EnemiesIni(enemy, kNotify)}};
    return fixture;
}

struct CancelCase {
    const char* name;
    bool workerFinishesAfterCancel;  // else it stays stuck in the module until the program stops it
};

void PrintTo(const CancelCase& c, std::ostream* out) { *out << c.name; }

class ExtractionCancel : public ::testing::TestWithParam<CancelCase> {};

TEST_P(ExtractionCancel, EndsTheProgramAndRemovesTheStagingFolder) {
    const std::string enemy = UniqueId("enemy");
    testsupport::InstallRecordFile record(enemy);
    ASSERT_TRUE(record.Written());
    e2e::ExtractionHold hold;
    ASSERT_TRUE(hold.Ready());
    e2e::SetupRun run;
    ASSERT_TRUE(run.Build(HeldPackageWithConflict(hold, enemy, std::string("cancel_") + GetParam().name + ".exe")));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(hold.WaitUntilHeld(run.Process())) << e2e::DescribeWindows(run.Process().Id());

    const auto staging = run.NewStagingFolders();
    ASSERT_EQ(1u, staging.size());
    e2e::Dialog dialog = run.Process().WaitForDialog(e2e::DialogWithControl(e2e::kExtractCancelId));
    ASSERT_TRUE(dialog) << e2e::DescribeWindows(run.Process().Id());
    EXPECT_EQ("文件正在解压...", dialog.Caption()) << e2e::ForLog(dialog.Caption());
    EXPECT_EQ("取消", dialog.ControlText(e2e::kExtractCancelId)) << e2e::ForLog(dialog.ControlText(e2e::kExtractCancelId));

    ASSERT_TRUE(dialog.Click(e2e::kExtractCancelId));
    if (GetParam().workerFinishesAfterCancel) hold.Release();
    // No conflict warning: the run ends right after the dialog. A box left open fails here.
    EXPECT_TRUE(run.EndsCleanly());
}

INSTANTIATE_TEST_SUITE_P(Worker, ExtractionCancel,
                         ::testing::Values(CancelCase{"FinishesAfterCancel", true}, CancelCase{"StaysStuck", false}),
                         [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

// A second copy started while the first still extracts: each has its own staging folder, and the
// one that ends removes only its own.
TEST(SecondCopy, EachRunRemovesOnlyItsOwnStagingFolder) {
    e2e::ExtractionHold hold;
    ASSERT_TRUE(hold.Ready());
    e2e::SetupRun run;
    e2e::PackageFixture fixture = hold.Package();
    fixture.exeName = "started_twice.exe";
    ASSERT_TRUE(run.Build(fixture));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(hold.WaitUntilHeld(run.Process())) << e2e::DescribeWindows(run.Process().Id());
    const auto first = run.NewStagingFolders();
    ASSERT_EQ(1u, first.size());

    // The same executable again. The hold stays on, so it too stops inside the module.
    e2e::SetupProcess second;
    std::string error;
    ASSERT_TRUE(second.Start(run.ExePath(), error)) << error;
    ASSERT_TRUE(second.WaitForDialog(e2e::DialogWithControl(e2e::kExtractCancelId)))
        << e2e::DescribeWindows(second.Id());
    ASSERT_TRUE(
        testsupport::PollUntil([&] { return run.NewStagingFolders().size() == 2; }, e2e::kWindowTimeoutMs));
    auto both = run.NewStagingFolders();
    const std::string secondFolder = both[0] == first[0] ? both[1] : both[0];

    // The first copy is cancelled and ends; the second one's folder stays.
    e2e::Dialog dialog = run.Process().WaitForDialog(e2e::DialogWithControl(e2e::kExtractCancelId));
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog.Click(e2e::kExtractCancelId));
    DWORD exitCode = 1;
    std::string report;
    ASSERT_TRUE(run.Process().WaitForExit(exitCode, report)) << report;
    EXPECT_EQ(0u, exitCode);
    EXPECT_EQ(std::vector<std::string>{secondFolder}, run.NewStagingFolders());

    // The second one goes on to the wizard, is cancelled there and cleans up after itself.
    hold.Release();
    e2e::Dialog wizard = second.WaitForDialog(e2e::AnyWizard());
    ASSERT_TRUE(wizard) << e2e::DescribeWindows(second.Id());
    ASSERT_TRUE(wizard.PressWizardButton(PSBTN_CANCEL));
    ASSERT_TRUE(second.WaitForExit(exitCode, report)) << report;
    EXPECT_EQ(0u, exitCode);
    EXPECT_TRUE(run.NewStagingFolders().empty());
}

// Enter reaches the dialog's OK handling; while the worker still writes the package values,
// that must not close the dialog (start-up would read them half-written).
TEST(ExtractionDialog, EnterWhileExtractingDoesNotCloseIt) {
    const std::string enemy = UniqueId("enemy");
    testsupport::InstallRecordFile record(enemy);
    ASSERT_TRUE(record.Written());
    e2e::ExtractionHold hold;
    ASSERT_TRUE(hold.Ready());
    e2e::SetupRun run;
    ASSERT_TRUE(run.Build(HeldPackageWithConflict(hold, enemy, "enter_while_extracting.exe")));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(hold.WaitUntilHeld(run.Process())) << e2e::DescribeWindows(run.Process().Id());
    e2e::Dialog dialog = run.Process().WaitForDialog(e2e::DialogWithControl(e2e::kExtractCancelId));
    ASSERT_TRUE(dialog) << e2e::DescribeWindows(run.Process().Id());

    // What the dialog manager makes of the Enter key. Sent, not posted, so that it has been
    // handled when the next line looks; the timeout keeps a blocking handler from hanging us.
    DWORD_PTR result = 0;
    SendMessageTimeoutA(dialog.Window(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0, SMTO_ABORTIFHUNG, 2000, &result);
    EXPECT_TRUE(dialog.IsOpen() && IsWindowVisible(dialog.Window()));
    EXPECT_TRUE(run.Process().Dialogs(e2e::AnyMessageBox()).empty()) << e2e::DescribeWindows(run.Process().Id());

    // Let go: extraction finishes and the run carries on to the conflict check.
    hold.Release();
    EXPECT_TRUE(run.ExpectMessageBox(kConflictCaption, kNotify, true));
    EXPECT_TRUE(run.EndsCleanly());
}

}  // namespace
