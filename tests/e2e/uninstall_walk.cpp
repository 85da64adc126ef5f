/*
 * Runs one uninstall from start to finish. It starts the setup copy and checks that the wizard
 * opens on the uninstall page. It presses Finish once that button reads 卸载, waits for the process
 * to exit, confirms the restart program's dialog, and then waits for the install folder and every
 * new staging folder to vanish. Each step returns at the first failure, so a later check runs only
 * after the earlier ones pass.
 */
#include "tests/e2e/uninstall_walk.h"

#include <windows.h>

#include "tests/e2e/setup_run.h"
#include "tests/e2e/wizard_driver.h"
#include "tests/e2e/wizard_pages.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

namespace e2e {

::testing::AssertionResult UninstallThroughThePage(const std::string& setupCopy, const std::string& installFolder) {
    SetupRun uninstall;
    uninstall.Use(setupCopy);
    if (auto r = uninstall.Start(); !r) return r;
    WizardDriver page(uninstall);
    if (auto r = page.Appears(); !r) return r;
    if (page.PageCaption() != kUninstallPage) return ::testing::AssertionFailure() << "page shown: " << ForLog(page.PageCaption());
    // Polled for up to 5 s rather than read once, so a button text set just after the page appears
    // still counts.
    if (!testsupport::PollUntil([&] { return page.ButtonText(kWizardFinishId) == "卸载"; }, 5000))
        return ::testing::AssertionFailure() << "the page never offered 卸载";
    if (auto r = page.Finish(); !r) return r;
    DWORD code = 1;
    std::string report;
    if (!uninstall.Process().WaitForExit(code, report)) return ::testing::AssertionFailure() << report;
    // The restart program removes the rest of the folder, then says so.
    HWND end = nullptr;
    // The predicate stores the handle it finds in `end`, so the OK posted below reaches that same
    // dialog; requiring the IDOK control means there is a button to answer.
    if (!testsupport::PollUntil(
            [&] { return (end = FindWindowA("#32770", "卸载完成")) && IsWindowVisible(end) && GetDlgItem(end, IDOK); },
            kWindowTimeoutMs))
        return ::testing::AssertionFailure() << "no closing dialog from the restart program";
    // Posted, not sent, so a busy restart program cannot block the test here.
    PostMessageA(end, WM_COMMAND, IDOK, 0);
    if (!testsupport::PollUntil([&] { return !testsupport::PathExists(installFolder); }, 15000))
        return ::testing::AssertionFailure() << "the install folder stayed: " << ForLog(installFolder);
    if (!testsupport::PollUntil([&] { return uninstall.NewStagingFolders().empty(); }, 15000))
        return ::testing::AssertionFailure() << "the uninstaller's staging folder stayed";
    return ::testing::AssertionSuccess();
}

}  // namespace e2e
