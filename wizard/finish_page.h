// The last install page: says the product is installed, offers a restart when the package asks
// for one, and enables Finish one second after it is first shown.
#pragma once

#include "controls/image_button.h"
#include "controls/link_label.h"
#include "framework/property_sheet.h"
#include "resources/resource.h"
#include "wizard/title_picture.h"

class CSetupPage5 : public CPropertyPage {
public:
    static constexpr UINT kTemplate = IDD_FINISH;
    static constexpr UINT_PTR kFinishTimer = 107;
    CSetupPage5() : CPropertyPage(kTemplate) {}
    ~CSetupPage5() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    void OnTimer(UINT_PTR id) override;
    BOOL OnWizardFinish() override;

    UINT_PTR timerId = 0;
    CLinkLabel webLink;
    CLinkLabel mailLink;

private:
    CImageButton titleButton_;
    TitlePicture titlePicture_;
};
