// The title image button under Wine, as the wizard pages use it: a dialog holds a disabled push
// button 1013, its data exchange binds a CImageButton, and the button gets a picture on a pure
// green background. What the button paints is read back pixel by pixel: WM_PRINTCLIENT makes the
// control draw itself (through WM_DRAWITEM to its dialog) into a bitmap of ours, and the screen
// shows what the user sees.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "controls/image_button.h"
#include "tests/support/dialog_template.h"
#include "framework/dialog.h"
#include "framework/handles.h"
#include "resources/resource.h"

namespace {

constexpr COLORREF kGreen = RGB(0, 255, 0);
// Filled in before a render: any pixel left like this was never painted.
constexpr COLORREF kUnpainted = RGB(255, 0, 255);

// --- pixels ----------------------------------------------------------------------------------

struct MemoryDcTraits {
    static HDC Empty() { return nullptr; }
    static bool IsValid(HDC dc) { return dc != nullptr; }
    static void Close(HDC dc) { DeleteDC(dc); }
};
using UniqueMemoryDc = UniqueHandle<HDC, MemoryDcTraits>;

// A 32-bit top-down DIB section whose pixels the test reads and writes directly.
class Canvas {
public:
    Canvas(int width, int height) : width_(width), height_(height) {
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
    void Set(int x, int y, COLORREF c) {
        GdiFlush();
        bits_[y * width_ + x] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    }
    void Fill(COLORREF c) {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) Set(x, y, c);
    }

private:
    int width_;
    int height_;
    UniqueBitmap bitmap_;
    DWORD* bits_ = nullptr;
};

// The test picture. Colours depend on the position, so a picture drawn at the wrong place shows;
// every third pixel is pure green (transparent); some pixels are black or one step away from
// pure green, and those must show as they are. No colour of it has a blue part above 191, so
// none is ever taken for the faces these tests use.
COLORREF PictureColour(int x, int y) {
    if ((x + y) % 3 == 0) return kGreen;
    if ((x * y) % 7 == 1) return RGB(0, 0, 0);
    if ((x * y) % 11 == 2) return RGB(0, 254, 0);
    if ((x * y) % 13 == 3) return RGB(1, 255, 0);
    return RGB((x * 37) & 0xFF, (y * 53) & 0xFF, 128 + (x + y) % 64);
}

Canvas MakePicture(int width, int height) {
    Canvas picture(width, height);
    if (picture.Valid())
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) picture.Set(x, y, PictureColour(x, y));
    return picture;
}

// Copies what `draw` paints into a DC the size of `control`'s client area.
Canvas Capture(HWND control, const std::function<void(HDC, int, int)>& draw) {
    RECT client{};
    GetClientRect(control, &client);
    Canvas shot(client.right, client.bottom);
    if (!shot.Valid()) return shot;
    shot.Fill(kUnpainted);
    UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    const HGDIOBJ previous = SelectObject(dc.Get(), shot.Bitmap());
    draw(dc.Get(), client.right, client.bottom);
    GdiFlush();
    SelectObject(dc.Get(), previous);
    return shot;
}

