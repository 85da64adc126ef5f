// The one page of uninstall mode: names the installed product and its folder from the install
// record; its Finish button reads "卸载".
#pragma once

#include "controls/image_button.h"
#include "framework/property_sheet.h"
#include "resources/resource.h"
#include "wizard/title_picture.h"

class CUninstallPage : public CPropertyPage {
public:
    static constexpr UINT kTemplate = IDD_UNINSTALL;
    CUninstallPage() : CPropertyPage(kTemplate) {}

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnWizardFinish() override;

private:
    CImageButton titleButton_;
    TitlePicture titlePicture_;
};
