// The dialog framework run for real under Wine: modal runs from templates made in memory, the
// routing of messages to the virtual handlers, data exchange, the control wrappers and the
// reflection of control notifications to a subclassing wrapper.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/controls.h"
#include "framework/dialog.h"
#include "tests/support/dialog_template.h"

namespace {

// --- an in-memory dialog template ---------------------------------------------------------------

constexpr WORD kButtonClass = 0x0080;
// Like kButtonClass, these are the predefined class ordinals a dialog template item can give
// instead of a class name; the progress bar is a common control and is named by its class string.
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;
constexpr WORD kListBoxClass = 0x0083;

constexpr int kEditId = 100;
constexpr int kCheckId = 101;
constexpr int kListId = 102;
constexpr int kStaticId = 103;
constexpr int kProgressId = 104;
constexpr int kMissingId = 999;

using testsupport::TemplateBuilder;

TemplateBuilder FormTemplate() {
    // Six items: edit, auto check box, notifying list box, notifying static, progress bar and the
    // default push button IDOK, which is what Enter activates.
    TemplateBuilder t(WS_POPUP | WS_CAPTION | DS_MODALFRAME, 200, 120, "表单");
    t.Item(kEditClass, "", kEditId, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 5, 5, 100, 12)
        .Item(kButtonClass, "选中", kCheckId, BS_AUTOCHECKBOX | WS_TABSTOP, 5, 20, 100, 10)
        .Item(kListBoxClass, "", kListId, WS_BORDER | LBS_NOTIFY, 5, 35, 100, 40)
        .Item(kStaticClass, "标签", kStaticId, SS_LEFT | SS_NOTIFY, 5, 80, 100, 8)
        .Item(PROGRESS_CLASSA, "", kProgressId, WS_BORDER, 5, 92, 100, 10)
        .Item(kButtonClass, "确定", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 140, 100, 50, 14);
    return t;
}

// A dialog whose tests script it: `onInit` runs at the end of OnInitDialog, and messages posted
// there arrive once the modal loop runs.
class ScriptedDialog : public CDialog {
public:
    // form_ is set by its default member initializer before this body runs, so its template exists
    // when InitModalIndirect takes it; the common controls are initialised first since the
    // template holds a progress bar.
    ScriptedDialog() : CDialog(0) {
        AfxInitCommonControls();
        InitModalIndirect(form_.Get());
    }

    // Hooks left empty leave each handler below to its default: the base class for init and
    // commands, nothing for timers, and false for dialog messages.
    std::function<void(ScriptedDialog&)> onInit;
    std::function<bool(UINT, WPARAM, LPARAM, LRESULT*)> onMessage;
    std::function<BOOL(WPARAM)> onCommand;
    std::function<void(UINT_PTR)> onTimer;
    bool exchangeMissingControl = false;

    // Shown in the controls by the exchange at init and read back from them when OK is accepted.
    std::string name = "张三";
    int checked = BST_CHECKED;
    CListBox list;
    CProgressCtrl progress;
    int okCalls = 0;
    int cancelCalls = 0;
    bool boundAtInit = false;

    using CDialog::FromDialogHandle;

protected:
    BOOL OnInitDialog() override {
        // The base runs first, so by the time onInit runs the controls show the members' values
        // and the wrappers are bound.
        const BOOL focus = CDialog::OnInitDialog();
        boundAtInit = m_hWnd && FromDialogHandle(m_hWnd) == this;
        if (onInit) onInit(*this);
        return focus;
    }
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, kEditId, name);
        DDX_Check(pDX, kCheckId, checked);
        DDX_Control(pDX, kListId, list);
        DDX_Control(pDX, kProgressId, progress);
        // The flag is set only from onInit, after the first exchange, so only later exchanges such
        // as the one on OK meet the missing id.
        if (exchangeMissingControl) DDX_Text(pDX, kMissingId, name);
    }
    void OnOK() override {
        ++okCalls;
        CDialog::OnOK();
    }
    void OnCancel() override {
        ++cancelCalls;
        CDialog::OnCancel();
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        // A hook returning true swallows the command; otherwise the base handles it, including
        // IDOK and IDCANCEL.
        if (onCommand && onCommand(wParam)) return TRUE;
        return CDialog::OnCommand(wParam, lParam);
    }
    void OnTimer(UINT_PTR id) override {
        if (onTimer) onTimer(id);
    }
    bool OnDialogMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        return onMessage && onMessage(message, wParam, lParam, result);
    }

