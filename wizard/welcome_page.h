// The first install page: names the product and its version, asks to close other programs.
#pragma once

#include "controls/image_button.h"
#include "framework/property_sheet.h"
#include "resources/resource.h"
#include "wizard/title_picture.h"

class CSetupPage1 : public CPropertyPage {
public:
    static constexpr UINT kTemplate = IDD_WELCOME;
    CSetupPage1() : CPropertyPage(kTemplate) {}

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;

private:
    CImageButton titleButton_;
    TitlePicture titlePicture_;
};
