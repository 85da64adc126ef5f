// The folder picker, driven like a user would: BrowseForFolder runs its modal picker in the test's
// own thread while a second thread finds the picker window ("选择文件夹"), walks its tree and
// presses a button; then it reads and answers whatever message box follows.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/app.h"
#include "system/shell_folders.h"
#include "tests/support/files.h"
#include "tests/support/message_boxes.h"
#include "tests/support/wait.h"

namespace {

const char kPickerCaption[] = "选择文件夹";
constexpr int kTitleStatic = 14146;
constexpr int kTree = 14145;
constexpr DWORD kPickerWaitMs = 20000;

struct FoundWindow {
    HWND window = nullptr;
};

BOOL CALLBACK FindPickerWindow(HWND window, LPARAM found) {
    char name[64] = {};
    char caption[64] = {};
    GetClassNameA(window, name, sizeof name);
    GetWindowTextA(window, caption, sizeof caption);
    if (IsWindowVisible(window) && lstrcmpA(name, "#32770") == 0 && lstrcmpA(caption, kPickerCaption) == 0) {
        reinterpret_cast<FoundWindow*>(found)->window = window;
        return FALSE;
    }
    return TRUE;
}

HWND FindPicker(DWORD thread) {
    FoundWindow found;
    EnumThreadWindows(thread, FindPickerWindow, reinterpret_cast<LPARAM>(&found));
    return found.window;
}

std::string ItemText(HWND tree, HTREEITEM item) {
    // The tree lives in this process, so the item structure can be lent as it is.
    char text[MAX_PATH] = {};
    TVITEMA info{};
    info.mask = TVIF_TEXT;
    info.hItem = item;
    info.pszText = text;
    info.cchTextMax = sizeof text;
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&info));
    return text;
}

