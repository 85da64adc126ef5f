#include "controls/link_label.h"

#include <shellapi.h>
#include <windowsx.h>

#include "framework/app.h"
#include "framework/mbcs.h"
#include "format/decimal_text.h"

namespace {

constexpr COLORREF kNormalColour = RGB(0, 0, 238);
constexpr COLORREF kVisitedColour = RGB(85, 26, 139);
constexpr COLORREF kHoverColour = RGB(255, 0, 0);

// The hand cursor's resource id in the Help program.
constexpr WORD kHelpHandCursorId = 106;

// The shell's error codes as the user reads them (English, like the framework's own texts).
struct OpenErrorText {
    int code;
    const char* text;
};
constexpr OpenErrorText kOpenErrorTexts[] = {
    {0, "The operating system is out\nof memory or resources."},
    {SE_ERR_FNF, "The specified file was not found."},
    {SE_ERR_PNF, "The specified path was not found."},
    {SE_ERR_ACCESSDENIED, "The operating system denied\naccess to the specified file."},
    {SE_ERR_OOM, "There was not enough memory to complete the operation."},
    {ERROR_BAD_FORMAT, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
    {SE_ERR_SHARE, "A sharing violation occurred. "},
    {SE_ERR_ASSOCINCOMPLETE, "The filename association is\nincomplete or invalid."},
    {SE_ERR_DDETIMEOUT, "The DDE transaction could not\nbe completed because the request timed out."},
    {SE_ERR_DDEFAIL, "The DDE transaction failed."},
    {SE_ERR_DDEBUSY,
     "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."},
    {SE_ERR_NOASSOC, "There is no application associated\nwith the given filename extension."},
    {SE_ERR_DLLNOTFOUND, "The specified dynamic-link library was not found."},
};
constexpr char kOpenErrorIntro[] = "Unable to open hyperlink:\n\n";

// The default value of HKEY_CLASSES_ROOT\`path` as text: query access only, at most MAX_PATH
// bytes (a longer value fails the lookup; it is never cut). REG_EXPAND_SZ is expanded, as the
// shell would. False when the key cannot be opened, the value cannot be read, or it is empty or
// not text.
bool ReadClassesRootDefault(const std::string& path, std::string& value) {
    UniqueRegKey key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, key.Put()) != ERROR_SUCCESS) return false;
    char buffer[MAX_PATH] = {};
    DWORD type = 0;
    DWORD size = sizeof buffer;
    if (RegQueryValueExA(key.Get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    // Stored without its terminating zero, or with several: the text ends at the first zero.
    std::string text(buffer, size);
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    if (type == REG_EXPAND_SZ) {
        const DWORD needed = ExpandEnvironmentStringsA(text.c_str(), nullptr, 0);
        if (needed == 0) return false;
        std::string expanded(needed, '\0');
        const DWORD written = ExpandEnvironmentStringsA(text.c_str(), &expanded[0], needed);
        if (written == 0 || written > needed) return false;
        expanded.resize(written - 1);
        text = expanded;
    }
    if (text.empty()) return false;
    value = text;
    return true;
}

// The Help program's hand cursor, copied (the library is let go before the cursor is used), or
// null. Loaded as a data file by full path: only its resources are wanted, so none of its code
// runs and nothing it imports is looked for.
HCURSOR CopyHelpHandCursor() {
    char windows[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryA(windows, sizeof windows);
    if (length == 0 || length >= sizeof windows) return nullptr;
    const std::string path = mbcs::WithTrailingBackslash(std::string(windows, length)) + "winhlp32.exe";
    if (path.size() >= MAX_PATH) return nullptr;
    UniqueModule help(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!help) return nullptr;
    const HCURSOR shared = LoadCursorA(help.Get(), MAKEINTRESOURCEA(kHelpHandCursorId));
    return shared ? CopyCursor(shared) : nullptr;
}

// A window's DC for one scope.
class ScopedWindowDc {
public:
    explicit ScopedWindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
    ~ScopedWindowDc() {
        if (dc_) ReleaseDC(window_, dc_);
    }
    ScopedWindowDc(const ScopedWindowDc&) = delete;
    ScopedWindowDc& operator=(const ScopedWindowDc&) = delete;
    HDC Get() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

}  // namespace

std::string MakeHtmOpenCommand(const std::string& registeredCommand, const std::string& link) {
    // '"', '%' and '1' lie below 0x40, so they are never the trail byte of a double-byte
    // character: a plain byte search finds only real placeholders.
    std::size_t cut = registeredCommand.find("\"%1\"");
    if (cut == std::string::npos) cut = registeredCommand.find("%1");
    const std::string program =
        cut == std::string::npos ? registeredCommand : mbcs::TrimRight(registeredCommand.substr(0, cut));
    return program + " " + link;
}

std::string FormatLinkOpenError(int code) {
    for (const OpenErrorText& entry : kOpenErrorTexts)
        if (entry.code == code) return std::string(kOpenErrorIntro) + entry.text;
    return std::string(kOpenErrorIntro) + "Unknown Error (" + DecimalText(code) + ") occurred.";
}

// --- CLinkLabel ------------------------------------------------------------------------------

CLinkLabel::CLinkLabel() = default;

CLinkLabel::~CLinkLabel() {
    if (m_hWnd) ::KillTimer(m_hWnd, kHoverTimerId);
    // Let go of a window that lives on before the fonts and the tooltip go, so no message of it
    // can reach a half-destroyed control; the static then paints itself with the dialog's font.
    UnsubclassWindow();
}

void CLinkLabel::SetLink(const std::string& link) {
    m_link = link;
    if (!IsWindow()) return;
    FitToText();
    UpdateTip();
}

int CLinkLabel::OpenLink(const std::string& link, int showCommand) {
    // ShellExecute with an empty file opens the current folder: never what a link meant.
    if (link.empty()) return SE_ERR_FNF;
    // The shell may hand the link to a handler that is a COM object; it wants COM on the calling
    // thread, for the call.
    const ComInitializer com;
    const int shellResult = static_cast<int>(
        reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", link.c_str(), nullptr, nullptr, showCommand)));
    if (shellResult > 32) return shellResult;

    std::string htmClass;
    std::string command;
    if (!ReadClassesRootDefault(".htm", htmClass) ||
        !ReadClassesRootDefault(htmClass + "\\shell\\open\\command", command))
        return shellResult;
    return static_cast<int>(WinExec(MakeHtmOpenCommand(command, link).c_str(), static_cast<UINT>(showCommand)));
}

void CLinkLabel::ShowOpenError(int code) { AfxMessageBox(FormatLinkOpenError(code), MB_OK | MB_ICONEXCLAMATION); }

void CLinkLabel::MarkVisited(bool visited) {
    m_visited = visited;
    if (IsWindow()) Invalidate(TRUE);
}

void CLinkLabel::SetUnderlineMode(int mode) {
    if (mode == m_underlineMode) return;
    m_underlineMode = mode;
    if (IsWindow()) Invalidate(TRUE);
}

void CLinkLabel::FitToText() {
    if (!IsWindow()) return;
    const std::string text = GetWindowText();
    // Nothing to measure: a control shrunk to nothing could never be seen or clicked again.
    if (text.empty()) return;

    RECT window{};
    RECT client{};
    GetWindowRect(&window);
    GetClientRect(&client);
    MapWindowPoints(nullptr, ::GetParent(m_hWnd), reinterpret_cast<POINT*>(&window), 2);

    // Measured the way Paint lays the text out, on one line per line break (no wrapping at the
    // old width, no ellipsis, no vertical placement, which would move the measured rectangle),
    // in the underlined font: its metrics are the larger, if they differ at all.
    const UINT format = TextFormat();
    RECT extent{};
    {
        ScopedWindowDc dc(m_hWnd);
        if (!dc.Get()) return;
        const HFONT font = m_underlinedFont ? static_cast<HFONT>(m_underlinedFont.Get()) : SourceFont();
        const HGDIOBJ previous = SelectObject(dc.Get(), font);
        const UINT layoutOnly =
            DT_WORDBREAK | DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS | DT_VCENTER | DT_BOTTOM;
        const UINT measure = (format & ~layoutOnly) | DT_CALCRECT;
        DrawTextA(dc.Get(), text.c_str(), static_cast<int>(text.size()), &extent, measure);
        if (previous) SelectObject(dc.Get(), previous);
    }

    const int oldWidth = window.right - window.left;
    const int oldHeight = window.bottom - window.top;
    const int width = (extent.right - extent.left) + (oldWidth - client.right);
    const int height = (extent.bottom - extent.top) + (oldHeight - client.bottom);
    int left = window.left;
    if (format & DT_CENTER)
        left += (oldWidth - width) / 2;
    else if (format & DT_RIGHT)
        left = window.right - width;
    int top = window.top;
    if (format & DT_VCENTER) top += (oldHeight - height) / 2;
    SetWindowPos(m_hWnd, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CLinkLabel::LoadHandCursor() {
    if (m_handCursor) return;
    m_ownedHandCursor.Reset(CopyHelpHandCursor());
    // Shared by the system: borrowed, never destroyed.
    m_handCursor = m_ownedHandCursor ? m_ownedHandCursor.Get() : LoadCursorA(nullptr, IDC_HAND);
}

void CLinkLabel::Paint(HDC dc, const RECT& rect) const {
    FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
    const std::string text = GetWindowText();
    if (text.empty()) return;
    const int saved = SaveDC(dc);
    SelectObject(dc, CurrentFont());
    SetBkMode(dc, TRANSPARENT);
    // Disabled, it greys like any static text.
    SetTextColor(dc, IsWindowEnabled() ? TextColour() : GetSysColor(COLOR_GRAYTEXT));
    RECT area = rect;
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &area, TextFormat());
    RestoreDC(dc, saved);
}

void CLinkLabel::PreSubclassWindow() {
    SetWindowLongPtrA(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(GetStyle() | SS_NOTIFY));
    const std::string text = GetWindowText();
    if (m_link.empty()) m_link = text;
    if (text.empty() && !m_link.empty()) SetWindowText(m_link);
    MakeFonts();
    FitToText();
    LoadHandCursor();
    MakeTip();
    Invalidate(TRUE);
}

LRESULT CLinkLabel::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        const HDC dc = BeginPaint(m_hWnd, &paint);
        if (dc) {
            RECT client{};
            GetClientRect(&client);
            Paint(dc, client);
        }
        EndPaint(m_hWnd, &paint);
        return 0;
    }
    case WM_PRINTCLIENT: {
        RECT client{};
        GetClientRect(&client);
        Paint(reinterpret_cast<HDC>(wParam), client);
        return 0;
    }
    case WM_ERASEBKGND:
        return TRUE;  // Paint fills the background itself, so erasing first would only flicker
    case WM_SETCURSOR:
        if (!m_handCursor) return FALSE;
        SetCursor(m_handCursor);
        return TRUE;
    case WM_MOUSEMOVE:
        RelayToTip(message, wParam, lParam);
        OnMouseMove();
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        RelayToTip(message, wParam, lParam);
        break;
    case WM_TIMER:
        if (wParam == kHoverTimerId) OnHoverTimer();
        break;
    case WM_SETTEXT:
    case WM_SETFONT:
    case WM_ENABLE:
    case WM_SYSCOLORCHANGE: {
        // The static paints straight away on these, in its own way; it is painted over at once.
        const LRESULT result = CStatic::WindowProc(message, wParam, lParam);
        if (message == WM_SETFONT) MakeFonts();
        if (message == WM_SETTEXT || message == WM_SETFONT) FitToText();
        Invalidate(TRUE);
        return result;
    }
    case WM_SIZE:
        UpdateTip();
        break;
    case WM_DESTROY:
        // The tooltip belongs to the dialog window (a popup cannot be owned by a child), so it
        // would outlive the control; a page can go while its sheet stays.
        ::KillTimer(m_hWnd, kHoverTimerId);
        m_hovering = false;
        m_tip.Reset();
        break;
    default:
        break;
    }
    return CStatic::WindowProc(message, wParam, lParam);
}

bool CLinkLabel::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) != STN_CLICKED) break;
        OnClicked();
        *result = 0;
        return true;
    case WM_CTLCOLORSTATIC: {
        // Only for the moments the static draws its text itself (see WindowProc): in the link's
        // colour, over what is there.
        const HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, TextColour());
        SetBkMode(dc, TRANSPARENT);
        *result = reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        return true;
    }
    default:
        break;
    }
    return CStatic::OnChildNotify(message, wParam, lParam, result);
}

