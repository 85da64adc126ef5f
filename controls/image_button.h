// CImageButton: the strip with the package's picture at the top of the wizard pages and the
// chooser. It paints one bitmap over the button face, leaving out one colour, so the face shows
// through there.
//
// The setup only shows a picture with it: the control is disabled, has no text, and the mouse
// never reaches it. So it has none of what a clickable image button would need (hover, tooltip,
// sound, menu, link, cursor, icon, check box, a second picture).
//
// Ownership: the picture given to SetPicture stays the caller's (a BorrowedBitmap; the dialog that
// loaded it deletes it); the monochrome mask made from it is the button's own (a UniqueBitmap,
// deleted when another picture is set and with the button).
#pragma once

#include <windows.h>

#include "framework/controls.h"
#include "framework/handles.h"

class CImageButton : public CButton {
public:
    // Results of SetPicture.
    enum : int {
        kPictureSet = 0,
        kPictureUnreadable = 1,  // GetObject could not read the bitmap's size
        kMaskFailed = 2,         // the mask could not be made, or the picture not prepared
        kSecondPictureRefused = 3,
    };

    CImageButton();
    ~CImageButton() override;
    CImageButton(const CImageButton&) = delete;
    CImageButton& operator=(const CImageButton&) = delete;

    // Shows `picture`, leaving out its pixels of `transparentColour`. The caller's bitmap is
    // changed: its transparent pixels are turned black, which is what lets the picture be laid
    // over the face with two raster operations; so a bitmap must not be given twice (its
    // transparent colour would be gone the second time). A null picture only clears the button.
    // The second picture (for a not-hovered state this button never leaves) is refused with
    // kSecondPictureRefused. On any failure the button holds no picture and paints the face only.
    int SetPicture(BorrowedBitmap picture, COLORREF transparentColour, BorrowedBitmap secondPicture = BorrowedBitmap(),
                   COLORREF secondTransparentColour = 0);

    // Paints the whole button into `dc` within `rect`, for the ODS_* `itemState` (what DrawItem
    // gets): the face, a thin frame only while pressed, and the picture centred (a picture
    // larger than `rect` is cut off evenly on both sides, never drawn outside it).
    void Paint(HDC dc, const RECT& rect, UINT itemState) const;

    // True: while disabled, the picture is drawn embossed in grey. Every user sets it to false
    // so the title shows in full colour on the disabled control.
    bool m_greyWhenDisabled = true;

protected:
    // Makes the control owner-drawn, whatever push-button type the template gave it.
    void PreSubclassWindow() override;
    // Reloads the face colour when the system colours change (the top-level dialog passes the
    // message on), then repaints.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // WM_DRAWITEM reflected by the parent goes to DrawItem; a colour request gets the null brush,
    // so the background erase paints nothing that DrawItem paints over again (no flicker).
    bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    virtual void DrawItem(const DRAWITEMSTRUCT& item);

private:
    void ClearPicture();
    void LoadColours();
    void PaintBackground(HDC dc, const RECT& rect) const;
    void PaintBorder(HDC dc, const RECT& rect, UINT itemState) const;
    void DrawPicture(HDC dc, const RECT& rect, UINT itemState) const;

    BorrowedBitmap m_picture;
    UniqueBitmap m_pictureMask;  // white where the picture has its transparent colour
    int m_pictureWidth = 0;
    int m_pictureHeight = 0;
    COLORREF m_transparentColour = 0;
    // The face colour, from COLOR_BTNFACE; the same in every state this button can be in.
    COLORREF m_backgroundColour = 0;
};