private:
    TemplateBuilder form_ = FormTemplate();
};

// Above WM_USER + 0 to + 2, which the dialog manager uses for DM_GETDEFID, DM_SETDEFID and
// DM_REPOSITION.
constexpr UINT kPrivateMessage = WM_USER + 7;

TEST(DialogRouting, ModalRunBindsTheObjectExchangesDataAndReturnsTheEndValue) {
    ScriptedDialog dialog;
    std::string shownName;
    int shownCheck = -1;
    dialog.onInit = [&](ScriptedDialog& d) {
        shownName = d.GetDlgItemText(kEditId);
        shownCheck = static_cast<int>(SendMessageA(d.GetDlgItemHandle(kCheckId), BM_GETCHECK, 0, 0));
        // What the user would type before pressing OK.
        d.SetDlgItemText(kEditId, "李四 乗");
        SendMessageA(d.GetDlgItemHandle(kCheckId), BM_SETCHECK, BST_UNCHECKED, 0);
        // Posted, not sent, so it is handled by the modal loop after OnInitDialog returns.
        d.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
    };
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_TRUE(dialog.boundAtInit);
    EXPECT_EQ("张三", shownName);
    EXPECT_EQ(BST_CHECKED, shownCheck);
    EXPECT_EQ("李四 乗", dialog.name);
    EXPECT_EQ(BST_UNCHECKED, dialog.checked);
    EXPECT_EQ(1, dialog.okCalls);
    // The window is gone and the wrappers let go of it.
    EXPECT_EQ(nullptr, dialog.m_hWnd);
    EXPECT_EQ(nullptr, dialog.list.m_hWnd);
    EXPECT_FALSE(dialog.list.IsSubclassed());
}

TEST(DialogRouting, PrivateMessagesReachTheHookWithTheirResult) {
    ScriptedDialog dialog;
    std::vector<WPARAM> posted;
    LRESULT sentResult = 0;
    dialog.onMessage = [&](UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
        if (message != kPrivateMessage) return false;
        posted.push_back(wParam);
        *result = 1234;
        if (wParam == 3) dialog.EndDialog(55);
        return true;
    };
    dialog.onInit = [&](ScriptedDialog& d) {
        // Sent during init it is handled at once, giving 1234 back; the posted 2 and 3 follow in
        // order once the loop runs, and 3 ends the run with 55.
        sentResult = d.SendMessage(kPrivateMessage, 1);
        d.PostMessage(kPrivateMessage, 2);
        d.PostMessage(kPrivateMessage, 3);
    };
    EXPECT_EQ(55, dialog.DoModal());
    EXPECT_EQ(1234, sentResult);
    EXPECT_EQ((std::vector<WPARAM>{1, 2, 3}), posted);
}

// What the keyboard and the window frame turn into, through the system's dialog manager.
TEST(DialogRouting, EnterEscAndCloseReachOnOKAndOnCancel) {
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
        bool toEdit;  // post to the focused edit, as the keyboard would
        INT_PTR result;
    } cases[] = {
        {"Enter", WM_KEYDOWN, VK_RETURN, true, IDOK},
        {"Esc", WM_KEYDOWN, VK_ESCAPE, true, IDCANCEL},
        {"WM_CLOSE", WM_CLOSE, 0, false, IDCANCEL},
    };
    for (const Case& c : cases) {
        ScriptedDialog dialog;
        dialog.onInit = [&](ScriptedDialog& d) {
            const HWND edit = d.GetDlgItemHandle(kEditId);
            ::SetFocus(edit);
            // Enter and Esc reach the edit, where the dialog manager turns them into WM_COMMAND
            // for the default button IDOK and for IDCANCEL; WM_CLOSE goes to the dialog itself,
            // whose default handling sends IDCANCEL.
            PostMessageA(c.toEdit ? edit : d.m_hWnd, c.message, c.wParam, 0);
        };
        EXPECT_EQ(c.result, dialog.DoModal()) << c.what;
        EXPECT_EQ(c.result == IDOK ? 1 : 0, dialog.okCalls) << c.what;
        EXPECT_EQ(c.result == IDCANCEL ? 1 : 0, dialog.cancelCalls) << c.what;
    }
}