// The control drawing itself, as it would for a paint.
Canvas Render(HWND control) {
    return Capture(control, [control](HDC dc, int, int) {
        SendMessageA(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    });
}

// What the control shows on the screen.
Canvas Screen(HWND control) {
    return Capture(control, [control](HDC dc, int width, int height) {
        const HDC window = GetDC(control);
        BitBlt(dc, 0, 0, width, height, window, 0, 0, SRCCOPY);
        ReleaseDC(control, window);
    });
}

std::string Hex(COLORREF c) {
    std::ostringstream out;
    out << std::hex << "0x" << c;
    return out.str();
}

// Where a picture of `width` x `height` pixels lands: its top-left corner relative to the control.
struct Placement {
    int width;
    int height;
    int x;
    int y;
};

// `shown` must be the face with the test picture placed as `at`, except where the picture was
// pure green; with a `margin`, the button was painted that far inside `shown`, and the margin
// must be left as it was. Counts the wrong pixels and names the first, rather than failing once
// per pixel.
void ExpectPictureOverFace(const Canvas& shown, const Placement& at, COLORREF face, const std::string& what,
                           int margin = 0) {
    ASSERT_TRUE(shown.Valid()) << what;
    int wrong = 0;
    std::string first;
    for (int y = 0; y < shown.Height(); ++y) {
        for (int x = 0; x < shown.Width(); ++x) {
            const int px = x - margin - at.x;
            const int py = y - margin - at.y;
            const bool inside = x >= margin && y >= margin && x < shown.Width() - margin && y < shown.Height() - margin;
            COLORREF expected = inside ? face : kUnpainted;
            if (inside && px >= 0 && py >= 0 && px < at.width && py < at.height && PictureColour(px, py) != kGreen)
                expected = PictureColour(px, py);
            if (shown.At(x, y) != expected && wrong++ == 0)
                first = "(" + std::to_string(x) + "," + std::to_string(y) + ") is " + Hex(shown.At(x, y)) +
                        ", expected " + Hex(expected);
        }
    }
    EXPECT_EQ(0, wrong) << what << ": first wrong pixel " << first;
}

// --- a dialog with the title button ----------------------------------------------------------

// An in-memory template: a captioned dialog with one disabled push button 1013 and no text, as
// the wizard pages and the pack chooser carry it. Visible from the start: a modal dialog without
// it shows only when its queue first runs empty, after the messages the tests post to act on the
// shown dialog.
testsupport::TemplateBuilder TitleTemplate() {
    testsupport::TemplateBuilder t(WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME, 220, 120, "title");
    t.Item(0x0080, "", IDC_TITLE_PICTURE, WS_DISABLED | BS_PUSHBUTTON, 7, 0, 200, 54);  // button class
    return t;
}

constexpr UINT kShown = WM_APP + 1;

// Runs `onInit` at the end of OnInitDialog and `onShown` once the dialog is on the screen; ends
// the dialog after the last of them.
class TitleDialog : public CDialog {
public:
    TitleDialog() : CDialog(0) { InitModalIndirect(template_.Get()); }

    CImageButton title;
    std::function<void(TitleDialog&)> onInit;
    std::function<void(TitleDialog&)> onShown;

    // The title button at `width` x `height` pixels.
    void SizeTitle(int width, int height) { title.MoveWindow(0, 0, width, height); }

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, IDC_TITLE_PICTURE, title); }
    BOOL OnInitDialog() override {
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
    testsupport::TemplateBuilder template_ = TitleTemplate();
};

// Sets a system colour for one scope, and the old one back afterwards.
class ScopedSystemColour {
public:
    ScopedSystemColour(int element, COLORREF colour) : element_(element), previous_(GetSysColor(element)) {
        SetSysColors(1, &element_, &colour);
    }
    ~ScopedSystemColour() { SetSysColors(1, &element_, &previous_); }
    ScopedSystemColour(const ScopedSystemColour&) = delete;
    ScopedSystemColour& operator=(const ScopedSystemColour&) = delete;

private:
    int element_;
    COLORREF previous_;
};

// --- tests -----------------------------------------------------------------------------------

TEST(TitleImageButton, PictureShowsCentredInFullColourOverTheFaceAndIsCutEvenly) {
    struct Case {
        const char* what;
        int controlWidth, controlHeight;
        Placement picture;
    } cases[] = {
        {"smaller than the control: centred", 60, 30, {40, 20, 10, 5}},
        {"larger both ways: cut evenly on all sides", 60, 30, {80, 50, -10, -10}},
        {"wider, lower: cut left and right, centred in height", 60, 40, {100, 20, -20, 10}},
        {"odd excess: the far side loses the extra pixel", 60, 30, {81, 33, -10, -1}},
        {"same size", 50, 25, {50, 25, 0, 0}},
    };
    for (const Case& c : cases) {
        Canvas picture = MakePicture(c.picture.width, c.picture.height);
        ASSERT_TRUE(picture.Valid());
        TitleDialog dialog;
        int result = -1;
        bool disabled = false;
        LRESULT colourAnswer = 0;
        COLORREF face = 0;
        Canvas shown(0, 0);
        // Painted straight into a larger bitmap, inside a margin that it must not touch.
        constexpr int kMargin = 7;
        Canvas painted(c.controlWidth + 2 * kMargin, c.controlHeight + 2 * kMargin);
        dialog.onInit = [&](TitleDialog& d) {
            d.SizeTitle(c.controlWidth, c.controlHeight);
            result = d.title.SetPicture(BorrowedBitmap(picture.Bitmap()), kGreen);
            d.title.m_greyWhenDisabled = false;
            disabled = !d.title.IsWindowEnabled();
            face = GetSysColor(COLOR_BTNFACE);
            shown = Render(d.title);

            painted.Fill(kUnpainted);
            UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
            const HGDIOBJ previous = SelectObject(dc.Get(), painted.Bitmap());
            const RECT inner{kMargin, kMargin, kMargin + c.controlWidth, kMargin + c.controlHeight};
            d.title.Paint(dc.Get(), inner, ODS_DISABLED);
            GdiFlush();
            SelectObject(dc.Get(), previous);
            const HDC windowDc = GetDC(d.title);
            colourAnswer = d.SendMessage(WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(windowDc),
                                         reinterpret_cast<LPARAM>(d.title.m_hWnd));
            ReleaseDC(d.title, windowDc);
        };
        ASSERT_EQ(IDOK, dialog.DoModal()) << c.what;
        EXPECT_EQ(CImageButton::kPictureSet, result) << c.what;
        EXPECT_TRUE(disabled) << c.what;
        ExpectPictureOverFace(shown, c.picture, face, c.what);
        ExpectPictureOverFace(painted, c.picture, face, std::string(c.what) + ", painted with a margin", kMargin);
        // The background erase must paint nothing that would flicker under the picture.
        EXPECT_EQ(reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH)), colourAnswer) << c.what;
        // The caller's bitmap now has black where it was green; nothing else of it changed.
        int changed = 0;
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x) {
                const COLORREF own = PictureColour(x, y);
                if (picture.At(x, y) != (own == kGreen ? RGB(0, 0, 0) : own)) ++changed;
            }
        EXPECT_EQ(0, changed) << c.what;
    }
}

