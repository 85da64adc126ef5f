// The start-up code that the shipped programs use instead of the C runtime's
// (framework/lean_startup.cpp, framework/lean_dll_startup.cpp), on probes built the same way
// (tests/helpers/lean): globals are made before WinMain and go, in reverse order, after it;
// WinMain gets what the runtime would have given it; the exit code is WinMain's; and a module's
// destructors run when it is unloaded, not at the end of the process when its code is gone.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/support/files.h"
#include "tests/support/prefix_state.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::ScopedEnvironment;
using testsupport::ScratchFolder;

constexpr DWORD kProbeExitCode = 7;

using Touch = void (*)();
DWORD WINAPI CallTouch(LPVOID touch) {
    reinterpret_cast<Touch>(touch)();
    return 0;
}

class LeanStartupTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(temp_.Path().empty()); }

    std::string Report() const { return ReadFileBytes(report_).value_or("(no report)"); }

    // Runs `commandLine` with the probe as `program`; its exit code, or ~0 when it could not run.
    DWORD Run(const std::string& program, std::string commandLine, const STARTUPINFOA* startup = nullptr) {
        DeleteFileA(report_.c_str());
        STARTUPINFOA plain{};
        plain.cb = sizeof plain;
        PROCESS_INFORMATION process{};
        if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            const_cast<STARTUPINFOA*>(startup ? startup : &plain), &process))
            return ~0u;
        DWORD code = ~0u;
        if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return code;
    }

    ScratchFolder temp_{"zavo_lean"};
    const std::string report_ = temp_.Path() + "report.txt";
    ScopedEnvironment reportName_{"ZAVO_PROBE_REPORT", report_};
};

TEST_F(LeanStartupTest, WinMainGetsTheArgumentsAfterTheProgramName) {
    // A folder with a blank and a double-byte character whose second byte is "\" (乗).
    const std::string folder = temp_.Path() + "my \x81\x5C dir\\";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string quoted = folder + "probe.exe";
    const std::string bare = temp_.Path() + "probe.exe";
    const std::string built = testsupport::ProgramFolder() + "lean_probe.exe";
    ASSERT_TRUE(CopyFileA(built.c_str(), quoted.c_str(), FALSE)) << built;
    ASSERT_TRUE(CopyFileA(built.c_str(), bare.c_str(), FALSE));

    const struct {
        std::string program, commandLine, arguments;
    } cases[] = {
        {quoted, "\"" + quoted + "\" one \"two three\"", "one \"two three\""},
        {quoted, "\"" + quoted + "\"", ""},
        {quoted, "\"" + quoted + "\" \t  spaced ", "spaced "},
        {quoted, "\"" + quoted + "\"glued", "glued"},
        {bare, bare + "  a\\b", "a\\b"},
        {bare, bare, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kProbeExitCode, Run(c.program, c.commandLine)) << c.commandLine;
        EXPECT_EQ("global+\n"
                  "main instance=1 previous=1 show=10 args=[" + c.arguments + "]\n"
                  "local+\n"
                  "local-\n"
                  "global-\n",
                  Report())
            << c.commandLine;
    }
}

TEST_F(LeanStartupTest, WinMainGetsTheShowCommandOfTheStarter) {
    const std::string probe = testsupport::ProgramFolder() + "lean_probe.exe";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWMINNOACTIVE;
    EXPECT_EQ(kProbeExitCode, Run(probe, "\"" + probe + "\"", &startup));
    EXPECT_NE(std::string::npos, Report().find("show=7 args=[]")) << Report();
}

TEST_F(LeanStartupTest, ModuleDestructorsRunWhenItIsUnloaded) {
    const std::string path = testsupport::ProgramFolder() + "lean_probe_module.dll";
    HMODULE module = LoadLibraryA(path.c_str());
    ASSERT_NE(nullptr, module) << path;
    EXPECT_EQ("module-global+\n", Report());

    // The function-local static is first made on another thread, as in the module's decoders.
    auto touch = reinterpret_cast<Touch>(reinterpret_cast<void*>(GetProcAddress(module, "ProbeTouch")));
    ASSERT_NE(nullptr, touch);
    HANDLE thread = CreateThread(nullptr, 0, CallTouch, reinterpret_cast<LPVOID>(touch), 0, nullptr);
    ASSERT_NE(nullptr, thread);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 30000));
    CloseHandle(thread);
    EXPECT_EQ("module-global+\nmodule-local+\n", Report());

    ASSERT_TRUE(FreeLibrary(module));
    EXPECT_EQ("module-global+\nmodule-local+\nmodule-local-\nmodule-global-\n", Report());
}

}  // namespace