TEST(DialogRouting, AnExceptionStopsAtTheDialogProcedure) {
    ScriptedDialog dialog;
    dialog.onCommand = [](WPARAM wParam) -> BOOL {
        // Posted with wParam 500, the command has id 500 and notification code 0, with no control
        // behind it.
        if (LOWORD(wParam) == 500) throw std::runtime_error("handler failed");
        return FALSE;
    };
    dialog.onInit = [](ScriptedDialog& d) {
        d.PostMessage(WM_COMMAND, 500);
        d.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
    };
    // The exception thrown for command 500 does not leave DoModal; the dialog stays open, takes
    // the next posted IDCANCEL and ends with it.
    EXPECT_EQ(IDCANCEL, dialog.DoModal());

    ScriptedDialog failing;
    failing.onInit = [](ScriptedDialog&) { throw std::runtime_error("initialisation failed"); };
    // A throw from OnInitDialog ends the run instead, with -1 as the result.
    EXPECT_EQ(-1, failing.DoModal());
}

TEST(DialogRouting, FailedExchangeKeepsTheDialogOpenOnOK) {
    ScriptedDialog dialog;
    dialog.onInit = [](ScriptedDialog& d) {
        d.exchangeMissingControl = true;
        d.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
        d.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
    };
    // OnOK ran once, but the failed exchange kept the dialog open, so it is the later IDCANCEL
    // that ends it.
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_EQ(1, dialog.okCalls);
}

TEST(DialogRouting, TimerReachesOnTimer) {
    ScriptedDialog dialog;
    // Timer 9 fires every 10 ms; the handler kills it before ending the dialog, so no second tick
    // is handled.
    dialog.onInit = [](ScriptedDialog& d) { d.SetTimer(9, 10); };
    dialog.onTimer = [&](UINT_PTR id) {
        dialog.KillTimer(id);
        dialog.EndDialog(static_cast<int>(id));
    };
    EXPECT_EQ(9, dialog.DoModal());
}

