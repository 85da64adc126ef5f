// One setup run as the tests see it: a scratch folder, the setup executable packed into it, the
// running process, and the staging folders that existed before it started, so that the test can
// tell what the run left behind. Checks return AssertionResults that say what was on the screen.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/driver.h"
#include "tests/e2e/fixtures.h"
#include "tests/support/files.h"

namespace e2e {

// What a message box showed.
struct BoxSeen {
    std::string caption;
    std::string text;
    bool icon = false;
};

class SetupRun {
public:
    SetupRun() = default;
    ~SetupRun();
    SetupRun(const SetupRun&) = delete;
    SetupRun& operator=(const SetupRun&) = delete;

    ::testing::AssertionResult Build(const PackageFixture& fixture);
    // Runs a setup executable built elsewhere (shared by several tests) instead of building one.
    void Use(const std::string& exePath) { exePath_ = exePath; }
    // Takes the staging snapshot, then starts the built executable.
    ::testing::AssertionResult Start();
    // Takes over process `pid` started by someone else (a setup another setup started) instead.
    ::testing::AssertionResult Adopt(DWORD pid);

    SetupProcess& Process() { return process_; }
    const std::string& Folder() const { return scratch_.Path(); }
    const std::string& ExePath() const { return exePath_; }

    // Waits for the next message box, reads it into `seen` and presses OK.
    ::testing::AssertionResult AnswerMessageBox(BoxSeen& seen, DWORD timeoutMs = kWindowTimeoutMs);
    // Waits for a message box and checks its caption, text and whether it shows an icon; presses OK.
    ::testing::AssertionResult ExpectMessageBox(const std::string& caption, const std::string& text, bool icon);

    // The run gets past extraction without any message box: either the process ends by itself, or
    // the dialog that follows extraction (a wizard) appears, which is then cancelled.
    ::testing::AssertionResult GoesPastExtraction(DWORD timeoutMs = kExitTimeoutMs);

    // The process ends within the limit, with exit code 0, and leaves no staging folder.
    ::testing::AssertionResult EndsCleanly(DWORD timeoutMs = kExitTimeoutMs);

    // Staging folders that appeared since Start(), of this run or of any other copy the test
    // started after it.
    std::vector<std::string> NewStagingFolders() const;

private:
    testsupport::ScratchFolder scratch_{"e2e"};
    std::string exePath_;
    StagingSnapshot before_;
    bool started_ = false;
    // Last, so that it is destroyed (the process killed if still running) before the folder goes.
    SetupProcess process_;
};

}  // namespace e2e
