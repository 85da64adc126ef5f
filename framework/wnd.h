// CWnd: a thin wrapper around a window handle, with the framework's names for the calls the
// dialogs make. A CWnd borrows its handle: it never destroys the window, and copying one copies
// the handle only.
//
// A wrapper can also subclass its window (SubclassWindow): its WindowProc then sees every
// message first, and messages that a dialog reflects back to its controls (WM_COMMAND and
// WM_NOTIFY from the control, WM_DRAWITEM, WM_MEASUREITEM, WM_CTLCOLOR*) reach OnChildNotify.
// The custom controls build on that. A subclassed window is unhooked again when it is destroyed
// (WM_NCDESTROY) or when the wrapper is, whichever comes first.
//
// Texts are code page 936 byte strings through the narrow ("A") entry points. No exception ever
// leaves a window procedure of this framework: the procedures catch at the boundary.
#pragma once

#include <windows.h>

#include <string>

class CWnd {
public:
    CWnd() = default;
    explicit CWnd(HWND hwnd) : m_hWnd(hwnd) {}
    // A copy borrows the same handle but never takes over a subclassing.
    CWnd(const CWnd& other) : m_hWnd(other.m_hWnd) {}
    CWnd& operator=(const CWnd& other);
    virtual ~CWnd();

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // Borrowing: Attach takes a handle without subclassing; Detach gives it back.
    void Attach(HWND hwnd);
    HWND Detach();

    // Subclassing: false when `hwnd` is not a window or is already subclassed by a wrapper.
    // On success PreSubclassWindow runs once the wrapper holds the handle.
    bool SubclassWindow(HWND hwnd);
    bool SubclassDlgItem(int id, CWnd* parent);
    HWND UnsubclassWindow();
    bool IsSubclassed() const { return previousProc_ != nullptr; }
    // The wrapper that subclasses `hwnd`, or null.
    static CWnd* FromHandlePermanent(HWND hwnd);

    // Window text in code page 936.
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    int GetWindowTextLength() const;

    // A child by control id; the result borrows the child's handle (null handle when none).
    CWnd GetDlgItem(int id) const;
    HWND GetDlgItemHandle(int id) const;
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;
    int GetDlgCtrlID() const;

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    // Sends the message to every child, grandchild... of this window.
    void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    BOOL IsWindow() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL ShowWindow(int command);
    BOOL IsWindowVisible() const;
    HWND SetFocus();
    CWnd GetParent() const;
    DWORD GetStyle() const;
    void GetClientRect(RECT* rect) const;
    void GetWindowRect(RECT* rect) const;
    BOOL MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void Invalidate(BOOL erase = TRUE);
    void SetFont(HFONT font, BOOL redraw = TRUE);
    HFONT GetFont() const;
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse);
    BOOL KillTimer(UINT_PTR id);
    BOOL DestroyWindow();
    // A message box owned by this window.
    int MessageBox(const std::string& text, const std::string& caption, UINT type = MB_OK);
    // Centres the window over its owner, or over the work area when it has none.
    void CenterWindow();

    HWND m_hWnd = nullptr;

protected:
    // Every message of a subclassed window; the default hands it to the original procedure.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Calls the window's original procedure.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // A notification the parent dialog reflected back to this control. Return true when handled,
    // with the message's result in `result` (for WM_CTLCOLOR* the brush).
    virtual bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // After WM_NCDESTROY, once the window is gone and the wrapper unhooked.
    virtual void PostNcDestroy() {}
    // Right after SubclassWindow bound the wrapper: where a control adjusts its styles.
    virtual void PreSubclassWindow() {}

    friend class CDialog;
    // Offers a message a parent received from `child` to the child's wrapper, if it has one.
    static bool ReflectToChild(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

private:
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    WNDPROC previousProc_ = nullptr;
};
