/*
 * Runs the checks of one setup run: packing the fixture into the scratch folder, starting or
 * adopting the process, answering its message boxes and judging how it ends. Start and Adopt both
 * take a staging snapshot before the process runs, so NewStagingFolders names only folders that
 * appeared since. The destructor kills the process and, once a snapshot exists, removes those
 * folders. Every check returns an AssertionResult that describes what was on screen when it
 * failed.
 */
#include "tests/e2e/setup_run.h"

#include <prsht.h>

namespace e2e {

SetupRun::~SetupRun() {
    // A run that had to be killed cannot remove its staging folder, nor can any other copy the
    // test started; remove what appeared since Start() so that one failing test does not fail
    // the staging check of the next. (Tests run one at a time: what appeared is this test's.)
    process_.Kill();
    // Without Start or Adopt there is no snapshot of this run to compare with, so nothing is
    // removed.
    if (started_)
        for (const auto& name : NewStagingFolders()) testsupport::RemoveTree(testsupport::TempFolder() + name);
}

::testing::AssertionResult SetupRun::Build(const PackageFixture& fixture) {
    if (scratch_.Path().empty()) return ::testing::AssertionFailure() << "no scratch folder";
    std::string error;
    if (!BuildSetup(fixture, scratch_.Path(), exePath_, error)) return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SetupRun::Start() {
    // The snapshot comes first so that a folder the process makes at once counts as new; started_
    // is set even if starting fails, so the destructor still cleans up.
    before_ = StagingSnapshot::Take();
    started_ = true;
    std::string error;
    if (!process_.Start(exePath_, error)) return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SetupRun::Adopt(DWORD pid) {
    before_ = StagingSnapshot::Take();
    started_ = true;
    std::string error;
    if (!process_.Adopt(pid, error)) return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SetupRun::AnswerMessageBox(BoxSeen& seen, DWORD timeoutMs) {
    Dialog box = process_.WaitForDialog(AnyMessageBox(), timeoutMs);
    if (!box) {
        return ::testing::AssertionFailure()
               << (process_.IsRunning() ? "no message box appeared; on screen:\n" + DescribeWindows(process_.Id())
                                        : std::string("the process ended without a message box"));
    }
    seen.caption = box.Caption();
    seen.text = box.MessageText();
    seen.icon = box.HasIcon();
    // WaitForClose runs only after a successful click; a box that stays open fails the check under
    // its own caption.
    if (!box.Click(IDOK) || !WaitForClose(box))
        return ::testing::AssertionFailure() << "the box \"" << ForLog(seen.caption) << "\" did not close on OK";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SetupRun::ExpectMessageBox(const std::string& caption, const std::string& text, bool icon) {
    BoxSeen seen;
    auto answered = AnswerMessageBox(seen);
    if (!answered) return answered;
    if (seen.caption != caption || seen.text != text || seen.icon != icon) {
        return ::testing::AssertionFailure()
               << "expected box \"" << ForLog(caption) << "\": \"" << ForLog(text) << "\"" << (icon ? " with" : " without")
               << " an icon; saw \"" << ForLog(seen.caption) << "\": \"" << ForLog(seen.text) << "\""
               << (seen.icon ? " with" : " without") << " an icon";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SetupRun::GoesPastExtraction(DWORD timeoutMs) {
    Dialog next;
    std::string boxReport;
    // The poll ends at the first of three things: a message box (described, then answered with OK
    // so the process can go on), a wizard, or the process ending. Boxes are checked first, so a
    // box shown beside a wizard still fails.
    testsupport::PollUntil(
        [&] {
            const auto boxes = process_.Dialogs(AnyMessageBox());
            if (!boxes.empty()) {
                boxReport = DescribeWindows(process_.Id());
                boxes.front().Click(IDOK);
                return true;
            }
            const auto wizards = process_.Dialogs(AnyWizard());
            if (!wizards.empty()) {
                next = wizards.front();
                return true;
            }
            return !process_.IsRunning();
        },
        timeoutMs);
    if (!boxReport.empty()) return ::testing::AssertionFailure() << "a message box appeared:\n" << boxReport;
    // The wizard that follows extraction is cancelled here, and the process is left to end by
    // itself.
    if (next) {
        next.PressWizardButton(PSBTN_CANCEL);
        return ::testing::AssertionSuccess();
    }
    // PollUntil's result is not used; a timeout shows up here as a process that still runs without
    // a wizard.
    if (process_.IsRunning())
        return ::testing::AssertionFailure() << "still running, showing:\n" << DescribeWindows(process_.Id());
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SetupRun::EndsCleanly(DWORD timeoutMs) {
    DWORD exitCode = 0;
    std::string report;
    if (!process_.WaitForExit(exitCode, report, timeoutMs)) return ::testing::AssertionFailure() << report;
    if (exitCode != 0) return ::testing::AssertionFailure() << "exit code " << exitCode;
    // Folders left behind are removed as well as reported, so that they do not fail the staging
    // check of the next test.
    const auto left = NewStagingFolders();
    if (!left.empty()) {
        auto failure = ::testing::AssertionFailure() << "staging folder left behind:";
        for (const auto& name : left) {
            failure << " " << name;
            testsupport::RemoveTree(testsupport::TempFolder() + name);
        }
        return failure;
    }
    return ::testing::AssertionSuccess();
}

std::vector<std::string> SetupRun::NewStagingFolders() const {
    return StagingSnapshot::Take().AddedSince(before_);
}

}  // namespace e2e
