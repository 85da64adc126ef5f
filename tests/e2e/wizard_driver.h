// The setup wizard as a user meets it: which page is up, what it says, typing into its boxes,
// pressing Next and Back, and the boxes a refused Next shows. Works on a SetupRun's process from
// outside, through the driver.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/setup_run.h"

namespace e2e {

class WizardDriver {
public:
    explicit WizardDriver(SetupRun& run) : run_(run) {}

    // Waits for the wizard to appear after extraction.
    ::testing::AssertionResult Appears(DWORD timeoutMs = kWindowTimeoutMs);

    // The current page's caption (a wizard's caption is its page's).
    std::string PageCaption() const { return sheet_.Caption(); }
    Dialog Page() const { return Dialog(sheet_.CurrentPage()); }
    Dialog Sheet() const { return sheet_; }
    std::string Text(int id) const { return Page().ControlText(id); }
    bool Type(int id, const std::string& text) const { return Page().TypeText(id, text); }
    bool Click(int id) const { return Page().Click(id); }
    bool IsChecked(int id) const;
    bool IsEnabled(int id) const { return IsWindowEnabled(Page().Control(id)) != FALSE; }
    // A wizard button (kWizardBackId...) is there for the user: visible and enabled.
    bool Offers(int buttonId) const;
    std::string ButtonText(int buttonId) const { return sheet_.ControlText(buttonId); }

    // Presses Next (or Back) and waits until the page captioned `expected` is up.
    ::testing::AssertionResult Next(const std::string& expected);
    ::testing::AssertionResult Back(const std::string& expected);
    // Presses Next and expects it refused: a box captioned "Setup" saying `text`, answered, and
    // the same page still up.
    ::testing::AssertionResult NextIsRefused(const std::string& text);
    // Presses Cancel; the wizard closes.
    ::testing::AssertionResult Cancel();
    // Presses Finish; the wizard closes.
    ::testing::AssertionResult Finish();

private:
    ::testing::AssertionResult Press(int psbtn, const std::string& expected);
    // Waits until the wizard buttons have stopped changing after a page change.
    void Settle() const;

    SetupRun& run_;
    Dialog sheet_;
};

}  // namespace e2e
