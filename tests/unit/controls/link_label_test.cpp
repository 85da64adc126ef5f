// The hyperlink control under Wine, as the finish page uses it: a dialog holds static texts, its
// data exchange binds CLinkLabel objects to them, and the tests act on the controls the way the
// user and the system do (pointer moves, timer ticks, clicks). What the control paints is read
// back pixel by pixel (WM_PRINTCLIENT into a bitmap of ours). Opening a link is made observable
// without a browser: the link schemes used here are unknown to the shell or registered to the
// helper program exitwith, and so is, for the fallback, the ".htm" open command of
// HKEY_CLASSES_ROOT; exitwith writes the command line it was started with to a log file. Every
// registry change is undone by its guard.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/link_label.h"
#include "framework/app.h"
#include "framework/dialog.h"
#include "framework/handles.h"
#include "tests/support/dialog_template.h"
#include "tests/support/files.h"
#include "tests/support/message_boxes.h"
#include "tests/support/prefix_state.h"
#include "tests/support/wait.h"

namespace {

// The link colours as the user sees them.
constexpr COLORREF kNormal = RGB(0, 0, 238);
constexpr COLORREF kVisited = RGB(85, 26, 139);
constexpr COLORREF kHover = RGB(255, 0, 0);
// Filled in before a render: any pixel left like this was never painted.
constexpr COLORREF kUnpainted = RGB(255, 0, 255);

constexpr char kWebText[] = "www.velmora.example";

// --- pixels ----------------------------------------------------------------------------------

struct MemoryDcTraits {
    static HDC Empty() { return nullptr; }
    static bool IsValid(HDC dc) { return dc != nullptr; }
    static void Close(HDC dc) { DeleteDC(dc); }
};
using UniqueMemoryDc = UniqueHandle<HDC, MemoryDcTraits>;

// A 32-bit top-down DIB section whose pixels the test reads directly.
class Canvas {
public:
    Canvas(int width, int height) : width_(width), height_(height) {
        if (width <= 0 || height <= 0) return;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_.Reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        bits_ = static_cast<DWORD*>(bits);
        for (int i = 0; bits_ && i < width * height; ++i)
            bits_[i] = (GetRValue(kUnpainted) << 16) | (GetGValue(kUnpainted) << 8) | GetBValue(kUnpainted);
    }
    HBITMAP Bitmap() const { return bitmap_.Get(); }
    bool Valid() const { return bitmap_ && bits_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    COLORREF At(int x, int y) const {
        GdiFlush();
        const DWORD p = bits_[y * width_ + x];  // 0x00RRGGBB
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    int Count(COLORREF colour) const {
        int count = 0;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) count += At(x, y) == colour;
        return count;
    }
    // The longest horizontal run of `colour`: an underline spans the text, no glyph comes close.
    int LongestRun(COLORREF colour) const {
        int longest = 0;
        for (int y = 0; y < height_; ++y)
            for (int x = 0, run = 0; x < width_; ++x) {
                run = At(x, y) == colour ? run + 1 : 0;
                if (run > longest) longest = run;
            }
        return longest;
    }

private:
    int width_;
    int height_;
    UniqueBitmap bitmap_;
    DWORD* bits_ = nullptr;
};

// The control drawing itself into a bitmap the size of its client area.
Canvas Render(HWND control) {
    RECT client{};
    GetClientRect(control, &client);
    Canvas shot(client.right, client.bottom);
    if (!shot.Valid()) return shot;
    UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    const HGDIOBJ previous = SelectObject(dc.Get(), shot.Bitmap());
    SendMessageA(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.Get()), PRF_CLIENT);
    GdiFlush();
    SelectObject(dc.Get(), previous);
    return shot;
}

// What the control shows on the screen, once its pending repaint is done.
Canvas Screen(HWND control) {
    UpdateWindow(control);
    RECT client{};
    GetClientRect(control, &client);
    Canvas shot(client.right, client.bottom);
    if (!shot.Valid()) return shot;
    UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    const HGDIOBJ previous = SelectObject(dc.Get(), shot.Bitmap());
    const HDC window = GetDC(control);
    BitBlt(dc.Get(), 0, 0, client.right, client.bottom, window, 0, 0, SRCCOPY);
    ReleaseDC(control, window);
    GdiFlush();
    SelectObject(dc.Get(), previous);
    return shot;
}

// How a rendered link looks: which of the three link colours its text shows (antialiased edges
// blend with the face, but no pixel of another link colour appears), and whether it is
// underlined.
struct Look {
    COLORREF colour = kUnpainted;  // kUnpainted: none or more than one of them
    bool underlined = false;
    bool fullyPainted = false;
};

Look LookOf(const Canvas& shot) {
    Look look;
    if (!shot.Valid()) return look;
    int shown = 0;
    for (COLORREF colour : {kNormal, kVisited, kHover})
        if (shot.Count(colour) > 0) {
            look.colour = colour;
            ++shown;
        }
    if (shown != 1) look.colour = kUnpainted;
    look.underlined = look.colour != kUnpainted && shot.LongestRun(look.colour) * 2 >= shot.Width();
    look.fullyPainted = shot.Count(kUnpainted) == 0;
    return look;
}

const char* ColourName(COLORREF colour) {
    switch (colour) {
    case kNormal:
        return "link colour";
    case kVisited:
        return "visited colour";
    case kHover:
        return "hover colour";
    default:
        return "no single link colour";
    }
}

// Checks both how the control draws itself now and what the screen shows after the repaint
// its last change asked for.
void ExpectLook(HWND control, COLORREF colour, bool underlined, const std::string& what) {
    const Look drawn = LookOf(Render(control));
    EXPECT_STREQ(ColourName(colour), ColourName(drawn.colour)) << what;
    EXPECT_EQ(underlined, drawn.underlined) << what;
    EXPECT_TRUE(drawn.fullyPainted) << what << ": the control left part of itself unpainted";
    const Look shown = LookOf(Screen(control));
    EXPECT_STREQ(ColourName(colour), ColourName(shown.colour)) << what << ", on the screen";
    EXPECT_EQ(underlined, shown.underlined) << what << ", on the screen";
}

// --- a dialog with link statics ----------------------------------------------------------------

struct StaticItem {
    int id;
    DWORD style;  // added to WS_CHILD | WS_VISIBLE
    const wchar_t* text;
    short x, y, cx, cy;  // dialog units
};

// An in-memory dialog template with the given statics, in the finish page's font. Visible from
// the start: a modal dialog without it shows only when its queue first runs empty, after the
// messages the tests post to act on the shown dialog.
testsupport::TemplateBuilder LinkTemplate(const std::vector<StaticItem>& items) {
    testsupport::TemplateBuilder t(WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME, 260, 140, "links");
    for (const StaticItem& item : items)
        t.Item(0x0082, item.text, item.id, item.style, item.x, item.y, item.cx, item.cy);  // static class
    return t;
}

constexpr UINT kShown = WM_APP + 1;

// Binds one CLinkLabel to each static through data exchange, as the finish page does. Runs
// `beforeBind` before the exchange, `onInit` after the framework's initialisation and `onShown`
// once the dialog is on the screen; ends the dialog after the last of them.
class LinkDialog : public CDialog {
public:
    explicit LinkDialog(const std::vector<StaticItem>& items) : CDialog(0), items_(items), template_(LinkTemplate(items)) {
        InitModalIndirect(template_.Get());
        for (std::size_t i = 0; i < items.size(); ++i) links.push_back(std::make_unique<CLinkLabel>());
    }