void CLinkLabel::OnMouseMove() {
    if (m_hovering) return;
    m_hovering = true;
    Invalidate(TRUE);
    SetTimer(kHoverTimerId, kHoverCheckMs);
}

void CLinkLabel::OnHoverTimer() {
    // Where the pointer is now: a tick can come late, or be sent, long after the last message
    // this thread took from its queue.
    POINT pointer{};
    RECT client{};
    GetClientRect(&client);
    if (GetCursorPos(&pointer) && ScreenToClient(m_hWnd, &pointer) && PtInRect(&client, pointer)) return;
    EndHover();
}

void CLinkLabel::EndHover() {
    m_hovering = false;
    ::KillTimer(m_hWnd, kHoverTimerId);
    Invalidate(TRUE);
}

void CLinkLabel::OnClicked() {
    // The browser (or the box below) takes the pointer's attention: the link shows at rest.
    EndHover();
    const int result = OpenLink(m_link, SW_SHOW);
    MarkVisited(result > 32);
    if (result > 32) return;
    MessageBeep(MB_ICONEXCLAMATION);
    ShowOpenError(result);
}

void CLinkLabel::MakeFonts() {
    m_plainFont.Reset();
    m_underlinedFont.Reset();
    LOGFONTA description{};
    if (GetObjectA(SourceFont(), sizeof description, &description) != sizeof description) return;
    description.lfUnderline = FALSE;
    m_plainFont.Reset(CreateFontIndirectA(&description));
    description.lfUnderline = TRUE;
    m_underlinedFont.Reset(CreateFontIndirectA(&description));
}

