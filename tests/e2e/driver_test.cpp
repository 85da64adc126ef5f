// The driver against boxes whose every detail the test knows: a message box shown by a thread of
// this very process. When an end-to-end test fails, this tells whether the driver or the setup is
// at fault.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <string>
#include <vector>

#include "tests/e2e/driver.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

namespace {

// Shared between the test thread and the box's thread: the box thread writes result only after
// MessageBoxA returns, and the test reads it only after the thread has ended. The default 0 is
// never IDOK, so a box that never answered fails the check.
struct BoxArgs {
    const char* text;
    const char* caption;
    UINT style;
    int result = 0;
};

// MessageBoxA blocks this thread until the box closes, which leaves the test thread free to find
// and press the box from outside, as the driver does with a setup.
DWORD WINAPI ShowBox(void* param) {
    auto* args = static_cast<BoxArgs*>(param);
    args->result = MessageBoxA(nullptr, args->text, args->caption, args->style);
    return 0;
}

// The two cases differ only in MB_ICONWARNING, so HasIcon must tell a box with an icon from one
// without.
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

        // Matching by caption rather than by any message box keeps another box of this process
        // from being taken by mistake.
        e2e::Dialog box = e2e::WaitForDialog(GetCurrentProcessId(), e2e::MessageBoxWithCaption("程序卸载"));
        ASSERT_TRUE(box) << e2e::DescribeWindows(GetCurrentProcessId());
        EXPECT_TRUE(box.IsMessageBox());
        EXPECT_FALSE(box.IsWizard());
        EXPECT_EQ("注意，请到安装目录下执行！", box.MessageText()) << e2e::ForLog(box.MessageText());
        EXPECT_EQ(c.icon, box.HasIcon());
        EXPECT_TRUE(box.Click(IDOK));

        // The box ends the thread with IDOK; a hung click would show here as a timeout.
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, e2e::kWindowTimeoutMs));
        // args.result is read only now, after the thread has ended, so the box thread can no
        // longer write it.
        CloseHandle(thread);
        EXPECT_EQ(IDOK, args.result);
        // MessageBoxA has already returned, so the window is destroyed and WaitForClose must
        // report a destroyed window as closed.
        EXPECT_TRUE(e2e::WaitForClose(box));
    }
}

// --- a two-page wizard built from in-memory templates ---------------------------------------

constexpr int kPageLabelId = 100;
// PageProc tells the two pages apart only by whether this edit exists, so it must stay on the
// first page alone.
constexpr int kPageEditId = 101;

// A dialog template in memory: DLGTEMPLATE, no menu, default class, a title; then items, each
// DWORD-aligned, of the predefined classes by atom.
class TemplateBuilder {
public:
    // The header's words in order: style at 0–1, extended style at 2–3, item count at 4, then x,
    // y, cx, cy, menu, class and the title. AddItem relies on the count sitting at index 4.
    TemplateBuilder(DWORD style, const wchar_t* title, short cx, short cy) {
        Add32(style);
        Add32(0);   // extended style
        Add16(0);   // item count, patched by AddItem
        Add16(0);   // x
        Add16(0);   // y
        Add16(static_cast<WORD>(cx));
        Add16(static_cast<WORD>(cy));
        Add16(0);   // no menu
        Add16(0);   // default dialog class
        AddText(title);
    }
    void AddItem(WORD classAtom, DWORD style, int id, const wchar_t* text, short x, short y, short cx, short cy) {
        while (words_.size() % 2) words_.push_back(0);
        Add32(style | WS_CHILD | WS_VISIBLE);
        Add32(0);
        Add16(static_cast<WORD>(x));
        Add16(static_cast<WORD>(y));
        Add16(static_cast<WORD>(cx));
        Add16(static_cast<WORD>(cy));
        Add16(static_cast<WORD>(id));
        // 0xFFFF followed by an atom names a predefined class by ordinal (0x0081 edit, 0x0082
        // static) instead of by string.
        Add16(0xFFFF);
        Add16(classAtom);
        AddText(text);
        Add16(0);  // no creation data
        ++words_[4];
    }
    // The pointer is into words_, which can reallocate on the next AddItem, so it is taken only
    // after every item has been added, as RunWizard does.
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

private:
    void Add16(WORD w) { words_.push_back(w); }
    void Add32(DWORD d) {
        Add16(LOWORD(d));
        Add16(HIWORD(d));
    }
    void AddText(const wchar_t* text) {
        for (; *text; ++text) Add16(static_cast<WORD>(*text));
        Add16(0);
    }
    std::vector<WORD> words_;
};

// Both pages share this procedure. On activation it sets the sheet's buttons by posting
// PSM_SETWIZBUTTONS: Next only on the first page, Back and Finish on the second. DWLP_MSGRESULT 0
// accepts the activation, and TRUE says the notification was handled.
INT_PTR CALLBACK PageProc(HWND page, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == PSN_SETACTIVE) {
        const bool first = GetDlgItem(page, kPageEditId) != nullptr;
        PostMessageA(GetParent(page), PSM_SETWIZBUTTONS, 0, first ? PSWIZB_NEXT : (PSWIZB_BACK | PSWIZB_FINISH));
        SetWindowLongPtrA(page, DWLP_MSGRESULT, 0);
        return TRUE;
    }
    return FALSE;
}