    std::vector<std::unique_ptr<CLinkLabel>> links;  // in the order of the items
    std::function<void(LinkDialog&)> beforeBind;
    std::function<void(LinkDialog&)> onInit;
    std::function<void(LinkDialog&)> onShown;

    CLinkLabel& Link(std::size_t index = 0) { return *links[index]; }

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (links[i]) DDX_Control(pDX, items_[i].id, *links[i]);
    }
    BOOL OnInitDialog() override {
        if (beforeBind) beforeBind(*this);
        CDialog::OnInitDialog();
        if (onInit) onInit(*this);
        if (onShown)
            PostMessage(kShown);
        else
            EndDialog(IDOK);
        return TRUE;
    }
    bool OnDialogMessage(UINT message, WPARAM, LPARAM, LRESULT* result) override {
        if (message != kShown) return false;
        UpdateWindow(m_hWnd);
        onShown(*this);
        EndDialog(IDOK);
        *result = 0;
        return true;
    }

private:
    std::vector<StaticItem> items_;
    testsupport::TemplateBuilder template_;
};

constexpr int kFirstId = 1008;

std::vector<StaticItem> OneLink(const wchar_t* text = L"www.velmora.example", DWORD style = SS_LEFT | SS_NOTIFY) {
    return {{kFirstId, style, text, 10, 20, 200, 10}};
}

// Handles the messages that have come in, and the ones that come, until `done` or the limit.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (done()) return true;
        if (GetTickCount64() >= deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, testsupport::kPollMs, QS_ALLINPUT);
    }
}

