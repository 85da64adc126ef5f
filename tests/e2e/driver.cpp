/*
 * Drives another process's windows from the test side. It lists a process's top-level and child
 * windows, reads their text with timeouts, and wraps dialogs so tests can click, type and press
 * wizard buttons. SetupProcess launches or adopts the setup process and waits for its dialogs or
 * its exit. Waiting is built on PollUntil over FindDialogs, so each poll enumerates the windows
 * again. Text is read with "A" messages and turned from code page 936 into UTF-8 only for logs.
 * RemoteListView copies list-view structures into the target's memory, because those messages
 * carry pointers that must be valid in the list's own process.
 */
#include "tests/e2e/driver.h"

#include <commctrl.h>
#include <prsht.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/support/files.h"

namespace e2e {
namespace {

// How long one cross-process read may take before the window counts as not answering.
constexpr UINT kAnswerTimeoutMs = 2000;

// Cross-process queries go through here so that a hung target gives false after kAnswerTimeoutMs
// instead of blocking the test. The result is zeroed first, so callers see 0 on failure.
bool SendWithTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR& result) {
    result = 0;
    return SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                               kAnswerTimeoutMs, &result) != 0;
}

// Carries the filter and the output vector through the single LPARAM that EnumWindows passes on.
struct EnumState {
    DWORD pid;
    bool includeHidden;
    std::vector<HWND>* out;
};

// Keeps a window only when its owning process is pid, and a hidden one only when includeHidden is
// set. Returning TRUE lets enumeration go on over every top-level window.
BOOL CALLBACK CollectTopLevel(HWND window, LPARAM param) {
    auto* state = reinterpret_cast<EnumState*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == state->pid && (state->includeHidden || IsWindowVisible(window))) state->out->push_back(window);
    return TRUE;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

// "#32770" is the system dialog class, which message boxes and property sheets use.
bool IsDialogClass(HWND window) { return ClassNameOf(window) == "#32770"; }

}  // namespace

// Goes from code page 936 through UTF-16 to UTF-8, asking each conversion for its size with a null
// buffer before filling. Empty input, or a conversion that fails, returns the original bytes
// unchanged.
std::string ForLog(const std::string& text) {
    if (text.empty()) return text;
    const int wide = MultiByteToWideChar(936, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (wide <= 0) return text;
    std::wstring utf16(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(936, 0, text.data(), static_cast<int>(text.size()), &utf16[0], wide);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return text;
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, &utf8[0], bytes, nullptr, nullptr);
    return utf8;
}

// The buffer starts zeroed, so a failed call gives an empty name; longer names are cut to 255
// bytes.
std::string ClassNameOf(HWND window) {
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string TextOf(HWND window) {
    // A null window, a timeout or a hung target all give an empty string, which looks the same as
    // an empty text.
    if (!window) return {};
    DWORD_PTR length = 0;
    if (!SendWithTimeout(window, WM_GETTEXTLENGTH, 0, 0, length)) return {};
    // WM_GETTEXTLENGTH may overstate the length of an "A" text (it can count UTF-16 units twice);
    // the buffer only needs to be big enough.
    std::string text(length + 2, '\0');
    DWORD_PTR copied = 0;
    if (!SendWithTimeout(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]), copied)) return {};
    // Keeps the copied count when it fits; otherwise drops the last slot. Example: length 10 gives
    // a 12-byte buffer, and 10 copied leaves 10 bytes.
    text.resize(copied < text.size() ? copied : text.size() - 1);
    // Some controls report the copied count in characters; cut at the terminator to be sure.
    const std::size_t zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
    return text;
}

int ControlIdOf(HWND window) { return GetDlgCtrlID(window); }

std::vector<HWND> TopLevelWindows(DWORD pid, bool includeHidden) {
    std::vector<HWND> windows;
    EnumState state{pid, includeHidden, &windows};
    EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&state));
    return windows;
}

// EnumChildWindows reaches descendants at every depth, not only direct children.
std::vector<HWND> ChildWindows(HWND window) {
    std::vector<HWND> children;
    EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&children));
    return children;
}

// One line per window for failure messages: class and caption, then each visible child as {id
// class "text"}. The whole report is converted to UTF-8 once; with no window at all a placeholder
// is returned.
std::string DescribeWindows(DWORD pid) {
    std::string report;
    for (HWND window : TopLevelWindows(pid)) {
        report += "[" + ClassNameOf(window) + "] \"" + TextOf(window) + "\"";
        for (HWND child : ChildWindows(window)) {
            if (!IsWindowVisible(child)) continue;
            char id[16];
            std::snprintf(id, sizeof id, "%d", ControlIdOf(child));
            report += std::string(" {") + id + " " + ClassNameOf(child) + " \"" + TextOf(child) + "\"}";
        }
        report += "\n";
    }
    return report.empty() ? "(no visible window)\n" : ForLog(report);
}