HTREEITEM NextItem(HWND tree, UINT relation, HTREEITEM item) {
    return reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

// The first child of `parent` whose text contains `part`; `parent` is expanded first, which is
// when the picker fills it in.
HTREEITEM FindChild(HWND tree, HTREEITEM parent, const std::string& part) {
    if (!parent) return nullptr;
    SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
    for (HTREEITEM item = NextItem(tree, TVGN_CHILD, parent); item; item = NextItem(tree, TVGN_NEXT, item)) {
        if (ItemText(tree, item).find(part) != std::string::npos) return item;
    }
    return nullptr;
}

// A message box as the driver saw it before answering it.
struct Box {
    std::string caption;
    std::string text;
    HICON icon = nullptr;
};

// What the driver thread saw of the picker and after it.
struct PickerVisit {
    bool found = false;
    std::string title;
    bool chose = false;  // the item asked for was there and selected
    std::vector<Box> boxes;
};

BOOL CALLBACK FindIcon(HWND child, LPARAM icon) {
    char name[32] = {};
    GetClassNameA(child, name, sizeof name);
    if (lstrcmpiA(name, "Static") != 0 || (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) return TRUE;
    *reinterpret_cast<HICON*>(icon) = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
    return FALSE;
}

BOOL CALLBACK FindMessageBox(HWND window, LPARAM found) {
    if (!IsWindowVisible(window) || !testsupport::IsMessageBoxWindow(window)) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// Reads a message box of `thread`, if one is open, and presses its OK.
bool AnswerMessageBox(DWORD thread, std::vector<Box>& boxes) {
    HWND box = nullptr;
    EnumThreadWindows(thread, FindMessageBox, reinterpret_cast<LPARAM>(&box));
    if (!box) return false;
    Box seen;
    char caption[256] = {};
    char text[1024] = {};
    GetWindowTextA(box, caption, sizeof caption);
    GetDlgItemTextA(box, testsupport::kMessageBoxTextId, text, sizeof text);
    seen.caption = caption;
    seen.text = text;
    EnumChildWindows(box, FindIcon, reinterpret_cast<LPARAM>(&seen.icon));
    boxes.push_back(seen);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    testsupport::PollUntil([box] { return !IsWindow(box); }, kPickerWaitMs);
    return true;
}

// Runs `call` (which opens the picker in this thread) while another thread waits for the picker,
// selects the item reached through `itemPath` (texts contained in each level's item, from below
// the desktop down) and presses OK, or presses Cancel when `itemPath` is empty. A path that
// cannot be walked also ends in Cancel, so the test never hangs on an open picker. Until `call`
// returns, the driver then answers every message box the thread shows and records it.
PickerVisit DrivePicker(const std::vector<std::string>& itemPath, const std::function<void()>& call) {
    const DWORD thread = GetCurrentThreadId();
    std::atomic<bool> returned{false};
    PickerVisit visit;
    std::thread driver([&] {
        HWND picker = nullptr;
        visit.found = testsupport::PollUntil([&] { return (picker = FindPicker(thread)) != nullptr; }, kPickerWaitMs);
        if (!visit.found) return;
        char title[256] = {};
        GetDlgItemTextA(picker, kTitleStatic, title, sizeof title);
        visit.title = title;
        HWND tree = GetDlgItem(picker, kTree);
        // The picker's one top item is the desktop, whatever it is called; the walk starts below.
        HTREEITEM item = NextItem(tree, TVGN_ROOT, nullptr);
        for (const std::string& part : itemPath) item = FindChild(tree, item, part);
        if (!itemPath.empty() && item) {
            SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
            visit.chose = true;
            PostMessageA(GetDlgItem(picker, IDOK), BM_CLICK, 0, 0);
        } else {
            PostMessageA(GetDlgItem(picker, IDCANCEL), BM_CLICK, 0, 0);
        }
        testsupport::PollUntil([&] { return returned || (AnswerMessageBox(thread, visit.boxes), false); },
                               kPickerWaitMs);
    });
    call();
    returned = true;
    driver.join();
    return visit;
}

const char kTitle[] = "Select a directory:";
const char kMyComputer[] = "我的电脑";

TEST(FolderPicker, CancelGivesNothingAndSaysNothing) {
    std::string chosen = "not called";
    const PickerVisit visit = DrivePicker({}, [&] { chosen = BrowseForFolder(nullptr, kTitle, BIF_RETURNONLYFSDIRS); });
    ASSERT_TRUE(visit.found);
    EXPECT_EQ(kTitle, visit.title);
    EXPECT_EQ("", chosen);
    EXPECT_TRUE(visit.boxes.empty());
}

TEST(FolderPicker, AChosenFolderGivesItsPath) {
    // A folder of its own at the root of C:, named with a character whose trail byte is 0x5C.
    const std::string name = testsupport::UniqueName("zavo_pick_\x81\x5C");
    const std::string folder = "C:\\" + name;
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    std::string chosen;
    const PickerVisit visit = DrivePicker({kMyComputer, "(C:)", name}, [&] {
        chosen = BrowseForFolder(nullptr, kTitle, BIF_RETURNONLYFSDIRS);
    });
    RemoveDirectoryA(folder.c_str());
    ASSERT_TRUE(visit.found);
    ASSERT_TRUE(visit.chose);
    EXPECT_EQ(folder, chosen);
    EXPECT_TRUE(visit.boxes.empty());
}

TEST(FolderPicker, AnItemWithoutAFolderIsReportedAndGivesNothing) {
    std::string chosen = "not called";
    // Without BIF_RETURNONLYFSDIRS the picker lets the user take "My Computer", which is no folder.
    const PickerVisit visit = DrivePicker({kMyComputer}, [&] { chosen = BrowseForFolder(nullptr, kTitle, 0); });
    ASSERT_TRUE(visit.found);
    ASSERT_TRUE(visit.chose);
    EXPECT_EQ("", chosen);
    ASSERT_EQ(1u, visit.boxes.size());
    EXPECT_EQ("Failed to get directory", visit.boxes[0].text);
    EXPECT_EQ(AfxGetAppTitle(), visit.boxes[0].caption);
    EXPECT_EQ(LoadIconA(nullptr, IDI_HAND), visit.boxes[0].icon) << "the stop icon";
}

}  // namespace
