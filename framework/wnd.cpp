/*
 * Holds the subclassing machinery and thin wrappers over the narrow window calls. SubclassWindow
 * records the wrapper in a window property and swaps in SubclassProc. Each message then finds its
 * wrapper through that property and goes to the virtual WindowProc, whose default, DefWindowProc,
 * calls the procedure that was swapped out. FromHandlePermanent and ReflectToChild use the same
 * property, so only a subclassed child ever reaches OnChildNotify. The hook comes off at
 * WM_NCDESTROY, or in UnsubclassWindow, which the destructor, Attach, Detach and assignment call;
 * most other members forward to the matching system call on m_hWnd.
 */
#include "framework/wnd.h"

#include <vector>

#include "format/exception_guard.h"

namespace {

// Window property that names the wrapper subclassing a window. A property rather than
// GWLP_USERDATA, which the window's own class may already use.
const char kWrapperProperty[] = "ZavoWndWrapper";

}  // namespace

// The target first drops its own subclassing; previousProc_ is not copied, so the result only
// borrows the other handle.
CWnd& CWnd::operator=(const CWnd& other) {
    if (this != &other) {
        UnsubclassWindow();
        m_hWnd = other.m_hWnd;
    }
    return *this;
}

// Unhooks first, so the window's property never names a destroyed wrapper that SubclassProc would
// still call.
CWnd::~CWnd() { UnsubclassWindow(); }

void CWnd::Attach(HWND hwnd) {
    UnsubclassWindow();
    m_hWnd = hwnd;
}

// When subclassed, UnsubclassWindow restores the procedure, clears m_hWnd and returns the handle;
// otherwise the handle is simply dropped.
HWND CWnd::Detach() {
    if (IsSubclassed()) return UnsubclassWindow();
    HWND hwnd = m_hWnd;
    m_hWnd = nullptr;
    return hwnd;
}

bool CWnd::SubclassWindow(HWND hwnd) {
    // One property per window holds one wrapper, so a window already subclassed (by this or any
    // wrapper) is refused. The property is set before the procedure is swapped, so the first
    // message that reaches SubclassProc already finds the wrapper.
    if (!::IsWindow(hwnd) || FromHandlePermanent(hwnd)) return false;
    UnsubclassWindow();
    if (!SetPropA(hwnd, kWrapperProperty, this)) return false;
    const LONG_PTR previous =
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::SubclassProc));
    // SetWindowLongPtrA returns 0 on failure; the property is removed again so FromHandlePermanent
    // never reports a wrapper that is not hooked.
    if (!previous) {
        RemovePropA(hwnd, kWrapperProperty);
        return false;
    }
    previousProc_ = reinterpret_cast<WNDPROC>(previous);
    m_hWnd = hwnd;
    // Runs after m_hWnd is set, so an override can already send messages to the control.
    PreSubclassWindow();
    return true;
}

bool CWnd::SubclassDlgItem(int id, CWnd* parent) {
    return parent && SubclassWindow(::GetDlgItem(parent->m_hWnd, id));
}

// A wrapper that only borrows its handle is left untouched and just gets its handle back; a
// subclassed one loses both handle and saved procedure.
HWND CWnd::UnsubclassWindow() {
    HWND hwnd = m_hWnd;
    if (previousProc_) {
        // For a window that is already gone only the wrapper's own state is cleared.
        if (::IsWindow(hwnd)) {
            SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousProc_));
            RemovePropA(hwnd, kWrapperProperty);
        }
        previousProc_ = nullptr;
        m_hWnd = nullptr;
    }
    return hwnd;
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    return hwnd ? static_cast<CWnd*>(GetPropA(hwnd, kWrapperProperty)) : nullptr;
}

// The wrapper is looked up on every message; with none, or one already unhooked, the system
// default answers.
LRESULT CALLBACK CWnd::SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* self = FromHandlePermanent(hwnd);
    if (!self || !self->previousProc_) return ::DefWindowProcA(hwnd, message, wParam, lParam);
    // Copied before the call: WindowProc may unhook the wrapper and clear previousProc_, and the
    // fallback below still needs the procedure.
    const WNDPROC previous = self->previousProc_;
    LRESULT result = 0;
    ZAVO_TRY {
        result = self->WindowProc(message, wParam, lParam);
    } ZAVO_CATCH(...) {
        // The handler gave up half way; the original procedure keeps the control usable (a
        // paint message left unanswered would only come back for ever).
        result = CallWindowProcA(previous, hwnd, message, wParam, lParam);
    }
    // WM_NCDESTROY is the window's last message. PostNcDestroy runs only after the wrapper is
    // unhooked and cleared, and nothing after it touches self.
    if (message == WM_NCDESTROY) {
        // The window is gone: unhook so the wrapper never calls into a dead handle.
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        RemovePropA(hwnd, kWrapperProperty);
        self->previousProc_ = nullptr;
        self->m_hWnd = nullptr;
        ZAVO_TRY {
            self->PostNcDestroy();
        } ZAVO_CATCH(...) {
        }
    }
    return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(message, wParam, lParam);
}

// A wrapper without a saved procedure (a borrowed handle) goes to the system default.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (previousProc_) return CallWindowProcA(previousProc_, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

