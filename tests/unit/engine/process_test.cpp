// The launcher on a real process: exitwith.exe (tests/helpers) exits with the code it is given
// and logs the command line it received.
#include <gtest/gtest.h>
#include <windows.h>

#include "engine/system_tools.h"
#include "tests/support/files.h"
#include "tests/support/prefix_state.h"
#include "tests/support/wait.h"

namespace {

using testsupport::IsFile;
using testsupport::ReadFileBytes;
using testsupport::ScopedEnvironment;
using testsupport::ScratchFolder;

const char kRegistryBlocked[] =
    "安装可能不正确，某些防火墙或防病毒软件阻止了对注册表的写入，请关闭你的防火墙或防病毒软件，然后，继续安装！";

// A copy of the helper under a path with a blank and a double-byte character whose trail byte
// is 0x5C, so the test shows the path goes into the command line untouched.
class RunProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string helper = testsupport::ProgramFolder() + "exitwith.exe";
        ASSERT_TRUE(IsFile(helper)) << "build the helper programs first: " << helper;
        const std::string folder = temp_.Path() + "my \x81\x5C dir\\";
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        program_ = folder + "inst.exe";
        ASSERT_TRUE(CopyFileA(helper.c_str(), program_.c_str(), FALSE));
        log_ = temp_.Path() + "log.txt";
    }

    // The log, or nothing while the program has not written it.
    std::optional<std::string> Log() const { return ReadFileBytes(log_); }
    std::string Line(const std::string& argument) const { return "\"" + program_ + "\" \"" + argument + "\"\r\n"; }

    ScratchFolder temp_;
    std::string program_;
    std::string log_;
};

TEST_F(RunProcessTest, CommandLineIsQuotedProgramBlankQuotedArgument) {
    ScopedEnvironment log("ZAVO_EXITWITH_LOG", log_);
    CSystemTools tools;
    std::string message;
    ASSERT_TRUE(tools.RunProcess(program_, "install___", true, message));
    EXPECT_EQ(Line("install___"), Log());
    EXPECT_TRUE(message.empty());

    DeleteFileA(log_.c_str());
    ASSERT_TRUE(tools.RunProcess(program_, "", true, message));
    EXPECT_EQ(Line(""), Log());  // an empty argument keeps its quotes
}

TEST_F(RunProcessTest, ExitCodesMinusSixToMinusThreeMeanBlockedRegistryWrites) {
    ScopedEnvironment log("ZAVO_EXITWITH_LOG", log_);
    struct Case {
        const char* code;
        bool warns;
    } cases[] = {
        {"-7", false}, {"-6", true}, {"-5", true}, {"-4", true}, {"4294967292", true},
        {"-3", true},  {"-2", false}, {"0", false}, {"1", false}, {"259", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        CSystemTools tools;
        std::string message = "before";
        ASSERT_TRUE(tools.RunProcess(program_, c.code, true, message));
        EXPECT_EQ(c.warns ? std::string(kRegistryBlocked) : std::string("before"), message);
    }
}

TEST_F(RunProcessTest, WaitReturnsOnlyAfterTheProgramEnded) {
    ScopedEnvironment log("ZAVO_EXITWITH_LOG", log_);
    ScopedEnvironment code("ZAVO_EXITWITH_CODE", "-4");
    CSystemTools tools;
    std::string message;
    ASSERT_TRUE(tools.RunProcess(program_, "install___", true, message));
    // The log line is the program's last act: it is there the moment the launcher returns.
    EXPECT_EQ(Line("install___"), Log());
    EXPECT_EQ(kRegistryBlocked, message);  // an exit code exists only once the program ended
}

TEST_F(RunProcessTest, WithoutWaitReturnsWhileTheProgramStillRuns) {
    const std::string eventName = testsupport::UniqueName("zavo_exitwith_hold");
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
    ASSERT_NE(nullptr, release);
    ScopedEnvironment log("ZAVO_EXITWITH_LOG", log_);
    ScopedEnvironment hold("ZAVO_EXITWITH_HOLD", eventName);
    CSystemTools tools;
    std::string message;
    // The program cannot end before the event is set, so a launcher that waited would hang here.
    ASSERT_TRUE(tools.RunProcess(program_, "-4", false, message));
    EXPECT_TRUE(message.empty());  // still running: no exit code to judge
    EXPECT_FALSE(IsFile(log_));
    SetEvent(release);
    // Let it finish before the folder goes (bounded poll).
    testsupport::PollUntil([&] { return !Log().value_or("").empty(); }, 10000);
    EXPECT_EQ(Line("-4"), Log());
    CloseHandle(release);
    // The program file stays in use until the process is gone.
    testsupport::PollUntil([&] { return DeleteFileA(program_.c_str()) != FALSE; }, 10000);
}

TEST_F(RunProcessTest, MissingProgramFailsAndLeavesTheMessage) {
    CSystemTools tools;
    std::string message = "before";
    EXPECT_FALSE(tools.RunProcess(temp_.Path() + "missing.exe", "install___", true, message));
    EXPECT_EQ("before", message);
}

}  // namespace