// A point on the screen away from the dialog (below it; the test dialogs are centred and small).
POINT AwayFrom(HWND dialog) {
    RECT window{};
    GetWindowRect(dialog, &window);
    return POINT{window.left + 5, window.bottom + 40};
}

POINT CentreOf(HWND control) {
    RECT window{};
    GetWindowRect(control, &window);
    return POINT{(window.left + window.right) / 2, (window.top + window.bottom) / 2};
}

void MovePointerTo(POINT where) {
    SetCursorPos(where.x, where.y);
    PumpUntil([] { return true; }, 0);  // the moves the system made of it
}

void Click(HWND control) {
    SendMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessageA(control, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
}

struct TooltipSearch {
    HWND control;
    HWND found;
};

BOOL CALLBACK FindTooltip(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<TooltipSearch*>(data);
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    if (lstrcmpiA(name, TOOLTIPS_CLASSA) != 0) return TRUE;
    TOOLINFOA tool{};
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    tool.hwnd = search->control;
    tool.uId = CLinkLabel::kToolId;
    if (!SendMessageA(window, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&tool))) return TRUE;
    search->found = window;
    return FALSE;
}

// The tooltip of this thread that has the control's tool, or null.
HWND TooltipOf(HWND control) {
    TooltipSearch search{control, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), &FindTooltip, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

struct Tip {
    bool found = false;
    std::string text;
    RECT rect{};
};

Tip TipOf(HWND control) {
    Tip tip;
    const HWND tooltip = TooltipOf(control);
    if (!tooltip) return tip;
    tip.found = true;
    char text[256] = {};
    TOOLINFOA tool{};
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    tool.hwnd = control;
    tool.uId = CLinkLabel::kToolId;
    SendMessageA(tooltip, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&tool));
    tip.rect = tool.rect;
    tool.lpszText = text;
    SendMessageA(tooltip, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&tool));
    tip.text = text;
    return tip;
}

// The control's window rectangle in its dialog's client coordinates.
RECT PlacedRect(HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// --- the registry around opening links ---------------------------------------------------------

std::optional<std::string> ReadDefault(HKEY root, const std::string& path) {
    UniqueRegKey key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE, key.Put()) != ERROR_SUCCESS) return std::nullopt;
    char buffer[1024] = {};
    DWORD size = sizeof buffer - 1;
    if (RegQueryValueExA(key.Get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::string(buffer);
}

bool WriteDefault(HKEY root, const std::string& path, const std::optional<std::string>& value) {
    UniqueRegKey key;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Put(), nullptr) != ERROR_SUCCESS)
        return false;
    if (!value) {
        const LONG result = RegDeleteValueA(key.Get(), nullptr);
        return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
    }
    return RegSetValueExA(key.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                          static_cast<DWORD>(value->size() + 1)) == ERROR_SUCCESS;
}