bool CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return false; }

// A child without a wrapper gives false, so the parent handles the message itself.
bool CWnd::ReflectToChild(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    CWnd* wrapper = FromHandlePermanent(child);
    return wrapper && wrapper->OnChildNotify(message, wParam, lParam, result);
}

void CWnd::SetWindowText(const std::string& text) { ::SetWindowTextA(m_hWnd, text.c_str()); }

std::string CWnd::GetWindowText() const {
    // The length can be an overestimate for texts in two character sets; the copy says how much
    // it really wrote.
    const int length = ::GetWindowTextLengthA(m_hWnd);
    // A length of 0 returns at once, without a buffer.
    if (length <= 0) return std::string();
    // One byte more than the length for the terminator that GetWindowTextA writes.
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    const int copied = ::GetWindowTextA(m_hWnd, buffer.data(), static_cast<int>(buffer.size()));
    return std::string(buffer.data(), copied > 0 ? static_cast<std::size_t>(copied) : 0u);
}

int CWnd::GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hWnd); }

// The copy constructor takes only the handle, so the temporary's destructor unhooks nothing, even
// when the child is subclassed by another wrapper.
CWnd CWnd::GetDlgItem(int id) const { return CWnd(GetDlgItemHandle(id)); }

HWND CWnd::GetDlgItemHandle(int id) const { return ::GetDlgItem(m_hWnd, id); }

void CWnd::SetDlgItemText(int id, const std::string& text) { ::SetDlgItemTextA(m_hWnd, id, text.c_str()); }

std::string CWnd::GetDlgItemText(int id) const { return GetDlgItem(id).GetWindowText(); }

int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

namespace {

// Packs the message so it fits through the single LPARAM the enumeration callback receives.
struct DescendantMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

BOOL CALLBACK SendToDescendant(HWND child, LPARAM data) {
    const DescendantMessage* m = reinterpret_cast<const DescendantMessage*>(data);
    ::SendMessageA(child, m->message, m->wParam, m->lParam);
    // TRUE keeps the enumeration going to the next window.
    return TRUE;
}

}  // namespace

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam) const {
    DescendantMessage m{message, wParam, lParam};
    // EnumChildWindows already walks the whole tree below the window, not only its children.
    EnumChildWindows(m_hWnd, &SendToDescendant, reinterpret_cast<LPARAM>(&m));
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::IsWindow() const { return ::IsWindow(m_hWnd); }

BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }

BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }

BOOL CWnd::ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }

BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }

HWND CWnd::SetFocus() { return ::SetFocus(m_hWnd); }

CWnd CWnd::GetParent() const { return CWnd(::GetParent(m_hWnd)); }

DWORD CWnd::GetStyle() const { return static_cast<DWORD>(GetWindowLongPtrA(m_hWnd, GWL_STYLE)); }

void CWnd::GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }

void CWnd::GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }

BOOL CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    return ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

void CWnd::Invalidate(BOOL erase) { InvalidateRect(m_hWnd, nullptr, erase); }

void CWnd::SetFont(HFONT font, BOOL redraw) {
    // WM_SETFONT takes the redraw flag in the low word of lParam.
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), MAKELPARAM(redraw, 0));
}

HFONT CWnd::GetFont() const { return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); }

// With no timer procedure, each tick arrives as WM_TIMER at this window.
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse) { return ::SetTimer(m_hWnd, id, elapse, nullptr); }

BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

BOOL CWnd::DestroyWindow() { return ::DestroyWindow(m_hWnd); }

int CWnd::MessageBox(const std::string& text, const std::string& caption, UINT type) {
    return ::MessageBoxA(m_hWnd, text.c_str(), caption.c_str(), type);
}

// The work area starts as the primary one from SPI_GETWORKAREA and is replaced by the nearest
// monitor's when that lookup succeeds. Example with no owner, area 0..1024 x 0..768 and a 400 x
// 300 window: x = (0 + 1024 - 400) / 2 = 312, y = (0 + 768 - 300) / 2 = 234.
void CWnd::CenterWindow() {
    RECT window{};
    if (!::GetWindowRect(m_hWnd, &window)) return;
    RECT area{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    if (const HMONITOR monitor = MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST)) {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (GetMonitorInfoA(monitor, &info)) area = info.rcWork;
    }
    RECT over = area;
    const HWND owner = GetWindow(m_hWnd, GW_OWNER);
    // An owner that is hidden or minimised has no useful rectangle, so the window centres on the
    // work area instead.
    if (owner && ::IsWindowVisible(owner) && !IsIconic(owner)) ::GetWindowRect(owner, &over);

    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    int x = (over.left + over.right - width) / 2;
    int y = (over.top + over.bottom - height) / 2;
    // Keep it on the work area, top-left corner first, so a dialog larger than the screen shows
    // its caption.
    if (x + width > area.right) x = area.right - width;
    if (y + height > area.bottom) y = area.bottom - height;
    // Example: a 900-high window in a 768-high area gets y = -66, then -132 from the bottom check,
    // then 0 here, so its caption stays on screen.
    if (x < area.left) x = area.left;
    if (y < area.top) y = area.top;
    // Moves only; SWP_NOSIZE keeps the size, and the window is neither reordered nor activated.
    SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
