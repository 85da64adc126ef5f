// The licence agreement: shown from the package's file, accepted by default; Next is refused
// while "不接受" is chosen; "放大阅读..." opens the file in Notepad.
#pragma once

#include <string>

#include "controls/image_button.h"
#include "framework/property_sheet.h"
#include "resources/resource.h"
#include "wizard/title_picture.h"

class CSetupPageInfo : public CPropertyPage {
public:
    static constexpr UINT kTemplate = IDD_AGREEMENT;
    CSetupPageInfo() : CPropertyPage(kTemplate) {}

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    LRESULT OnWizardNext() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnEnlarge();

private:
    CImageButton titleButton_;
    TitlePicture titlePicture_;
    std::string agreementText_;
};
