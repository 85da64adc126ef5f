// The operating-system gate seen from outside: Wine pretends to be another Windows version for
// one program name, the setup shows the refusal (caption "velmora", no icon) and ends, before
// anything is extracted; on accepted versions it goes on into extraction.
#include <gtest/gtest.h>

#include "tests/e2e/hold.h"
#include "tests/e2e/setup_run.h"
#include "tests/support/prefix_state.h"

namespace {

struct Refusal {
    const char* wineVersion;
    const char* message;
};

void PrintTo(const Refusal& c, std::ostream* out) { *out << c.wineVersion; }

class GateRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(GateRefuses, ShowsItsMessageAndEndsWithoutExtracting) {
    const Refusal& c = GetParam();
    e2e::SetupRun run;
    e2e::PackageFixture fixture;
    fixture.exeName = std::string("gate_") + c.wineVersion + ".exe";
    // Refused before extraction, the package needs no module; a run that wrongly went on would
    // show the module's load failure instead of the gate's message.
    fixture.withUnpacker = false;
    ASSERT_TRUE(run.Build(fixture));
    testsupport::WineVersionOverride version(fixture.exeName, c.wineVersion);
    ASSERT_TRUE(version.Applied());

    ASSERT_TRUE(run.Start());
    EXPECT_TRUE(run.ExpectMessageBox("velmora", c.message, false));
    EXPECT_TRUE(run.EndsCleanly());
}

// The 95 family by version number; 6.0 by product type: 1 is Vista, anything else the server.
INSTANTIATE_TEST_SUITE_P(Versions, GateRefuses,
                         ::testing::Values(Refusal{"win95", "抱歉，我们暂时不支持Windows 95系统!"},
                                           Refusal{"win98", "抱歉，我们暂时不支持Windows 98系统!"},
                                           Refusal{"winme", "抱歉，我们暂时不支持Windows ME系统!"},
                                           Refusal{"vista", "抱歉，我们暂时无法支持您的Windows Vista操作系统！"},
                                           Refusal{"win2008",
                                                   "抱歉，我们暂时无法支持您的Windows Server(Longhorn)操作系统！"}),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.wineVersion); });

class GateAccepts : public ::testing::TestWithParam<const char*> {};

// Held inside the unpacking module, the run is caught in extraction: the gate let it through.
TEST_P(GateAccepts, GoesOnIntoExtraction) {
    e2e::SetupRun run;
    e2e::ExtractionHold hold;
    ASSERT_TRUE(hold.Ready());
    e2e::PackageFixture fixture = hold.Package();
    fixture.exeName = std::string("gate_") + GetParam() + ".exe";
    ASSERT_TRUE(run.Build(fixture));
    testsupport::WineVersionOverride version(fixture.exeName, GetParam());
    ASSERT_TRUE(version.Applied());

    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(hold.WaitUntilHeld(run.Process())) << e2e::DescribeWindows(run.Process().Id());
    EXPECT_TRUE(run.Process().Dialogs(e2e::AnyMessageBox()).empty()) << e2e::DescribeWindows(run.Process().Id());
    EXPECT_TRUE(run.Process().WaitForDialog(e2e::DialogWithControl(e2e::kExtractCancelId)))
        << e2e::DescribeWindows(run.Process().Id());
    hold.Release();
    EXPECT_TRUE(run.GoesPastExtraction());
    EXPECT_TRUE(run.EndsCleanly());
}

INSTANTIATE_TEST_SUITE_P(Versions, GateAccepts, ::testing::Values("winxp", "win7"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
