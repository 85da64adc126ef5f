// The package's title picture at the top of a wizard page: the page owns the bitmap (loaded from
// the staging folder at the page's first showing) and lends it to its CImageButton, which draws
// it with pure green as the transparent colour, in full colour although the button is disabled.
#pragma once

#include <windows.h>

#include "controls/image_button.h"
#include "framework/handles.h"

class TitlePicture {
public:
    // Loads theSettings.titlePicPath and hands it to `button`. A missing file or one that is not a
    // bitmap leaves the title area empty, without a word.
    void Load(CImageButton& button);
    HBITMAP Get() const { return bitmap_.Get(); }

private:
    UniqueBitmap bitmap_;  // deleted once, when the page goes
};
