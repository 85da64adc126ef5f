// demo_walk: walks a setup's wizard for the demo, the way a user would, slowly enough for
// screenshots: starts the setup, waits for each page, lets it stand for a while, presses Next,
// and Finish on the last page once it is enabled (on the uninstall page that is "卸载"); after an
// uninstall it answers the restart program's closing dialog. Not a test; scripts/demo runs it.
//
//   demo_walk <setup.exe> [milliseconds per page] [--restart-later | --chooser]
//
// With --restart-later it chooses "稍后启动" on the finish page before pressing Finish. With
// --chooser the setup is a package of several products: it selects the first row of the
// chooser, lets it stand, and closes the chooser with "关闭" without starting anything.
#include <windows.h>
#include <prsht.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/e2e/driver.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: demo_walk <setup.exe> [ms per page]\n");
        return 2;
    }
    const DWORD pause = argc > 2 ? static_cast<DWORD>(std::atoi(argv[2])) : 1500;
    const bool restartLater = argc > 3 && std::string(argv[3]) == "--restart-later";
    constexpr int kRestartLaterId = 1005;
    e2e::SetupProcess setup;
    std::string error;
    if (!setup.Start(argv[1], error)) {
        std::fprintf(stderr, "demo_walk: %s\n", error.c_str());
        return 1;
    }
    if (argc > 3 && std::string(argv[3]) == "--chooser") {
        e2e::Dialog chooser = setup.WaitForDialog([](const e2e::Dialog& d) { return d.Caption() == "velmora 安装包"; }, 60000);
        if (!chooser) {
            std::fprintf(stderr, "demo_walk: no chooser appeared\n");
            return 1;
        }
        Sleep(pause);
        e2e::RemoteListView(chooser.Control(1016)).ClickRow(0);
        Sleep(pause);
        chooser.Click(IDCANCEL);
        DWORD code = 0;
        std::string report;
        return setup.WaitForExit(code, report) ? 0 : 1;
    }
    e2e::Dialog wizard = setup.WaitForDialog(e2e::AnyWizard(), 60000);
    if (!wizard) {
        std::fprintf(stderr, "demo_walk: no wizard appeared\n");
        return 1;
    }
    for (int page = 1; page <= 10 && wizard.IsOpen(); ++page) {
        Sleep(pause);
        const HWND finish = wizard.Control(e2e::kWizardFinishId);
        const bool last = finish && IsWindowVisible(finish);
        if (last) {
            if (restartLater) {
                e2e::Dialog page(wizard.CurrentPage());
                page.Click(kRestartLaterId);
                testsupport::PollUntil([&] { return IsDlgButtonChecked(page.Window(), kRestartLaterId) == BST_CHECKED; }, 5000);
            }
            testsupport::PollUntil([&] { return IsWindowEnabled(finish) != FALSE; }, 5000);
            wizard.PressWizardButton(PSBTN_FINISH);
            break;
        }
        const std::string before = wizard.Caption();
        wizard.PressWizardButton(PSBTN_NEXT);
        // A refusal shows a box: let it stand too, then stop there.
        if (!testsupport::PollUntil([&] { return wizard.Caption() != before || !setup.Dialogs(e2e::AnyMessageBox()).empty(); },
                                    10000) ||
            !setup.Dialogs(e2e::AnyMessageBox()).empty()) {
            Sleep(pause);
            break;
        }
    }
    DWORD code = 0;
    std::string report;
    if (!setup.WaitForExit(code, report, 10000)) std::fprintf(stderr, "demo_walk: setup still running: %s\n", report.c_str());
    // After an uninstall the restart program shows how it ended: let it stand, then answer it.
    HWND end = nullptr;
    if (testsupport::PollUntil(
            [&] { return (end = FindWindowA("#32770", "卸载完成")) != nullptr && IsWindowVisible(end) && GetDlgItem(end, IDOK); },
            5000)) {
        Sleep(pause);
        e2e::Dialog(end).Click(IDOK);
    }
    return 0;
}