// A key of HKEY_CLASSES_ROOT made for one test (a link scheme or a file class), with its
// shell\open\command, deleted with everything below it afterwards.
class ScopedClass {
public:
    // `command` empty: the key alone, without an open command.
    ScopedClass(const std::string& name, const std::string& command, bool urlProtocol = false) : name_(name) {
        made_ = WriteDefault(HKEY_CLASSES_ROOT, name, "zavo link test");
        if (made_ && urlProtocol) {
            UniqueRegKey key;
            made_ = RegOpenKeyExA(HKEY_CLASSES_ROOT, name.c_str(), 0, KEY_SET_VALUE, key.Put()) == ERROR_SUCCESS &&
                    RegSetValueExA(key.Get(), "URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1) ==
                        ERROR_SUCCESS;
        }
        if (made_ && !command.empty())
            made_ = WriteDefault(HKEY_CLASSES_ROOT, name + "\\shell\\open\\command", command);
    }
    ~ScopedClass() { RegDeleteTreeA(HKEY_CLASSES_ROOT, name_.c_str()); }
    ScopedClass(const ScopedClass&) = delete;
    ScopedClass& operator=(const ScopedClass&) = delete;
    bool Made() const { return made_; }

private:
    std::string name_;
    bool made_ = false;
};

// The class that HKEY_CLASSES_ROOT\.htm names (nullopt: no default value at all) for one test;
// the prefix's own association comes back afterwards. (Wine does not lay HKCU\Software\Classes
// over HKEY_CLASSES_ROOT, so the shared key itself is changed.)
class ScopedHtmClass {
public:
    explicit ScopedHtmClass(const std::optional<std::string>& htmClass)
        : existed_(KeyExists()), previous_(ReadDefault(HKEY_CLASSES_ROOT, ".htm")) {
        applied_ = WriteDefault(HKEY_CLASSES_ROOT, ".htm", htmClass);
    }
    ~ScopedHtmClass() {
        if (existed_)
            WriteDefault(HKEY_CLASSES_ROOT, ".htm", previous_);
        else
            RegDeleteKeyA(HKEY_CLASSES_ROOT, ".htm");
    }
    ScopedHtmClass(const ScopedHtmClass&) = delete;
    ScopedHtmClass& operator=(const ScopedHtmClass&) = delete;
    bool Applied() const { return applied_; }

private:
    static bool KeyExists() {
        UniqueRegKey key;
        return RegOpenKeyExA(HKEY_CLASSES_ROOT, ".htm", 0, KEY_QUERY_VALUE, key.Put()) == ERROR_SUCCESS;
    }
    bool existed_;
    std::optional<std::string> previous_;
    bool applied_ = false;
};

// A link scheme of this run only. A scheme allows letters, digits, "+", "-" and "."; one with
// another character is no URL to the shell at all.
std::string UniqueScheme(const std::string& stem) {
    std::string name = testsupport::UniqueName(stem);
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

std::string Exitwith() { return testsupport::ProgramFolder() + "exitwith.exe"; }

// Where exitwith writes the command lines it was started with, for one test.
class LaunchLog {
public:
    LaunchLog() : path_(folder_.Path() + "launched.log"), environment_("ZAVO_EXITWITH_LOG", path_) {}
    // The first command line logged, once a whole line is there; nullopt when none came.
    std::optional<std::string> FirstLine(DWORD timeoutMs = 15000) const {
        std::optional<std::string> line;
        testsupport::PollUntil(
            [&] {
                const auto content = testsupport::ReadFileBytes(path_);
                if (!content || content->find("\r\n") == std::string::npos) return false;
                line = content->substr(0, content->find("\r\n"));
                return true;
            },
            timeoutMs);
        return line;
    }
    bool Empty() const { return !testsupport::ReadFileBytes(path_); }

private:
    testsupport::ScratchFolder folder_{"zavo_link"};  // first: the path below lies in it
    std::string path_;
    testsupport::ScopedEnvironment environment_;
};

// --- tests ---------------------------------------------------------------------------------------

TEST(LinkLabel, HoverColourAndUnderlineComeWithThePointerAndGoWithTheTimer) {
    LinkDialog dialog(OneLink());
    dialog.onShown = [&](LinkDialog& d) {
        const HWND link = d.Link();
        const POINT away = AwayFrom(d);
        MovePointerTo(away);
        ExpectLook(link, kNormal, false, "at rest");

        SendMessageA(link, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
        ExpectLook(link, kHover, true, "the pointer came over it");
        SendMessageA(link, WM_MOUSEMOVE, 0, MAKELPARAM(5, 3));
        ExpectLook(link, kHover, true, "the pointer moved on over it");

        SendMessageA(link, WM_TIMER, CLinkLabel::kHoverTimerId, 0);
        ExpectLook(link, kNormal, false, "a tick found the pointer away");
        EXPECT_FALSE(KillTimer(link, CLinkLabel::kHoverTimerId)) << "the hover timer still runs after the hover";

        SendMessageA(link, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
        MovePointerTo(CentreOf(link));
        SendMessageA(link, WM_TIMER, CLinkLabel::kHoverTimerId, 0);
        ExpectLook(link, kHover, true, "a tick found the pointer still over it");

        // The real timer, started by the move, ends the hover by itself.
        MovePointerTo(away);
        EXPECT_TRUE(PumpUntil([&] { return !LookOf(Render(link)).underlined; }, 3000))
            << "the hover did not end after the pointer left";
        ExpectLook(link, kNormal, false, "after the pointer left");
    };
    ASSERT_EQ(IDOK, dialog.DoModal());
}

TEST(LinkLabel, UnderlineModes) {
    struct Case {
        const char* what;
        int mode;
        bool atRest;
        bool hovering;
    } cases[] = {
        {"while hovering", CLinkLabel::kUnderlineWhileHovering, false, true},
        {"always", CLinkLabel::kUnderlineAlways, true, true},
        {"never", CLinkLabel::kUnderlineNever, false, false},
    };
    for (const Case& c : cases) {
        LinkDialog dialog(OneLink());
        dialog.onShown = [&](LinkDialog& d) {
            MovePointerTo(AwayFrom(d));
            d.Link().SetUnderlineMode(c.mode);
            ExpectLook(d.Link(), kNormal, c.atRest, std::string(c.what) + ", at rest");
            SendMessageA(d.Link(), WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
            ExpectLook(d.Link(), kHover, c.hovering, std::string(c.what) + ", hovering");
            SendMessageA(d.Link(), WM_TIMER, CLinkLabel::kHoverTimerId, 0);
            ExpectLook(d.Link(), kNormal, c.atRest, std::string(c.what) + ", after the hover");
        };
        ASSERT_EQ(IDOK, dialog.DoModal()) << c.what;
    }
}

TEST(LinkLabel, FitsItsTextKeepingItsAlignment) {
    enum Keep { kLeft, kCentre, kRight };
    struct Case {
        const char* what;
        StaticItem item;
        const char* measured;  // the text as drawn
        Keep horizontal;
        bool verticalCentre;
        const char* textAfterBinding = nullptr;  // set through the window once bound
    } cases[] = {
        {"left", {1001, SS_LEFT, L"www.velmora.example", 10, 10, 200, 12}, kWebText, kLeft, false},
        {"centred", {1002, SS_CENTER, L"www.velmora.example", 10, 26, 200, 12}, kWebText, kCentre, false},
        {"right", {1003, SS_RIGHT, L"www.velmora.example", 10, 42, 200, 12}, kWebText, kRight, false},
        {"right, narrower than its text: grows to the left",
         {1004, SS_RIGHT, L"www.velmora.example", 150, 58, 20, 12}, kWebText, kRight, false},
        {"centred image: centred in height too",
         {1005, SS_LEFT | SS_CENTERIMAGE, L"www.velmora.example", 10, 74, 200, 24}, kWebText, kLeft, true},
        {"with a border: the frame is kept around the text",
         {1006, SS_RIGHT | WS_BORDER, L"www.velmora.example", 10, 102, 200, 14}, kWebText, kRight, false},
        {"an ampersand is not drawn, so not measured", {1007, SS_LEFT, L"Q&A www", 10, 120, 200, 12}, "QA www", kLeft,
         false},
        {"a text set after binding is fitted again", {1008, SS_RIGHT, L"www", 10, 120, 240, 12},
         "www.velmora.example/longer", kRight, false, "www.velmora.example/longer"},
    };
    std::vector<StaticItem> items;
    for (const Case& c : cases) items.push_back(c.item);
    LinkDialog dialog(items);
    std::vector<RECT> before(items.size());
    std::vector<SIZE> frame(items.size());  // window size less client size, as the template made it
    dialog.beforeBind = [&](LinkDialog& d) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const HWND control = d.GetDlgItemHandle(items[i].id);
            before[i] = PlacedRect(control);
            RECT client{};
            GetClientRect(control, &client);
            frame[i] = SIZE{(before[i].right - before[i].left) - client.right,
                            (before[i].bottom - before[i].top) - client.bottom};
        }
    };
    dialog.onInit = [&](LinkDialog& d) {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (cases[i].textAfterBinding) d.Link(i).SetWindowText(cases[i].textAfterBinding);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Case& c = cases[i];
            const HWND control = d.Link(i);
            // The text's size in the dialog's font, measured here independently.
            SIZE text{};
            const HDC dc = GetDC(control);
            const HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0));
            const HGDIOBJ previous = SelectObject(dc, font);
            GetTextExtentPoint32A(dc, c.measured, lstrlenA(c.measured), &text);
            SelectObject(dc, previous);
            ReleaseDC(control, dc);

            const RECT old = before[i];
            const RECT now = PlacedRect(control);
            RECT client{};
            GetClientRect(control, &client);
            EXPECT_EQ(text.cx, client.right) << c.what;
            EXPECT_EQ(text.cy, client.bottom) << c.what;
            EXPECT_EQ(text.cx + frame[i].cx, now.right - now.left) << c.what;
            EXPECT_EQ(text.cy + frame[i].cy, now.bottom - now.top) << c.what;
            if (c.item.style & WS_BORDER) {
                EXPECT_GT(frame[i].cx, 0) << c.what << ": the case has no frame to keep";
            }
            switch (c.horizontal) {
            case kLeft:
                EXPECT_EQ(old.left, now.left) << c.what;
                break;
            case kRight:
                EXPECT_EQ(old.right, now.right) << c.what;
                break;
            case kCentre:
                EXPECT_LE(std::abs((now.left + now.right) - (old.left + old.right)), 1) << c.what;
                break;
            }
            if (c.verticalCentre)
                EXPECT_LE(std::abs((now.top + now.bottom) - (old.top + old.bottom)), 1) << c.what;
            else
                EXPECT_EQ(old.top, now.top) << c.what;
            // The tooltip's tool follows the new size.
            const Tip tip = TipOf(control);
            EXPECT_TRUE(tip.found) << c.what;
            EXPECT_TRUE(EqualRect(&client, &tip.rect)) << c.what;
        }
    };
    ASSERT_EQ(IDOK, dialog.DoModal());
}

