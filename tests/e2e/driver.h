// The GUI driver of the end-to-end tests: starts a setup executable as a real process in the test's
// Wine prefix and display, finds its windows, reads and presses what a user would, and waits for
// it to end. Everything here works from outside the process under test, through the window
// manager only; nothing is injected into it.
//
// Rules the driver keeps (each one bit us or is a known trap under Wine):
// - Button presses are *posted* (BM_CLICK, PSM_PRESSBUTTON): a handler that opens a modal box
//   would block a sent message until the box closes, and the driver would hang with it.
// - Reads that need the other process's answer (WM_GETTEXT, PSM_GETCURRENTPAGEHWND) go through
//   SendMessageTimeout: a user-interface thread that is blocked on purpose (the extraction
//   dialog's Cancel waits up to 5 s for its worker) must not hang the test.
// - Every wait is a bounded poll (testsupport::PollUntil), never a fixed sleep.
// - Texts are read with the "A" calls, so they are code page 936 bytes, like the literals of the
//   tests (built with -fexec-charset=CP936).
#pragma once

#include <windows.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/message_boxes.h"
#include "tests/support/wait.h"

namespace e2e {

// Limits generous enough for a loaded machine running Wine; a test that reaches one has failed.
inline constexpr DWORD kWindowTimeoutMs = 20000;
inline constexpr DWORD kExitTimeoutMs = 30000;

// Wizard buttons of a property sheet.
inline constexpr int kWizardBackId = 12323;
inline constexpr int kWizardNextId = 12324;
inline constexpr int kWizardFinishId = 12325;

// `text` (code page 936 bytes, as read from a window) in UTF-8, for failure messages: the test
// logs are read on Linux, where the raw bytes are unreadable.
std::string ForLog(const std::string& text);

// --- windows --------------------------------------------------------------------------------

std::string ClassNameOf(HWND window);
// WM_GETTEXT through SendMessageTimeout; empty when the window does not answer in time.
std::string TextOf(HWND window);
int ControlIdOf(HWND window);

// Top-level windows owned by process `pid`, in z-order. Hidden ones only when asked.
std::vector<HWND> TopLevelWindows(DWORD pid, bool includeHidden = false);
// Direct and indirect children of `window`.
std::vector<HWND> ChildWindows(HWND window);
// One line per visible top-level window of `pid` with its class, caption and control texts;
// for failure messages ("what was on the screen instead").
std::string DescribeWindows(DWORD pid);

// A dialog window ("#32770") seen from outside: a message box, the extraction dialog, a wizard.
class Dialog {
public:
    Dialog() = default;
    explicit Dialog(HWND window) : window_(window) {}

    HWND Window() const { return window_; }
    explicit operator bool() const { return window_ != nullptr && IsWindow(window_); }
    bool IsOpen() const { return static_cast<bool>(*this); }

    std::string Caption() const { return TextOf(window_); }
    HWND Control(int id) const { return GetDlgItem(window_, id); }
    bool HasControl(int id) const { return Control(id) != nullptr; }
    std::string ControlText(int id) const;

    // A message box has the static of id 0xFFFF holding its text.
    bool IsMessageBox() const { return testsupport::IsMessageBoxWindow(window_); }
    std::string MessageText() const { return ControlText(testsupport::kMessageBoxTextId); }
    // True when the box shows an icon (the icon static is visible and holds one). The
    // platform's icons cannot be told apart from another process, but the system's boxes
    // differ in having one or none.
    bool HasIcon() const;

    // A wizard is recognised by its Next button.
    bool IsWizard() const { return HasControl(kWizardNextId); }
    // PSM_PRESSBUTTON (PSBTN_NEXT, PSBTN_BACK, PSBTN_FINISH, PSBTN_CANCEL), posted.
    bool PressWizardButton(int psbtn) const;
    // PSM_GETCURRENTPAGEHWND; null when the sheet does not answer.
    HWND CurrentPage() const;