// --- Dialog ---------------------------------------------------------------------------------

std::string Dialog::ControlText(int id) const { return TextOf(Control(id)); }

// True only for a visible Static control in icon style that currently holds an icon handle; an
// icon-style Static with no icon set does not count.
bool Dialog::HasIcon() const {
    for (HWND child : ChildWindows(window_)) {
        if (ClassNameOf(child) != "Static") continue;
        const LONG style = GetWindowLongA(child, GWL_STYLE);
        if ((style & SS_TYPEMASK) != SS_ICON || !IsWindowVisible(child)) continue;
        DWORD_PTR icon = 0;
        if (SendWithTimeout(child, STM_GETICON, 0, 0, icon) && icon != 0) return true;
    }
    return false;
}

// Posted rather than sent, so this returns before the wizard has moved on. Callers must poll for
// the change, as demo_walk does with the caption.
bool Dialog::PressWizardButton(int psbtn) const {
    return PostMessageA(window_, PSM_PRESSBUTTON, static_cast<WPARAM>(psbtn), 0) != 0;
}

HWND Dialog::CurrentPage() const {
    DWORD_PTR page = 0;
    // Null on a timeout, and also when the wizard answers with no page.
    if (!SendWithTimeout(window_, PSM_GETCURRENTPAGEHWND, 0, 0, page)) return nullptr;
    return reinterpret_cast<HWND>(page);
}

// Posting means a modal dialog opened by the click cannot block this call. Returns false when no
// control has this id.
bool Dialog::Click(int id) const {
    HWND button = Control(id);
    return button != nullptr && PostMessageA(button, BM_CLICK, 0, 0) != 0;
}

// Sent synchronously; the system marshals WM_SETTEXT's string into the edit's process. Success
// also needs a nonzero result from the control.
bool Dialog::TypeText(int id, const std::string& text) const {
    HWND edit = Control(id);
    DWORD_PTR result = 0;
    return edit != nullptr &&
           SendWithTimeout(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), result) && result != 0;
}

// Matchers are predicates over Dialog, used by FindDialogs and WaitForDialog. The lambdas capture
// by value, so they outlive the call that built them.
DialogMatch AnyMessageBox() {
    return [](const Dialog& d) { return d.IsMessageBox(); };
}

DialogMatch MessageBoxWithCaption(const std::string& caption) {
    return [caption](const Dialog& d) { return d.IsMessageBox() && d.Caption() == caption; };
}

DialogMatch DialogWithControl(int id) {
    return [id](const Dialog& d) { return d.HasControl(id); };
}

DialogMatch AnyWizard() {
    return [](const Dialog& d) { return d.IsWizard(); };
}

// Only dialog-class windows reach the matcher. Matches keep the enumeration order.
std::vector<Dialog> FindDialogs(DWORD pid, const DialogMatch& match) {
    std::vector<Dialog> found;
    for (HWND window : TopLevelWindows(pid)) {
        if (!IsDialogClass(window)) continue;
        Dialog dialog(window);
        if (match(dialog)) found.push_back(dialog);
    }
    return found;
}

// Polls until a dialog matches, the timeout passes, or keepWaiting returns false. When nothing
// matches, the Dialog comes back default-constructed. With no keepWaiting given, only a match or
// the timeout stops the wait.
Dialog WaitForDialog(DWORD pid, const DialogMatch& match, DWORD timeoutMs, const std::function<bool()>& keepWaiting) {
    Dialog found;
    testsupport::PollUntil(
        [&] {
            const auto dialogs = FindDialogs(pid, match);
            if (!dialogs.empty()) {
                found = dialogs.front();
                return true;
            }
            return keepWaiting && !keepWaiting();
        },
        timeoutMs);
    return found;
}

bool WaitForClose(const Dialog& dialog, DWORD timeoutMs) {
    // A window that is hidden counts as closed, just like one that is destroyed.
    return testsupport::PollUntil([&] { return !IsWindow(dialog.Window()) || !IsWindowVisible(dialog.Window()); },
                                  timeoutMs);
}

// --- SetupProcess ---------------------------------------------------------------------------

SetupProcess::~SetupProcess() {
    // The process is ended before its handle is closed, so a destroyed SetupProcess leaves no
    // setup running.
    Kill();
    if (process_) CloseHandle(process_);
}