void CLinkLabel::MakeTip() {
    AfxInitCommonControls();
    // No owner can be a child window: the system makes the dialog the owner (see WM_DESTROY).
    m_tip.Reset(CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, m_hWnd, nullptr, GetModuleHandleA(nullptr), nullptr));
    if (!m_tip) return;
    TOOLINFOA tool{};
    tool.cbSize = TTTOOLINFOA_V2_SIZE;  // accepted by every version of the control
    tool.hwnd = m_hWnd;
    tool.uId = kToolId;
    GetClientRect(&tool.rect);
    tool.lpszText = const_cast<char*>(m_link.c_str());  // copied by the tooltip
    ::SendMessageA(m_tip.Get(), TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

void CLinkLabel::UpdateTip() {
    if (!m_tip) return;
    TOOLINFOA tool{};
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    tool.hwnd = m_hWnd;
    tool.uId = kToolId;
    GetClientRect(&tool.rect);
    ::SendMessageA(m_tip.Get(), TTM_NEWTOOLRECTA, 0, reinterpret_cast<LPARAM>(&tool));
    tool.lpszText = const_cast<char*>(m_link.c_str());
    ::SendMessageA(m_tip.Get(), TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&tool));
}

// The tooltip learns of the pointer only through the messages it is shown; no message loop of
// this framework sees them first (the dialogs run the system's modal loops), so the control
// hands them on itself.
void CLinkLabel::RelayToTip(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_tip) return;
    MSG relayed{};
    relayed.hwnd = m_hWnd;
    relayed.message = message;
    relayed.wParam = wParam;
    relayed.lParam = lParam;
    relayed.time = static_cast<DWORD>(GetMessageTime());
    const DWORD position = GetMessagePos();
    relayed.pt = POINT{GET_X_LPARAM(position), GET_Y_LPARAM(position)};
    ::SendMessageA(m_tip.Get(), TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
}