    // BM_CLICK posted to control `id`; false when there is no such control.
    bool Click(int id) const;
    // WM_SETTEXT into control `id` (an edit sends EN_CHANGE to its dialog as for typing).
    bool TypeText(int id, const std::string& text) const;

private:
    HWND window_ = nullptr;
};

// Predicates for WaitForDialog.
using DialogMatch = std::function<bool(const Dialog&)>;
DialogMatch AnyMessageBox();
DialogMatch MessageBoxWithCaption(const std::string& caption);
DialogMatch DialogWithControl(int id);
DialogMatch AnyWizard();

// Visible top-level dialogs ("#32770") of process `pid` that match, in z-order.
std::vector<Dialog> FindDialogs(DWORD pid, const DialogMatch& match);
// The first of them to appear within `timeoutMs`; an empty Dialog when none did, or when
// `keepWaiting` (if given) turned false first (e.g. the process ended).
Dialog WaitForDialog(DWORD pid, const DialogMatch& match, DWORD timeoutMs = kWindowTimeoutMs,
                     const std::function<bool()>& keepWaiting = nullptr);

// A process started from a setup executable. The destructor kills it if it still runs, so a
// failed test never leaves a setup behind in the prefix.
class SetupProcess {
public:
    SetupProcess() = default;
    ~SetupProcess();
    SetupProcess(const SetupProcess&) = delete;
    SetupProcess& operator=(const SetupProcess&) = delete;

    // CreateProcessA of `exePath` with no arguments, in `workDir` (the executable's own folder
    // when empty). False with `error` filled when the process could not be started.
    bool Start(const std::string& exePath, std::string& error, const std::string& workDir = "");
    // Takes over a process someone else started (a product setup the chooser started), so that
    // it can be driven, waited for and, at the end, killed like one of ours.
    bool Adopt(DWORD pid, std::string& error);

    DWORD Id() const { return pid_; }
    HANDLE Handle() const { return process_; }  // owned by this object
    bool IsRunning() const;

    // The first visible top-level dialog of the process that matches, within `timeoutMs`;
    // an empty Dialog when none appeared (or the process ended first).
    Dialog WaitForDialog(const DialogMatch& match, DWORD timeoutMs = kWindowTimeoutMs) const;
    // Dialogs currently shown that match.
    std::vector<Dialog> Dialogs(const DialogMatch& match) const;

    // Waits for the process to end. True with `exitCode` set when it ended in time; false when
    // it did not, in which case it is killed and `report` says what it was showing.
    bool WaitForExit(DWORD& exitCode, std::string& report, DWORD timeoutMs = kExitTimeoutMs);
    void Kill();

private:
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
};

// Visible top-level dialogs of every process but `exceptPid` that match, in z-order.
std::vector<Dialog> FindDialogsOfOthers(DWORD exceptPid, const DialogMatch& match);
DWORD ProcessOf(HWND window);

// A list view of another process, read and clicked as a user would. Its item texts and
// rectangles travel through a buffer made in that process (the list's messages carry pointers,
// which the system does not carry across processes).
class RemoteListView {
public:
    explicit RemoteListView(HWND list) : list_(list) {}
    int ItemCount() const;
    std::string ItemText(int row, int column) const;
    std::string ColumnHeading(int column) const;
    // The row's rectangle in the list's client coordinates; false when it cannot be read.
    bool ItemRect(int row, RECT& rect) const;
    // A click, or a double-click, in the middle of the row's first column (posted).
    bool ClickRow(int row) const;
    bool DoubleClickRow(int row) const;
    int SelectionMark() const;

private:
    bool Exchange(UINT message, WPARAM wParam, void* data, std::size_t size, std::size_t textOffset,
                  LRESULT* result) const;
    HWND list_;
};

// Waits until `dialog` is gone (closed or destroyed) or `timeoutMs` has passed.
bool WaitForClose(const Dialog& dialog, DWORD timeoutMs = kWindowTimeoutMs);

// --- disk -----------------------------------------------------------------------------------

// The staging folders ("*_zavo") in the user's temporary folder at one moment: compare a
// snapshot taken before a run with one taken after it to see what the run left behind.
class StagingSnapshot {
public:
    static StagingSnapshot Take();
    // Folders present in this snapshot that were not in `before`.
    std::vector<std::string> AddedSince(const StagingSnapshot& before) const;
    const std::set<std::string>& Names() const { return names_; }

private:
    std::set<std::string> names_;
};

}  // namespace e2e