bool SetupProcess::Start(const std::string& exePath, std::string& error, const std::string& workDir) {
    std::string folder = workDir;
    // With no workDir, the exe's folder including its trailing backslash is used; a bare file name
    // leaves folder empty, and the current directory is inherited.
    if (folder.empty()) {
        // The last "\\" that is one: a double-byte character may end in byte 0x5C.
        std::size_t slash = std::string::npos;
        for (std::size_t i = 0; i < exePath.size(); ++i) {
            // IsDBCSLeadByte uses the system ANSI code page; a lead byte and its trail byte are
            // skipped together, so a trail byte of 0x5C is never taken as a separator.
            if (IsDBCSLeadByte(static_cast<BYTE>(exePath[i])) && i + 1 < exePath.size()) ++i;
            else if (exePath[i] == '\\') slash = i;
        }
        if (slash != std::string::npos) folder = exePath.substr(0, slash + 1);
    }
    std::string commandLine = "\"" + exePath + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // The command line is just the quoted exe path. CreateProcessA may write to that buffer, which
    // is why it is a mutable string.
    if (!CreateProcessA(exePath.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        char text[64];
        std::snprintf(text, sizeof text, "CreateProcess failed, error %lu: ", GetLastError());
        error = text + exePath;
        return false;
    }
    // Only the process handle is kept; the thread handle is not needed.
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    pid_ = info.dwProcessId;
    return true;
}

bool SetupProcess::Adopt(DWORD pid, std::string& error) {
    // Full access covers both the waits and TerminateProcess. A process already held is killed and
    // its handle closed before the new one is taken over.
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid);
    if (!process) {
        error = "cannot open process " + std::to_string(pid);
        return false;
    }
    Kill();
    if (process_) CloseHandle(process_);
    process_ = process;
    pid_ = pid;
    return true;
}

bool SetupProcess::IsRunning() const {
    // A zero-timeout wait returning WAIT_TIMEOUT means the process has not signalled, so it is
    // still running. With no process held, this returns false.
    return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

std::vector<Dialog> SetupProcess::Dialogs(const DialogMatch& match) const { return FindDialogs(pid_, match); }

Dialog SetupProcess::WaitForDialog(const DialogMatch& match, DWORD timeoutMs) const {
    // Passing IsRunning as keepWaiting ends the wait as soon as the process exits, instead of
    // running out the timeout.
    return e2e::WaitForDialog(pid_, match, timeoutMs, [this] { return IsRunning(); });
}

bool SetupProcess::WaitForExit(DWORD& exitCode, std::string& report, DWORD timeoutMs) {
    // exitCode stays STILL_ACTIVE unless the process ends in time. On a timeout, the window report
    // is taken before Kill, while there is still something to describe.
    exitCode = STILL_ACTIVE;
    if (!process_) {
        report = "no process was started";
        return false;
    }
    if (WaitForSingleObject(process_, timeoutMs) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process_, &exitCode);
        return true;
    }
    report = "the process did not end; it showed:\n" + DescribeWindows(pid_);
    Kill();
    return false;
}

// Ends the process with exit code 1, then waits up to 10 seconds for it to be gone.
void SetupProcess::Kill() {
    if (!IsRunning()) return;
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 10000);
}