TEST(TitleImageButton, DisabledPictureIsGreyedUnlessSwitchedOff) {
    Canvas picture = MakePicture(40, 20);
    ASSERT_TRUE(picture.Valid());
    TitleDialog dialog;
    Canvas greyed(0, 0);
    dialog.onInit = [&](TitleDialog& d) {
        d.SizeTitle(40, 20);
        EXPECT_EQ(CImageButton::kPictureSet, d.title.SetPicture(BorrowedBitmap(picture.Bitmap()), kGreen));
        greyed = Render(d.title);  // m_greyWhenDisabled still as made: true
    };
    ASSERT_EQ(IDOK, dialog.DoModal());
    ASSERT_TRUE(greyed.Valid());
    int ownColours = 0, painted = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            const COLORREF own = PictureColour(x, y);
            if (own != kGreen && own != RGB(0, 0, 0) && greyed.At(x, y) == own) ++ownColours;
            if (greyed.At(x, y) != kUnpainted) ++painted;
        }
    EXPECT_EQ(0, ownColours) << "a greyed picture shows none of its own colours";
    EXPECT_EQ(40 * 20, painted);
}

TEST(TitleImageButton, SystemColourChangeRepaintsTheFace) {
    const COLORREF before = GetSysColor(COLOR_BTNFACE);
    const COLORREF after = before == RGB(10, 20, 250) ? RGB(250, 20, 10) : RGB(10, 20, 250);
    const Placement placed{40, 20, 10, 5};
    Canvas picture = MakePicture(placed.width, placed.height);
    ASSERT_TRUE(picture.Valid());
    TitleDialog dialog;
    Canvas screenBefore(0, 0), screenAfter(0, 0), renderedAfter(0, 0), renderedRestored(0, 0);
    bool repaintAsked = false;
    COLORREF changedTo = 0;
    dialog.onInit = [&](TitleDialog& d) {
        d.SizeTitle(60, 30);
        EXPECT_EQ(CImageButton::kPictureSet, d.title.SetPicture(BorrowedBitmap(picture.Bitmap()), kGreen));
        d.title.m_greyWhenDisabled = false;
    };
    dialog.onShown = [&](TitleDialog& d) {
        screenBefore = Screen(d.title);
        {
            // The system tells the dialog, the dialog its button; then it repaints what shows.
            ScopedSystemColour face(COLOR_BTNFACE, after);
            changedTo = GetSysColor(COLOR_BTNFACE);
            UpdateWindow(d.m_hWnd);
            screenAfter = Screen(d.title);
            renderedAfter = Render(d.title);
        }
        renderedRestored = Render(d.title);
        // The notice alone, without the redraw the system adds to a real change, has the button
        // repaint.
        ValidateRect(d.title, nullptr);
        d.SendMessage(WM_SYSCOLORCHANGE);
        repaintAsked = GetUpdateRect(d.title, nullptr, FALSE) != FALSE;
    };
    ASSERT_EQ(IDOK, dialog.DoModal());
    ASSERT_EQ(after, changedTo) << "SetSysColors did not take";
    EXPECT_EQ(before, GetSysColor(COLOR_BTNFACE));
    ExpectPictureOverFace(screenBefore, placed, before, "on the screen before the change");
    ExpectPictureOverFace(screenAfter, placed, after, "on the screen after the change");
    ExpectPictureOverFace(renderedAfter, placed, after, "drawn after the change");
    ExpectPictureOverFace(renderedRestored, placed, before, "drawn after the colour came back");
    EXPECT_TRUE(repaintAsked);
}