TEST(LinkLabel, LinkAndTextSettleEachOther) {
    struct Case {
        const char* what;
        const wchar_t* templateText;
        DWORD style;
        const char* linkBeforeBinding;  // null: none
        const char* linkAfterBinding;   // null: none
        const char* link;               // what a click would open and the tooltip shows
        const char* text;               // what the control shows
    } cases[] = {
        {"the text is the link", L"www.velmora.example", SS_LEFT | SS_NOTIFY, nullptr, nullptr, "www.velmora.example",
         "www.velmora.example"},
        {"mail: a link set before binding is kept, the text stays", L"email:support@velmora.example",
         SS_LEFT | SS_NOTIFY, "mailto:support@velmora.example", nullptr, "mailto:support@velmora.example",
         "email:support@velmora.example"},
        {"mail: a link set after binding reaches the tooltip", L"email:support@velmora.example", SS_LEFT | SS_NOTIFY,
         nullptr, "mailto:support@velmora.example", "mailto:support@velmora.example",
         "email:support@velmora.example"},
        {"an empty text shows the link", L"", SS_LEFT | SS_NOTIFY, "http://www.velmora.example/", nullptr,
         "http://www.velmora.example/", "http://www.velmora.example/"},
        {"a static made without SS_NOTIFY", L"www.velmora.example", SS_LEFT, nullptr, nullptr, "www.velmora.example",
         "www.velmora.example"},
    };
    for (const Case& c : cases) {
        LinkDialog dialog(OneLink(c.templateText, c.style));
        if (c.linkBeforeBinding) dialog.Link().SetLink(c.linkBeforeBinding);
        dialog.onInit = [&](LinkDialog& d) {
            CLinkLabel& link = d.Link();
            if (c.linkAfterBinding) link.SetLink(c.linkAfterBinding);
            EXPECT_EQ(c.link, link.GetLink()) << c.what;
            EXPECT_EQ(c.text, link.GetWindowText()) << c.what;
            const Tip tip = TipOf(link);
            EXPECT_TRUE(tip.found) << c.what;
            EXPECT_EQ(c.link, tip.text) << c.what;
            RECT client{};
            link.GetClientRect(&client);
            EXPECT_GT(client.right, 0) << c.what;
            // Clicks reach it: the static takes the pointer instead of letting it through.
            EXPECT_TRUE(link.GetStyle() & SS_NOTIFY) << c.what;
            EXPECT_EQ(HTCLIENT, link.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(CentreOf(link).x, CentreOf(link).y)))
                << c.what;
        };
        ASSERT_EQ(IDOK, dialog.DoModal()) << c.what;
    }
}

