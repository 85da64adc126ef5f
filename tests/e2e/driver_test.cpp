// The driver against boxes whose every detail the test knows: a message box shown by a thread of
// this very process. When an end-to-end test fails, this tells whether the driver or the setup is
// at fault.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/e2e/driver.h"

namespace {

struct BoxArgs {
    const char* text;
    const char* caption;
    UINT style;
    int result = 0;
};

DWORD WINAPI ShowBox(void* param) {
    auto* args = static_cast<BoxArgs*>(param);
    args->result = MessageBoxA(nullptr, args->text, args->caption, args->style);
    return 0;
}

TEST(Driver, ReadsAndAnswersMessageBoxes) {
    struct Case {
        UINT style;
        bool icon;
    } cases[] = {{MB_OK, false}, {MB_OK | MB_ICONWARNING, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        BoxArgs args{"注意，请到安装目录下执行！", "程序卸载", c.style};
        HANDLE thread = CreateThread(nullptr, 0, ShowBox, &args, 0, nullptr);
        ASSERT_NE(nullptr, thread);

        e2e::Dialog box = e2e::WaitForDialog(GetCurrentProcessId(), e2e::MessageBoxWithCaption("程序卸载"));
        ASSERT_TRUE(box) << e2e::DescribeWindows(GetCurrentProcessId());
        EXPECT_TRUE(box.IsMessageBox());
        EXPECT_FALSE(box.IsWizard());
        EXPECT_EQ("注意，请到安装目录下执行！", box.MessageText());
        EXPECT_EQ(c.icon, box.HasIcon());
        EXPECT_TRUE(box.Click(IDOK));

        // The box ends the thread with IDOK; a hung click would show here as a timeout.
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, e2e::kWindowTimeoutMs));
        CloseHandle(thread);
        EXPECT_EQ(IDOK, args.result);
        EXPECT_TRUE(e2e::WaitForClose(box));
    }
}

TEST(Driver, StagingSnapshotSeesNewStagingFoldersOnly) {
    const auto before = e2e::StagingSnapshot::Take();
    const std::string staging = e2e::TempFolder() + "e2e_driver_test_zavo";
    const std::string other = e2e::TempFolder() + "e2e_driver_test_zavo_not";
    ASSERT_TRUE(CreateDirectoryA(staging.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(other.c_str(), nullptr));
    const auto during = e2e::StagingSnapshot::Take();
    RemoveDirectoryA(staging.c_str());
    RemoveDirectoryA(other.c_str());

    const auto added = during.AddedSince(before);
    ASSERT_EQ(1u, added.size());
    EXPECT_EQ("e2e_driver_test_zavo", added[0]);
    EXPECT_TRUE(e2e::StagingSnapshot::Take().AddedSince(before).empty());
}

}  // namespace