TEST(TitleImageButton, FailedPictureLeavesTheFaceOnly) {
    UniqueGdiObject brush(CreateSolidBrush(RGB(1, 2, 3)));
    HBITMAP deleted = CreateBitmap(4, 4, 1, 1, nullptr);
    DeleteObject(deleted);
    Canvas held = MakePicture(20, 10);
    UniqueMemoryDc holder(CreateCompatibleDC(nullptr));
    const HGDIOBJ holderPrevious = SelectObject(holder.Get(), held.Bitmap());
    ASSERT_NE(nullptr, holderPrevious) << "the picture held by another DC";
    Canvas other = MakePicture(20, 10);

    struct Case {
        const char* what;
        HBITMAP picture;
        HBITMAP second;
        int result;
    } cases[] = {
        {"not a bitmap", reinterpret_cast<HBITMAP>(brush.Get()), nullptr, CImageButton::kPictureUnreadable},
        {"a deleted bitmap", deleted, nullptr, CImageButton::kPictureUnreadable},
        {"a bitmap selected into another DC", held.Bitmap(), nullptr, CImageButton::kMaskFailed},
        {"a second picture", other.Bitmap(), other.Bitmap(), CImageButton::kSecondPictureRefused},
        {"no picture", nullptr, nullptr, CImageButton::kPictureSet},
    };
    for (const Case& c : cases) {
        Canvas picture = MakePicture(40, 20);
        ASSERT_TRUE(picture.Valid());
        TitleDialog dialog;
        int first = -1, result = -1;
        COLORREF face = 0;
        Canvas shown(0, 0);
        dialog.onInit = [&](TitleDialog& d) {
            d.SizeTitle(60, 30);
            first = d.title.SetPicture(BorrowedBitmap(picture.Bitmap()), kGreen);
            result = d.title.SetPicture(BorrowedBitmap(c.picture), kGreen, BorrowedBitmap(c.second), kGreen);
            d.title.m_greyWhenDisabled = false;
            face = GetSysColor(COLOR_BTNFACE);
            shown = Render(d.title);
        };
        ASSERT_EQ(IDOK, dialog.DoModal()) << c.what;
        EXPECT_EQ(CImageButton::kPictureSet, first) << c.what;
        EXPECT_EQ(c.result, result) << c.what;
        ExpectPictureOverFace(shown, Placement{0, 0, 0, 0}, face, c.what);
    }
    SelectObject(holder.Get(), holderPrevious);
}

TEST(TitleImageButton, BorrowsThePictureAndFreesItsMasks) {
    Canvas first = MakePicture(40, 20);
    Canvas second = MakePicture(30, 10);
    ASSERT_TRUE(first.Valid() && second.Valid());
    {
        TitleDialog dialog;
        dialog.onInit = [&](TitleDialog& d) {
            EXPECT_EQ(CImageButton::kPictureSet, d.title.SetPicture(BorrowedBitmap(first.Bitmap()), kGreen));
            EXPECT_EQ(CImageButton::kPictureSet, d.title.SetPicture(BorrowedBitmap(second.Bitmap()), kGreen));
        };
        ASSERT_EQ(IDOK, dialog.DoModal());
    }  // the dialog, its window and the button are gone
    BITMAP info{};
    EXPECT_NE(0, GetObjectA(first.Bitmap(), sizeof info, &info));
    EXPECT_NE(0, GetObjectA(second.Bitmap(), sizeof info, &info));
    EXPECT_EQ(30, info.bmWidth);

    // GetGuiResources is a stub under Wine (it answers 0), so the masks are counted another way:
    // a process gets about 65,000 GDI handles there (10,000 on Windows), and a mask kept by a
    // new picture or by a destroyed button would use them all up long before the last round.
    Canvas small = MakePicture(8, 8);
    ASSERT_TRUE(small.Valid());
    for (int round = 0; round < 70000; ++round) {
        CImageButton button;
        ASSERT_EQ(CImageButton::kPictureSet, button.SetPicture(BorrowedBitmap(small.Bitmap()), kGreen)) << round;
        ASSERT_EQ(CImageButton::kPictureSet, button.SetPicture(BorrowedBitmap(small.Bitmap()), kGreen)) << round;
    }
    EXPECT_EQ(OBJ_BITMAP, static_cast<int>(GetObjectType(small.Bitmap())));
}

}  // namespace