// The templates must outlive the sheet, so they live here and not in RunWizard. result starts at
// -2, which is neither 0 (cancelled) nor -1 (error), so a sheet that never returned shows as a
// mismatch.
struct WizardArgs {
    TemplateBuilder first{WS_CHILD | WS_DISABLED | WS_CAPTION, L"first", 200, 100};
    TemplateBuilder second{WS_CHILD | WS_DISABLED | WS_CAPTION, L"second", 200, 100};
    INT_PTR result = -2;
};

DWORD WINAPI RunWizard(void* param) {
    auto* args = static_cast<WizardArgs*>(param);
    // With PSP_DLGINDIRECT, pResource is read as an in-memory template and not as a resource name.
    PROPSHEETPAGEA pages[2] = {};
    const DLGTEMPLATE* templates[2] = {args->first.Get(), args->second.Get()};
    for (int i = 0; i < 2; ++i) {
        pages[i].dwSize = sizeof pages[i];
        pages[i].dwFlags = PSP_DLGINDIRECT;
        pages[i].pResource = templates[i];
        pages[i].pfnDlgProc = PageProc;
    }
    PROPSHEETHEADERA header = {};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_WIZARD | PSH_PROPSHEETPAGE;
    header.pszCaption = "wizard";
    header.nPages = 2;
    header.ppsp = pages;
    // PropertySheetA is modal: it returns only once the sheet closes, which ends the thread.
    args->result = PropertySheetA(&header);
    return 0;
}

// The label is the only text that differs between the pages. Callers poll it because a posted
// press switches pages only later.
std::string LabelOfCurrentPage(const e2e::Dialog& sheet) {
    return e2e::TextOf(GetDlgItem(sheet.CurrentPage(), kPageLabelId));
}

TEST(Driver, WalksAWizardAndTypesIntoItsEdits) {
    // Registers the common controls before the sheet is created on the other thread.
    InitCommonControls();
    WizardArgs args;
    // Labels are given in UTF-16 here, while the driver reads them with the "A" calls, so the
    // tests compare them with CP936 literals.
    args.first.AddItem(0x0082, SS_LEFT, kPageLabelId, L"\u7b2c\u4e00\u9875", 5, 5, 100, 10);  // 第一页
    args.first.AddItem(0x0081, ES_AUTOHSCROLL | WS_BORDER, kPageEditId, L"", 5, 20, 150, 12);
    args.second.AddItem(0x0082, SS_LEFT, kPageLabelId, L"\u7b2c\u4e8c\u9875", 5, 5, 100, 10);  // 第二页
    HANDLE thread = CreateThread(nullptr, 0, RunWizard, &args, 0, nullptr);
    ASSERT_NE(nullptr, thread);

    e2e::Dialog sheet = e2e::WaitForDialog(GetCurrentProcessId(), e2e::AnyWizard());
    ASSERT_TRUE(sheet) << e2e::DescribeWindows(GetCurrentProcessId());
    EXPECT_FALSE(sheet.IsMessageBox());
    // Polled because the sheet can be visible before its first page has been activated.
    ASSERT_TRUE(
        testsupport::PollUntil([&] { return LabelOfCurrentPage(sheet) == "第一页"; }, e2e::kWindowTimeoutMs));

    // The edit is a child of the page, not of the sheet, so GetDlgItem must start from the page to
    // find it by id.
    e2e::Dialog page(sheet.CurrentPage());
    const std::string typed = "C:\\Program Files\\乗俓\\中文";
    EXPECT_TRUE(page.TypeText(kPageEditId, typed));
    EXPECT_EQ(typed, page.ControlText(kPageEditId)) << e2e::ForLog(page.ControlText(kPageEditId));

    EXPECT_TRUE(sheet.PressWizardButton(PSBTN_NEXT));
    EXPECT_TRUE(
        testsupport::PollUntil([&] { return LabelOfCurrentPage(sheet) == "第二页"; }, e2e::kWindowTimeoutMs));
    // Going back must show the first page still holding the typed text, which proves the page kept
    // its state across the switch.
    EXPECT_TRUE(sheet.PressWizardButton(PSBTN_BACK));
    EXPECT_TRUE(
        testsupport::PollUntil([&] { return LabelOfCurrentPage(sheet) == "第一页"; }, e2e::kWindowTimeoutMs));
    EXPECT_EQ(typed, e2e::Dialog(sheet.CurrentPage()).ControlText(kPageEditId));

    // A cancelled wizard makes PropertySheetA return 0, which the final check expects.
    EXPECT_TRUE(sheet.PressWizardButton(PSBTN_CANCEL));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, e2e::kWindowTimeoutMs));
    CloseHandle(thread);
    EXPECT_EQ(0, args.result);  // cancelled
}

// Only names ending in "_zavo" count, so the "_zavo_not" folder must be ignored while the other is
// reported.
TEST(Driver, StagingSnapshotSeesNewStagingFoldersOnly) {
    const auto before = e2e::StagingSnapshot::Take();
    const std::string staging = testsupport::TempFolder() + "e2e_driver_test_zavo";
    const std::string other = testsupport::TempFolder() + "e2e_driver_test_zavo_not";
    ASSERT_TRUE(CreateDirectoryA(staging.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(other.c_str(), nullptr));
    const auto during = e2e::StagingSnapshot::Take();
    // The folders are removed before any assertion, so a failing check does not leave them behind.
    // during already holds their names.
    RemoveDirectoryA(staging.c_str());
    RemoveDirectoryA(other.c_str());

    const auto added = during.AddedSince(before);
    ASSERT_EQ(1u, added.size());
    EXPECT_EQ("e2e_driver_test_zavo", added[0]);
    EXPECT_TRUE(e2e::StagingSnapshot::Take().AddedSince(before).empty());
}

}  // namespace
