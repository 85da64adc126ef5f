/*
 * Drives a SetupRun's wizard from outside its process. Appears finds the property sheet and waits
 * for its first page; every later call goes through `sheet_`, so Appears must succeed first.
 * Press, behind Next and Back, presses a button and polls until a message box shows up, which
 * counts as failure, or the expected page is up. NextIsRefused expects the box and the same page
 * instead. Settle runs after each page change, so button checks see the page's final state.
 */
#include "tests/e2e/wizard_driver.h"

#include <prsht.h>

namespace e2e {

::testing::AssertionResult WizardDriver::Appears(DWORD timeoutMs) {
    sheet_ = run_.Process().WaitForDialog(AnyWizard(), timeoutMs);
    if (!sheet_) return ::testing::AssertionFailure() << "no wizard; on screen:\n" << DescribeWindows(run_.Process().Id());
    // The first page is up once the sheet names it.
    if (!testsupport::PollUntil([&] { return Page().Window() != nullptr && !PageCaption().empty(); }, timeoutMs))
        return ::testing::AssertionFailure() << "the wizard shows no page";
    Settle();
    return ::testing::AssertionSuccess();
}

// A hung page or a missing control makes the send fail, and that reads as unchecked.
bool WizardDriver::IsChecked(int id) const {
    DWORD_PTR state = 0;
    return SendMessageTimeoutA(Page().Control(id), BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 2000, &state) &&
           state == BST_CHECKED;
}

// A null handle, for a button the sheet lacks, counts as not offered.
bool WizardDriver::Offers(int buttonId) const {
    const HWND button = sheet_.Control(buttonId);
    return button && IsWindowVisible(button) && IsWindowEnabled(button);
}

::testing::AssertionResult WizardDriver::Press(int psbtn, const std::string& expected) {
    // Kept only to name the page in a failure message.
    const std::string before = PageCaption();
    if (!sheet_.PressWizardButton(psbtn)) return ::testing::AssertionFailure() << "the wizard is gone";
    std::string box;
    const bool arrived = testsupport::PollUntil(
        [&] {
            // Boxes are checked before the caption, so a refusal ends the wait at once instead of
            // after the full timeout.
            const auto boxes = run_.Process().Dialogs(AnyMessageBox());
            if (!boxes.empty()) {
                box = boxes.front().MessageText();
                return true;
            }
            // The caption alone is not enough; the new page window must exist too before controls
            // are read.
            return PageCaption() == expected && Page().Window() != nullptr;
        },
        kWindowTimeoutMs);
    if (!box.empty())
        return ::testing::AssertionFailure() << "a box said \"" << ForLog(box) << "\" on \"" << ForLog(before) << "\"";
    if (!arrived)
        return ::testing::AssertionFailure() << "expected page \"" << ForLog(expected) << "\", still on \""
                                             << ForLog(PageCaption()) << "\"";
    Settle();
    return ::testing::AssertionSuccess();
}

void WizardDriver::Settle() const {
    // A page sets the wizard buttons with a posted message, so they may change just after the page
    // is up: wait until they have kept still for a moment.
    auto state = [&] {
        int bits = 0;
        // Each button adds one base-4 digit of 0 or 1: Back hidden, Next offered and Finish hidden
        // gives 0*16 + 1*4 + 0 = 4.
        for (int id : {kWizardBackId, kWizardNextId, kWizardFinishId}) bits = bits * 4 + (Offers(id) ? 1 : 0);
        return bits;
    };
    int last = state();
    ULONGLONG stableSince = GetTickCount64();
    testsupport::PollUntil(
        [&] {
            const int now = state();
            if (now != last) {
                last = now;
                stableSince = GetTickCount64();
            }
            // Done after 150 ms without change; the 2 s limit bounds the wait, and its result is
            // ignored, so buttons that keep changing just let the caller go on.
            return GetTickCount64() - stableSince >= 150;
        },
        2000);
}

::testing::AssertionResult WizardDriver::Next(const std::string& expected) { return Press(PSBTN_NEXT, expected); }

::testing::AssertionResult WizardDriver::Back(const std::string& expected) { return Press(PSBTN_BACK, expected); }

::testing::AssertionResult WizardDriver::NextIsRefused(const std::string& text) {
    const std::string page = PageCaption();
    if (!sheet_.PressWizardButton(PSBTN_NEXT)) return ::testing::AssertionFailure() << "the wizard is gone";
    auto answered = run_.ExpectMessageBox("Setup", text, true);
    if (!answered) return answered;
    // Compared only after the box has been answered, when a page change would already have
    // happened.
    if (PageCaption() != page)
        return ::testing::AssertionFailure() << "left \"" << ForLog(page) << "\" for \"" << ForLog(PageCaption()) << "\"";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult WizardDriver::Cancel() {
    if (!sheet_.PressWizardButton(PSBTN_CANCEL)) return ::testing::AssertionFailure() << "the wizard is gone";
    if (!WaitForClose(sheet_)) return ::testing::AssertionFailure() << "the wizard did not close on Cancel";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult WizardDriver::Finish() {
    if (!sheet_.PressWizardButton(PSBTN_FINISH)) return ::testing::AssertionFailure() << "the wizard is gone";
    if (!WaitForClose(sheet_)) return ::testing::AssertionFailure() << "the wizard did not close on Finish";
    return ::testing::AssertionSuccess();
}

}  // namespace e2e