DWORD ProcessOf(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

namespace {

// Collects visible dialogs of every process except exceptPid; the matcher runs only after
// enumeration, outside the callback.
struct OthersSearch {
    DWORD exceptPid;
    std::vector<HWND> windows;
};

BOOL CALLBACK CollectOthersDialog(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<OthersSearch*>(data);
    if (IsWindowVisible(window) && ProcessOf(window) != search->exceptPid && ClassNameOf(window) == "#32770")
        search->windows.push_back(window);
    return TRUE;
}

}  // namespace

std::vector<Dialog> FindDialogsOfOthers(DWORD exceptPid, const DialogMatch& match) {
    OthersSearch search{exceptPid, {}};
    EnumWindows(&CollectOthersDialog, reinterpret_cast<LPARAM>(&search));
    std::vector<Dialog> found;
    for (HWND window : search.windows)
        if (match(Dialog(window))) found.emplace_back(window);
    return found;
}

// --- RemoteListView -------------------------------------------------------------------------

bool RemoteListView::Exchange(UINT message, WPARAM wParam, void* data, std::size_t size, std::size_t textOffset,
                              LRESULT* result) const {
    // `data` goes over as it is, except that when textOffset is not 0 the pointer found there
    // is set to a 512-byte text buffer behind it, read back into the caller's buffer it named.
    constexpr std::size_t kText = 512;
    // The struct and a 512-byte text area are placed together in one allocation in the list's
    // process.
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, ProcessOf(list_));
    if (!process) return false;
    bool ok = false;
    char* remote = static_cast<char*>(VirtualAllocEx(process, nullptr, size + kText, MEM_COMMIT, PAGE_READWRITE));
    if (remote) {
        std::vector<char> local(static_cast<char*>(data), static_cast<char*>(data) + size);
        char* callerText = nullptr;
        if (textOffset) {
            // The caller's text pointer is saved, and the copy sent over points at the remote text
            // area instead.
            std::memcpy(&callerText, local.data() + textOffset, sizeof callerText);
            char* remoteText = remote + size;
            std::memcpy(local.data() + textOffset, &remoteText, sizeof remoteText);
        }
        DWORD_PTR answer = 0;
        SIZE_T moved = 0;
        if (WriteProcessMemory(process, remote, local.data(), size, &moved) &&
            SendMessageTimeoutA(list_, message, wParam, reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG, 5000, &answer) &&
            ReadProcessMemory(process, remote, local.data(), size, &moved)) {
            ok = true;
            if (textOffset) {
                char text[kText] = {};
                ok = ReadProcessMemory(process, remote + size, text, kText - 1, &moved) != FALSE;
                // Copies all 512 bytes into the caller's buffer, so that buffer must hold at least
                // 512. Only 511 are read, so the last byte stays zero and the text is always
                // terminated.
                std::memcpy(callerText, text, kText);
                // Puts the caller's pointer back, so the struct the caller sees differs only in
                // the fields the list filled.
                std::memcpy(local.data() + textOffset, &callerText, sizeof callerText);
            }
            std::memcpy(data, local.data(), size);
            if (result) *result = static_cast<LRESULT>(answer);
        }
        // Freed whether the exchange worked or not.
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    return ok;
}

int RemoteListView::ItemCount() const {
    DWORD_PTR count = 0;
    // -1 when the list does not answer within 5 seconds.
    if (!SendMessageTimeoutA(list_, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &count)) return -1;
    return static_cast<int>(count);
}

std::string RemoteListView::ItemText(int row, int column) const {
    char text[512] = {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    if (!Exchange(LVM_GETITEMTEXTA, static_cast<WPARAM>(row), &item, sizeof item, offsetof(LVITEMA, pszText), nullptr))
        return "<unreadable>";
    return text;
}

std::string RemoteListView::ColumnHeading(int column) const {
    char text[512] = {};
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT;
    col.pszText = text;
    col.cchTextMax = sizeof text;
    LRESULT ok = 0;
    if (!Exchange(LVM_GETCOLUMNA, static_cast<WPARAM>(column), &col, sizeof col, offsetof(LVCOLUMNA, pszText), &ok) || !ok)
        return "<unreadable>";
    return text;
}

bool RemoteListView::ItemRect(int row, RECT& rect) const {
    // LVM_GETITEMRECT reads the rectangle kind from left on input; LVIR_LABEL asks for the label's
    // bounds in client coordinates.
    rect = RECT{LVIR_LABEL, 0, 0, 0};
    LRESULT ok = 0;
    return Exchange(LVM_GETITEMRECT, static_cast<WPARAM>(row), &rect, sizeof rect, 0, &ok) && ok;
}

bool RemoteListView::ClickRow(int row) const {
    RECT rect;
    if (!ItemRect(row, rect)) return false;
    // Clicks the centre of the label. Example: rect 10,20,110,36 gives the point (60,28).
    const LPARAM at = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    return PostMessageA(list_, WM_LBUTTONDOWN, MK_LBUTTON, at) && PostMessageA(list_, WM_LBUTTONUP, 0, at);
}

bool RemoteListView::DoubleClickRow(int row) const {
    RECT rect;
    // The single click comes first, so the list receives down, up, double-click, up, in the order
    // a real double click produces.
    if (!ClickRow(row) || !ItemRect(row, rect)) return false;
    const LPARAM at = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    return PostMessageA(list_, WM_LBUTTONDBLCLK, MK_LBUTTON, at) && PostMessageA(list_, WM_LBUTTONUP, 0, at);
}

int RemoteListView::SelectionMark() const {
    DWORD_PTR mark = 0;
    // -2 marks a timeout, kept apart from -1, which the list returns when it has no selection
    // mark.
    if (!SendMessageTimeoutA(list_, LVM_GETSELECTIONMARK, 0, 0, SMTO_ABORTIFHUNG, 5000, &mark)) return -2;
    return static_cast<int>(static_cast<LRESULT>(mark));
}

// --- disk -----------------------------------------------------------------------------------

StagingSnapshot StagingSnapshot::Take() {
    StagingSnapshot snapshot;
    WIN32_FIND_DATAA data;
    // Only directories in the temp folder whose names end in "_zavo" are recorded. When nothing
    // matches, the snapshot is empty.
    HANDLE find = FindFirstFileA((testsupport::TempFolder() + "*_zavo").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return snapshot;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) snapshot.names_.insert(data.cFileName);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return snapshot;
}

// Lists names present now and absent before; folders that have since disappeared are not reported.
std::vector<std::string> StagingSnapshot::AddedSince(const StagingSnapshot& before) const {
    std::vector<std::string> added;
    for (const auto& name : names_)
        if (!before.names_.count(name)) added.push_back(name);
    return added;
}

}  // namespace e2e