COLORREF CLinkLabel::TextColour() const {
    if (m_hovering) return kHoverColour;
    return m_visited ? kVisitedColour : kNormalColour;
}

// The font the dialog gave the static, or the stock fonts a static without one would use.
HFONT CLinkLabel::SourceFont() const {
    if (const HFONT own = GetFont()) return own;
    if (const HGDIOBJ gui = GetStockObject(DEFAULT_GUI_FONT)) return static_cast<HFONT>(gui);
    return static_cast<HFONT>(GetStockObject(ANSI_VAR_FONT));
}

HFONT CLinkLabel::CurrentFont() const {
    const bool underlined =
        m_underlineMode == kUnderlineAlways || (m_underlineMode == kUnderlineWhileHovering && m_hovering);
    const UniqueGdiObject& font = underlined ? m_underlinedFont : m_plainFont;
    return font ? static_cast<HFONT>(font.Get()) : SourceFont();
}

// DrawText's layout for the static's style, as the static itself lays out its text.
UINT CLinkLabel::TextFormat() const {
    const DWORD style = GetStyle();
    const DWORD type = style & SS_TYPEMASK;
    UINT format = DT_LEFT | DT_EXPANDTABS | DT_WORDBREAK;
    if (type == SS_CENTER)
        format = DT_CENTER | DT_EXPANDTABS | DT_WORDBREAK;
    else if (type == SS_RIGHT)
        format = DT_RIGHT | DT_EXPANDTABS | DT_WORDBREAK;
    else if (type == SS_LEFTNOWORDWRAP)
        format = DT_LEFT | DT_EXPANDTABS;
    else if (type == SS_SIMPLE)
        format = DT_LEFT | DT_SINGLELINE;
    if (GetWindowLongPtrA(m_hWnd, GWL_EXSTYLE) & WS_EX_RIGHT) format = (format & ~DT_CENTER) | DT_RIGHT;
    if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
    if (type != SS_SIMPLE) {
        if (style & SS_CENTERIMAGE) format |= DT_SINGLELINE | DT_VCENTER;
        switch (style & SS_ELLIPSISMASK) {
        case SS_ENDELLIPSIS:
            format |= DT_SINGLELINE | DT_END_ELLIPSIS;
            break;
        case SS_PATHELLIPSIS:
            format |= DT_SINGLELINE | DT_PATH_ELLIPSIS;
            break;
        case SS_WORDELLIPSIS:
            format |= DT_SINGLELINE | DT_WORD_ELLIPSIS;
            break;
        default:
            break;
        }
    }
    return format;
}