TEST(DialogRouting, AnUnplacedDialogIsCentredOnTheWorkArea) {
    ScriptedDialog dialog;
    RECT window{};
    // The rect is read in a posted message, after init has finished and the dialog has been
    // placed.
    dialog.onInit = [](ScriptedDialog& d) { d.PostMessage(kPrivateMessage); };
    dialog.onMessage = [&](UINT message, WPARAM, LPARAM, LRESULT*) {
        if (message != kPrivateMessage) return false;
        dialog.GetWindowRect(&window);
        dialog.EndDialog(IDOK);
        return true;
    };
    ASSERT_EQ(IDOK, dialog.DoModal());
    RECT area{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    EXPECT_NEAR((area.left + area.right) / 2, (window.left + window.right) / 2, 1);
    EXPECT_NEAR((area.top + area.bottom) / 2, (window.top + window.bottom) / 2, 1);
}

TEST(DialogControls, WrappersSpeakTheirControlsMessages) {
    ScriptedDialog dialog;
    std::vector<std::string> items;
    int count = 0, selected = -1, lower = -1, upper = -1, position = -1, afterStep = -1;
    std::string editText, buttonText;
    int check = -1;
    dialog.onInit = [&](ScriptedDialog& d) {
        d.list.AddString("甲");
        d.list.AddString("乙 乗\\");
        d.list.InsertString(0, "first");
        count = d.list.GetCount();
        d.list.SetCurSel(2);
        selected = d.list.GetCurSel();
        for (int i = 0; i < count; ++i) items.push_back(d.list.GetText(i));
        items.push_back(d.list.GetText(7));  // no such item

        // Range 0 to 4 with step 1: from 0, two StepIt calls reach 2, and SetPos(1) then moves
        // back to 1.
        d.progress.SetRange32(0, 4);
        d.progress.SetStep(1);
        d.progress.SetPos(0);
        d.progress.StepIt();
        d.progress.StepIt();
        d.progress.GetRange(lower, upper);
        position = d.progress.GetPos();
        d.progress.SetPos(1);
        afterStep = d.progress.GetPos();

        CEdit edit;
        edit.Attach(d.GetDlgItemHandle(kEditId));
        edit.SetWindowText("abc");
        // With "abc" the caret goes to offset 3, the end, so ReplaceSel appends rather than
        // overwrites.
        edit.SetSel(3, 3);
        edit.ReplaceSel("中文");
        editText = edit.GetWindowText();

        CButton box;
        box.Attach(d.GetDlgItemHandle(kCheckId));
        box.SetCheck(BST_CHECKED);
        check = box.GetCheck();
        buttonText = box.GetWindowText();
        d.EndDialog(IDOK);
    };
    ASSERT_EQ(IDOK, dialog.DoModal());
    EXPECT_EQ(3, count);
    EXPECT_EQ(2, selected);
    EXPECT_EQ((std::vector<std::string>{"first", "甲", "乙 乗\\", ""}), items);
    EXPECT_EQ(0, lower);
    EXPECT_EQ(4, upper);
    EXPECT_EQ(2, position);
    EXPECT_EQ(1, afterStep);
    EXPECT_EQ("abc中文", editText);
    EXPECT_EQ(BST_CHECKED, check);
    EXPECT_EQ("选中", buttonText);
}

// A custom control in the making: a static that paints its own colour and takes clicks.
class ClickableLabel : public CWnd {
public:
    ~ClickableLabel() override {
        if (brush_) DeleteObject(brush_);
    }
    int colourRequests = 0;
    int clicks = 0;
    int ownMessages = 0;
    // Created on first use and reused, so every call returns the same handle the test compares
    // against.
    HBRUSH Brush() {
        if (!brush_) brush_ = CreateSolidBrush(RGB(255, 255, 0));
        return brush_;
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Handled in the wrapper's own procedure before the static sees it, so this private
        // message returns 77 without reaching the control.
        if (message == WM_USER + 3) {
            ++ownMessages;
            return 77;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    // Called for messages the parent dialog gets from this control; returning true with *result
    // set stops the parent from handling them further.
    bool OnChildNotify(UINT message, WPARAM wParam, LPARAM, LRESULT* result) override {
        if (message == WM_CTLCOLORSTATIC) {
            ++colourRequests;
            *result = reinterpret_cast<LRESULT>(Brush());
            return true;
        }
        // STN_CLICKED arrives only because the static has SS_NOTIFY.
        if (message == WM_COMMAND && HIWORD(wParam) == STN_CLICKED) {
            ++clicks;
            *result = 0;
            return true;
        }
        return false;
    }

private:
    HBRUSH brush_ = nullptr;
};

TEST(DialogControls, NotificationsAreReflectedToTheSubclassingWrapper) {
    ScriptedDialog dialog;
    ClickableLabel label;
    LRESULT ownResult = 0;
    LRESULT colourResult = 0;
    bool bound = false, boundTwice = true;
    int commandsSeenByDialog = 0;
    dialog.onCommand = [&](WPARAM wParam) -> BOOL {
        if (LOWORD(wParam) == kStaticId) ++commandsSeenByDialog;
        return FALSE;
    };
    dialog.onInit = [&](ScriptedDialog& d) {
        bound = label.SubclassDlgItem(kStaticId, &d);
        ClickableLabel other;
        boundTwice = other.SubclassDlgItem(kStaticId, &d);  // one wrapper per window
        const HWND hwnd = label.m_hWnd;
        ownResult = SendMessageA(hwnd, WM_USER + 3, 0, 0);
        // What the static asks its parent for before painting, and what a click sends.
        const HDC dc = GetDC(hwnd);
        // Sent to the dialog with the static's handle in lParam, as the static would; the
        // framework is expected to pass it on to the label's OnChildNotify.
        colourResult = SendMessageA(d.m_hWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd));
        ReleaseDC(hwnd, dc);
        // A press and release on the notifying static makes it send STN_CLICKED to the dialog as
        // WM_COMMAND.
        SendMessageA(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        SendMessageA(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
        d.EndDialog(IDOK);
    };
    ASSERT_EQ(IDOK, dialog.DoModal());
    EXPECT_TRUE(bound);
    EXPECT_FALSE(boundTwice);
    EXPECT_EQ(77, ownResult);
    EXPECT_EQ(1, label.ownMessages);
    EXPECT_EQ(reinterpret_cast<LRESULT>(label.Brush()), colourResult);
    // At least one: the static may also ask for its colour when it paints.
    EXPECT_GE(label.colourRequests, 1);
    EXPECT_EQ(1, label.clicks);
    EXPECT_EQ(0, commandsSeenByDialog);  // handled by the control, not passed on
    // Unhooked when the window went.
    EXPECT_EQ(nullptr, label.m_hWnd);
    EXPECT_FALSE(label.IsSubclassed());
}

}  // namespace