TEST(LinkLabel, HandCursorIsNeverMissing) {
    // Whether the Help program of this system carries the hand (Wine's does not).
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    const std::string helpProgram = std::string(windows) + "\\winhlp32.exe";
    UniqueModule help(LoadLibraryExA(helpProgram.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    const bool helpHasHand = help && FindResourceA(help.Get(), MAKEINTRESOURCEA(106), RT_GROUP_CURSOR);

    LinkDialog dialog(OneLink());
    LRESULT answered = FALSE;
    HCURSOR shown = nullptr;
    dialog.onInit = [&](LinkDialog& d) {
        const auto askForCursor = [&d] {
            return d.Link().SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(d.Link().m_hWnd),
                                        MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        };
        SetCursor(nullptr);
        answered = askForCursor();
        shown = GetCursor();
        d.Link().LoadHandCursor();  // a second call keeps the cursor it has
        askForCursor();
        EXPECT_EQ(shown, GetCursor());
    };
    ASSERT_EQ(IDOK, dialog.DoModal());
    EXPECT_TRUE(answered);
    ASSERT_NE(nullptr, shown);
    if (!helpHasHand) {
        EXPECT_EQ(LoadCursorA(nullptr, IDC_HAND), shown) << "not the system's hand";
    }
}

TEST(LinkLabel, ClickOpensTheLinkThroughTheShellAndMarksItVisited) {
    const std::string scheme = UniqueScheme("zavo-link-ok");
    ScopedClass registered(scheme, "\"" + Exitwith() + "\" \"%1\"", true);
    ASSERT_TRUE(registered.Made());
    const std::string url = scheme + ":hello";
    LaunchLog log;
    testsupport::MessageBoxWatcher boxes;

    // Should the shell not take the link, the fallback must not reach a real browser.
    ScopedHtmClass htm(std::nullopt);
    ASSERT_TRUE(htm.Applied());

    LinkDialog dialog(OneLink());
    dialog.Link().SetLink(url);
    dialog.onShown = [&](LinkDialog& d) {
        MovePointerTo(AwayFrom(d));
        SendMessageA(d.Link(), WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
        Click(d.Link());
        EXPECT_TRUE(d.Link().IsVisited());
        ExpectLook(d.Link(), kVisited, false, "after the link opened");
        SendMessageA(d.Link(), WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
        ExpectLook(d.Link(), kHover, true, "an opened link with the pointer over it again");
        SendMessageA(d.Link(), WM_TIMER, CLinkLabel::kHoverTimerId, 0);
        ExpectLook(d.Link(), kVisited, false, "an opened link after the hover");
    };
    ASSERT_EQ(IDOK, dialog.DoModal());
    const auto line = log.FirstLine();
    ASSERT_TRUE(line) << "the registered program was not started";
    EXPECT_NE(std::string::npos, line->find(url)) << *line;
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(LinkLabel, WithoutAShellHandlerTheHtmProgramOpensTheLink) {
    // The link's scheme is known to nobody, so ShellExecute fails and the ".htm" command runs.
    const std::string url = UniqueScheme("zavo-link-none") + ":support@velmora.example";
    const std::string program = "\"" + Exitwith() + "\"";
    struct Case {
        const char* what;
        std::string command;
        std::string started;
    } cases[] = {
        {"a quoted placeholder", program + " \"%1\"", program + " " + url},
        {"a bare placeholder", program + " %1", program + " " + url},
        {"no placeholder: the link is appended", program + " -nohome", program + " -nohome " + url},
    };
    for (const Case& c : cases) {
        const std::string htmClass = testsupport::UniqueName("ZavoLinkTest.htm");
        ScopedClass registered(htmClass, c.command);
        ScopedHtmClass htm(htmClass);
        ASSERT_TRUE(registered.Made() && htm.Applied()) << c.what;
        LaunchLog log;
        testsupport::MessageBoxWatcher boxes;

        // As the finish page's mail link: the text differs from the link, and the link is opened.
        LinkDialog dialog(OneLink(L"email:support@velmora.example"));
        dialog.Link().SetLink(url);
        bool visited = false;
        dialog.onShown = [&](LinkDialog& d) {
            Click(d.Link());
            visited = d.Link().IsVisited();
        };
        ASSERT_EQ(IDOK, dialog.DoModal()) << c.what;
        EXPECT_TRUE(visited) << c.what;
        const auto line = log.FirstLine();
        ASSERT_TRUE(line) << c.what << ": the .htm program was not started";
        EXPECT_EQ(c.started, *line) << c.what;
        EXPECT_TRUE(boxes.Boxes().empty()) << c.what;
    }
}

TEST(LinkLabel, FailedOpenBeepsAndNamesTheShellsCode) {
    // An empty link is refused before the shell sees it (which would open the current folder).
    EXPECT_EQ(SE_ERR_FNF, CLinkLabel::OpenLink("", SW_SHOW));

    const std::string url = UniqueScheme("zavo-link-none") + ":x";
    const std::string intro = "Unable to open hyperlink:\n\n";
    const std::string noAssociation = intro + "There is no application associated\nwith the given filename extension.";
    struct Case {
        const char* what;
        std::optional<std::string> htmClass;  // what HKCR\.htm names; nullopt: no default value
        std::string command;                  // the class's open command; empty: none registered
        std::string text;
    } cases[] = {
        {".htm names no class: ShellExecute's code", std::nullopt, "", noAssociation},
        {".htm names a class that is not registered: ShellExecute's code",
         testsupport::UniqueName("ZavoLinkTest.missing"), "", noAssociation},
        {"the .htm program is missing: WinExec's code", testsupport::UniqueName("ZavoLinkTest.htm"),
         "\"C:\\zavo-no-such-folder\\browser.exe\" \"%1\"", intro + "The specified file was not found."},
    };
    for (const Case& c : cases) {
        std::optional<ScopedClass> registered;
        if (!c.command.empty()) {
            registered.emplace(*c.htmClass, c.command);
            ASSERT_TRUE(registered->Made()) << c.what;
        }
        ScopedHtmClass htm(c.htmClass);
        ASSERT_TRUE(htm.Applied()) << c.what;
        testsupport::MessageBoxWatcher boxes;

        LinkDialog dialog(OneLink());
        dialog.Link().SetLink(url);
        dialog.onShown = [&](LinkDialog& d) {
            // An earlier success does not outlive a failed open.
            d.Link().MarkVisited(true);
            Click(d.Link());
            EXPECT_FALSE(d.Link().IsVisited()) << c.what;
            ExpectLook(d.Link(), kNormal, false, std::string(c.what) + ": after the failed open");
        };
        ASSERT_EQ(IDOK, dialog.DoModal()) << c.what;
        const auto seen = boxes.Boxes();
        ASSERT_EQ(1u, seen.size()) << c.what;
        EXPECT_EQ(c.text, seen[0].text) << c.what;
        EXPECT_EQ(AfxGetAppTitle(), seen[0].caption) << c.what;
    }
}

TEST(LinkLabel, OwnsItsTooltipAndBorrowsTheDialogsFont) {
    LinkDialog dialog(OneLink());
    HWND tooltip = nullptr;
    bool tooltipGoneWithControl = false;
    int fontKind = 0;
    Look afterwards;
    dialog.onShown = [&](LinkDialog& d) {
        const HWND control = d.Link();
        tooltip = TooltipOf(control);
        ASSERT_NE(nullptr, tooltip);
        const HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0));
        d.links[0].reset();  // the control object goes, its window stays
        tooltipGoneWithControl = !IsWindow(tooltip);
        fontKind = static_cast<int>(GetObjectType(font));
        afterwards = LookOf(Render(control));
    };
    ASSERT_EQ(IDOK, dialog.DoModal());
    EXPECT_TRUE(tooltipGoneWithControl);
    EXPECT_EQ(OBJ_FONT, fontKind) << "the dialog's font was deleted";
    // A plain static again: black text, no link colour.
    EXPECT_STREQ(ColourName(kUnpainted), ColourName(afterwards.colour));

    // A control window that goes takes its tooltip along, though the dialog (which owns the
    // tooltip's window, a popup) stays: a page can go while its sheet stays.
    LinkDialog second(OneLink());
    bool tooltipGoneWithWindow = false;
    second.onShown = [&](LinkDialog& d) {
        tooltip = TooltipOf(d.Link());
        DestroyWindow(d.Link());
        tooltipGoneWithWindow = tooltip && !IsWindow(tooltip);
    };
    ASSERT_EQ(IDOK, second.DoModal());
    EXPECT_NE(nullptr, tooltip);
    EXPECT_TRUE(tooltipGoneWithWindow);
}

TEST(LinkLabelText, HtmCommandIsCutAtThePlaceholder) {
    struct Case {
        const char* command;
        const char* opened;
    } cases[] = {
        {"\"C:\\b\\browser.exe\" \"%1\"", "\"C:\\b\\browser.exe\" http://x/"},
        {"\"C:\\b\\browser.exe\" %1", "\"C:\\b\\browser.exe\" http://x/"},
        {"C:\\b\\browser.exe -nohome", "C:\\b\\browser.exe -nohome http://x/"},
        // Cut at the first placeholder: whatever follows it is dropped.
        {"browser.exe -osint -url \"%1\" -new", "browser.exe -osint -url http://x/"},
        // The quoted form is looked for first, even behind a bare one.
        {"browser.exe %1x \"%1\"", "browser.exe %1x http://x/"},
        // Double-byte folder names whose trail byte is "\" stay whole.
        {"\"C:\\乗\\俓.exe\" \"%1\"", "\"C:\\乗\\俓.exe\" http://x/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.opened, MakeHtmOpenCommand(c.command, "http://x/")) << c.command;
    }
}

TEST(LinkLabelText, OpenErrorsNameTheirCode) {
    const std::string intro = "Unable to open hyperlink:\n\n";
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {0, "The operating system is out\nof memory or resources."},
        {2, "The specified file was not found."},
        {3, "The specified path was not found."},
        {5, "The operating system denied\naccess to the specified file."},
        {8, "There was not enough memory to complete the operation."},
        {11, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
        {26, "A sharing violation occurred. "},
        {27, "The filename association is\nincomplete or invalid."},
        {28, "The DDE transaction could not\nbe completed because the request timed out."},
        {29, "The DDE transaction failed."},
        {30, "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."},
        {31, "There is no application associated\nwith the given filename extension."},
        {32, "The specified dynamic-link library was not found."},
        {1, "Unknown Error (1) occurred."},
        {4, "Unknown Error (4) occurred."},
        {-1, "Unknown Error (-1) occurred."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(intro + c.text, FormatLinkOpenError(c.code)) << c.code;
    }
}

}  // namespace
