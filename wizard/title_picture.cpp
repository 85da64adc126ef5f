/*
 * Loads the package's title bitmap from file into bitmap_ and lends it to the page's image button.
 */
#include "wizard/title_picture.h"

#include "payload/package_settings.h"

void TitlePicture::Load(CImageButton& button) {
    if (theSettings.titlePicPath.empty()) return;
    HANDLE image = LoadImageA(nullptr, theSettings.titlePicPath.c_str(), IMAGE_BITMAP, 0, 0,
                              LR_CREATEDIBSECTION | LR_DEFAULTSIZE | LR_LOADFROMFILE);
    // A failed load keeps any earlier bitmap and leaves the button unchanged.
    if (!image) return;
    bitmap_.Reset(static_cast<HBITMAP>(image));
    (void)button.SetPicture(BorrowedBitmap(Get()), RGB(0, 255, 0));
    button.m_greyWhenDisabled = false;
}
