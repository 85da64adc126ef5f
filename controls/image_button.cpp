#include "controls/image_button.h"

#include <cstdlib>

namespace {

struct MemoryDcTraits {
    static HDC Empty() { return nullptr; }
    static bool IsValid(HDC dc) { return dc != nullptr; }
    static void Close(HDC dc) { DeleteDC(dc); }
};
using UniqueMemoryDc = UniqueHandle<HDC, MemoryDcTraits>;

// Selects an object into a DC for one scope and puts the previous one back. A bitmap that is
// already selected into another DC cannot be selected: then Succeeded() is false.
class ScopedSelection {
public:
    ScopedSelection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    ~ScopedSelection() {
        if (previous_) SelectObject(dc_, previous_);
    }
    ScopedSelection(const ScopedSelection&) = delete;
    ScopedSelection& operator=(const ScopedSelection&) = delete;
    bool Succeeded() const { return previous_ != nullptr; }

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// Text and background colours of a DC for one scope. They steer the conversions between
// monochrome and colour bitmaps in BitBlt: a 0 bit becomes the text colour, a 1 bit the
// background colour.
class ScopedColours {
public:
    ScopedColours(HDC dc, COLORREF text, COLORREF background)
        : dc_(dc), text_(SetTextColor(dc, text)), background_(SetBkColor(dc, background)) {}
    ~ScopedColours() {
        SetTextColor(dc_, text_);
        SetBkColor(dc_, background_);
    }
    ScopedColours(const ScopedColours&) = delete;
    ScopedColours& operator=(const ScopedColours&) = delete;

private:
    HDC dc_;
    COLORREF text_;
    COLORREF background_;
};

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// Makes the mask of `picture` (white where it has `transparentColour`, black elsewhere) and
// turns those pixels of `picture` black, so that drawing the mask with SRCAND and then the
// picture with SRCPAINT leaves the background showing through them. Null on failure.
HBITMAP MakeMask(HBITMAP picture, int width, int height, COLORREF transparentColour) {
    UniqueBitmap mask(CreateBitmap(width, height, 1, 1, nullptr));
    UniqueMemoryDc pictureDc(CreateCompatibleDC(nullptr));
    UniqueMemoryDc maskDc(CreateCompatibleDC(nullptr));
    if (!mask || !pictureDc || !maskDc) return nullptr;
    ScopedSelection pictureSelected(pictureDc.Get(), picture);
    ScopedSelection maskSelected(maskDc.Get(), mask.Get());
    if (!pictureSelected.Succeeded() || !maskSelected.Succeeded()) return nullptr;

    // Colour to monochrome: pixels of the source's background colour become white.
    SetBkColor(pictureDc.Get(), transparentColour);
    if (!BitBlt(maskDc.Get(), 0, 0, width, height, pictureDc.Get(), 0, 0, SRCCOPY)) return nullptr;
    // Monochrome to colour: white mask pixels become black, black ones white; AND with that
    // blackens exactly the transparent pixels.
    ScopedColours colours(pictureDc.Get(), kWhite, kBlack);
    if (!BitBlt(pictureDc.Get(), 0, 0, width, height, maskDc.Get(), 0, 0, SRCAND)) return nullptr;
    return mask.Release();
}

}  // namespace

CImageButton::CImageButton() { LoadColours(); }

CImageButton::~CImageButton() = default;

void CImageButton::LoadColours() { m_backgroundColour = GetSysColor(COLOR_BTNFACE); }

void CImageButton::ClearPicture() {
    m_pictureMask.Reset();
    m_picture = BorrowedBitmap();
    m_pictureWidth = 0;
    m_pictureHeight = 0;
    m_transparentColour = 0;
}

int CImageButton::SetPicture(BorrowedBitmap picture, COLORREF transparentColour, BorrowedBitmap secondPicture,
                             COLORREF) {
    ClearPicture();
    int result = kPictureSet;
    BITMAP info{};
    if (secondPicture) {
        result = kSecondPictureRefused;
    } else if (!picture) {
        // Nothing to show: the face alone.
    } else if (GetObjectType(picture.Get()) != OBJ_BITMAP ||
               GetObjectA(picture.Get(), sizeof info, &info) == 0) {
        // GetObject alone would "succeed" on a brush or a pen, filling only part of `info`.
        result = kPictureUnreadable;
    } else {
        m_picture = picture;
        m_transparentColour = transparentColour;
        m_pictureWidth = info.bmWidth;
        m_pictureHeight = std::abs(info.bmHeight);  // negative for a top-down section
        m_pictureMask.Reset(MakeMask(picture.Get(), m_pictureWidth, m_pictureHeight, transparentColour));
        if (!m_pictureMask) result = kMaskFailed;
    }
    if (result != kPictureSet) ClearPicture();
    // Also after a failure: whatever was shown before is gone.
    if (m_hWnd) Invalidate(TRUE);
    return result;
}

void CImageButton::Paint(HDC dc, const RECT& rect, UINT itemState) const {
    const int previousMode = SetBkMode(dc, TRANSPARENT);
    PaintBackground(dc, rect);
    PaintBorder(dc, rect, itemState);
    DrawPicture(dc, rect, itemState);
    SetBkMode(dc, previousMode);
}

void CImageButton::PaintBackground(HDC dc, const RECT& rect) const {
    UniqueGdiObject brush(CreateSolidBrush(m_backgroundColour));
    if (brush) FillRect(dc, &rect, static_cast<HBRUSH>(brush.Get()));
}

void CImageButton::PaintBorder(HDC dc, const RECT& rect, UINT itemState) const {
    // Flat: no frame at rest. Hover is never tracked here, so only a press shows the thin frame.
    if (!(itemState & ODS_SELECTED)) return;
    RECT frame = rect;
    DrawEdge(dc, &frame, BDR_SUNKENOUTER, BF_RECT);
}

void CImageButton::DrawPicture(HDC dc, const RECT& rect, UINT itemState) const {
    if (!m_picture || !m_pictureMask) return;
    // Centred; C++ division truncates, so a picture larger than the button loses the same
    // number of pixels on both sides (one more on the far side when the excess is odd).
    int left = rect.left + ((rect.right - rect.left) - m_pictureWidth) / 2;
    int top = rect.top + ((rect.bottom - rect.top) - m_pictureHeight) / 2;
    if (itemState & ODS_SELECTED) {
        ++left;
        ++top;
    }

    if ((itemState & ODS_DISABLED) && m_greyWhenDisabled) {
        // DrawState cannot take a source offset: clip instead, so nothing lands outside `rect`.
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
        DrawStateA(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(m_picture.Get()), 0, left, top, m_pictureWidth,
                   m_pictureHeight, DST_BITMAP | DSS_DISABLED);
        RestoreDC(dc, saved);
        return;
    }

    // Only the part of the picture that falls inside `rect`.
    const RECT placed{left, top, left + m_pictureWidth, top + m_pictureHeight};
    RECT visible{};
    if (!IntersectRect(&visible, &placed, &rect)) return;
    const int width = visible.right - visible.left;
    const int height = visible.bottom - visible.top;
    const int sourceX = visible.left - left;
    const int sourceY = visible.top - top;

    UniqueMemoryDc memoryDc(CreateCompatibleDC(dc));
    if (!memoryDc) return;
    // The mask blackens the opaque pixels and keeps the face under the transparent ones; the
    // picture, black where transparent, then adds its colours with OR.
    ScopedColours colours(dc, kBlack, kWhite);
    {
        ScopedSelection mask(memoryDc.Get(), m_pictureMask.Get());
        if (!mask.Succeeded()) return;
        BitBlt(dc, visible.left, visible.top, width, height, memoryDc.Get(), sourceX, sourceY, SRCAND);
    }
    ScopedSelection picture(memoryDc.Get(), m_picture.Get());
    if (!picture.Succeeded()) return;
    BitBlt(dc, visible.left, visible.top, width, height, memoryDc.Get(), sourceX, sourceY, SRCPAINT);
}

void CImageButton::DrawItem(const DRAWITEMSTRUCT& item) { Paint(item.hDC, item.rcItem, item.itemState); }

void CImageButton::PreSubclassWindow() {
    // Whatever push-button type the template gave (plain or default), it is drawn here now.
    const DWORD style = GetStyle();
    SetWindowLongPtrA(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>((style & ~DWORD{BS_TYPEMASK}) | BS_OWNERDRAW));
    SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

LRESULT CImageButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SYSCOLORCHANGE) {
        LoadColours();
        Invalidate(TRUE);
    }
    return CButton::WindowProc(message, wParam, lParam);
}

bool CImageButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
    case WM_DRAWITEM: {
        const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (!item || item->CtlType != ODT_BUTTON) return false;
        DrawItem(*item);
        *result = TRUE;
        return true;
    }
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
        *result = reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        return true;
    default:
        return CButton::OnChildNotify(message, wParam, lParam, result);
    }
}
