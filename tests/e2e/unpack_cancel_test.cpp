// Cancel while the unpacking module runs, from the user's side. With our module the dialog goes
// at once, whenever Cancel comes: while the records are written, early in unpacking and late in
// it. With a module that decodes on threads of its own and cannot be stopped, the setup stops it
// by force after its wait. Either way: no crash, exit code 0, no staging folder left, no box.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

#include "tests/e2e/hold.h"
#include "tests/e2e/setup_run.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

namespace {

// Far below the setup's 5 s wait before a forced stop: a Cancel that took this long was not
// answered by the module.
constexpr DWORD kAnsweredCancelLimitMs = 3000;

// The progress bar of the extraction dialog, read from outside: position and upper limit.
struct Bar {
    int pos = -1;
    int upper = -1;
};

Bar ReadBar(const e2e::Dialog& dialog) {
    Bar bar;
    const HWND control = dialog.Control(e2e::kExtractProgressId);
    DWORD_PTR value = 0;
    if (control && SendMessageTimeoutA(control, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 1000, &value)) bar.pos = static_cast<int>(value);
    if (control && SendMessageTimeoutA(control, PBM_GETRANGE, FALSE, 0, SMTO_ABORTIFHUNG, 1000, &value))
        bar.upper = static_cast<int>(value);
    return bar;
}

// The bar while the module reports: a range of a thousand parts (plus two steps for after it).
bool UnpackingBetween(const Bar& bar, int lowPermille, int highPermille) {
    return bar.upper > 100 && bar.pos * 1000 >= lowPermille * bar.upper && bar.pos * 1000 <= highPermille * bar.upper;
}

enum class Moment { kRecordWrites, kEarlyInUnpacking, kLateInUnpacking };

constexpr int kRecords = 1500;
constexpr int kProductFiles = 16;
constexpr std::uint64_t kProductFileSize = 40ull << 20;

std::string RecordName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "r%04d.txt", i);
    return name;
}

// True once `moment` has come in the run whose staging folder is `staging`.
bool HasCome(Moment moment, const e2e::Dialog& dialog, const std::string& staging, Bar& seen) {
    switch (moment) {
    case Moment::kRecordWrites:
        // Some records are written, the last of them is not yet.
        return testsupport::PathExists(staging + RecordName(50)) && !testsupport::PathExists(staging + RecordName(kRecords - 1));
    case Moment::kEarlyInUnpacking:
        seen = ReadBar(dialog);
        return UnpackingBetween(seen, 1, 300);
    case Moment::kLateInUnpacking:
        seen = ReadBar(dialog);
        return UnpackingBetween(seen, 700, 990);
    }
    return false;
}

// One package for every moment (it takes a while to make): many small plain records, whose
// writing takes a while, and a product of highly repetitive files that packs into a couple of
// megabytes but unpacks to hundreds, for several seconds.
TEST(CancelWithTheRealModule, DialogGoesAtOnceAndNothingStays) {
    testsupport::ScratchFolder folder("e2e_cancel");
    e2e::PackageFixture fixture;
    fixture.exeName = "cancel_unpacking.exe";
    for (int i = 0; i < kRecords; ++i) fixture.plainFiles.emplace_back(RecordName(i), "record " + std::to_string(i));
    for (int i = 0; i < kProductFiles; ++i) fixture.generatedFiles.emplace_back("data" + std::to_string(i) + ".bin", kProductFileSize);
    // Deflate packs such data many times faster than LZMA; the stop does not depend on the method.
    fixture.deflate = true;
    fixture.blockSize = kProductFileSize;
    std::string exePath, error;
    ASSERT_TRUE(e2e::BuildSetup(fixture, folder.Path(), exePath, error)) << error;

    const struct {
        const char* name;
        Moment moment;
    } moments[] = {
        {"while the records are written", Moment::kRecordWrites},
        {"early in unpacking", Moment::kEarlyInUnpacking},
        {"late in unpacking", Moment::kLateInUnpacking},
    };
    for (const auto& m : moments) {
        SCOPED_TRACE(m.name);
        e2e::SetupRun run;
        run.Use(exePath);
        ASSERT_TRUE(run.Start());
        e2e::Dialog dialog = run.Process().WaitForDialog(e2e::DialogWithControl(e2e::kExtractCancelId));
        ASSERT_TRUE(dialog) << e2e::DescribeWindows(run.Process().Id());

        std::string staging;
        Bar seen;
        const bool reached = testsupport::PollUntil(
            [&] {
                if (staging.empty()) {
                    const auto added = run.NewStagingFolders();
                    if (!added.empty()) staging = testsupport::TempFolder() + added.front() + "\\";
                    return false;
                }
                return HasCome(m.moment, dialog, staging, seen);
            },
            e2e::kWindowTimeoutMs);
        ASSERT_TRUE(reached) << "bar " << seen.pos << " of " << seen.upper << "; " << e2e::DescribeWindows(run.Process().Id());

        const ULONGLONG clicked = GetTickCount64();
        ASSERT_TRUE(dialog.Click(e2e::kExtractCancelId));
        ASSERT_TRUE(e2e::WaitForClose(dialog));
        const ULONGLONG latency = GetTickCount64() - clicked;
        std::printf("cancel %s: dialog gone after %llu ms\n", m.name, latency);
        EXPECT_LT(latency, kAnsweredCancelLimitMs);
        EXPECT_TRUE(run.EndsCleanly());
    }
}

// A module whose own threads keep writing and that has no way to be stopped: after the wait the
// setup stops it by force, ends those threads before it unloads the module, closes the files
// they held and removes the folder.
TEST(CancelWithAModuleThatCannotStop, ForcedStopEndsItsThreadsAndRemovesTheFolder) {
    e2e::ExtractionHold hold("e2e_threaded_unpacker.dll");
    ASSERT_TRUE(hold.Ready());
    e2e::SetupRun run;
    e2e::PackageFixture fixture = hold.Package();
    fixture.exeName = "cancel_threaded.exe";
    ASSERT_TRUE(run.Build(fixture));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(hold.WaitUntilHeld(run.Process())) << e2e::DescribeWindows(run.Process().Id());
    const auto staging = run.NewStagingFolders();
    ASSERT_EQ(1u, staging.size());
    const std::string folder = testsupport::TempFolder() + staging.front() + "\\";
    ASSERT_TRUE(testsupport::PollUntil([&] { return testsupport::PathExists(folder + "busy_2.bin"); }, e2e::kWindowTimeoutMs));

    e2e::Dialog dialog = run.Process().WaitForDialog(e2e::DialogWithControl(e2e::kExtractCancelId));
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog.Click(e2e::kExtractCancelId));
    // The module's threads never end on their own within the test: only the forced stop ends them.
    EXPECT_TRUE(run.EndsCleanly());
}

}  // namespace
