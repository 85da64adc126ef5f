// The summary before installing: the chosen install folder and program folder. Its Next will
// run the install action; for now it goes on to the finish page and changes nothing.
#pragma once

#include <string>

#include "controls/image_button.h"
#include "framework/controls.h"
#include "framework/property_sheet.h"
#include "resources/resource.h"
#include "wizard/title_picture.h"

class CSetupPage4 : public CPropertyPage {
public:
    static constexpr UINT kTemplate = IDD_SUMMARY;
    CSetupPage4() : CPropertyPage(kTemplate) {}

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;

    CEdit summaryEdit;
    std::string summaryText;

private:
    CImageButton titleButton_;
    TitlePicture titlePicture_;
};
