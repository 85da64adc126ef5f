/*
 * Fills the welcome text with the product's description and version, loads the title picture, and
 * offers only Next.
 */
#include "wizard/welcome_page.h"

#include "payload/package_settings.h"
#include "wizard/page_text.h"

void CSetupPage1::DoDataExchange(CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TITLE_PICTURE, titleButton_);
}

BOOL CSetupPage1::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    const std::string& name = theSettings.productDescription;
    const std::string& version = theSettings.productVersion;
    // The values go in the order name, version, name, version; a template with fewer "%s" uses
    // only the first ones.
    SetDlgItemText(IDC_WELCOME_TEXT, FillTemplateText(GetDlgItemText(IDC_WELCOME_TEXT), {name, version, name, version}));
    titlePicture_.Load(titleButton_);
    return TRUE;
}

BOOL CSetupPage1::OnSetActive() {
    SetWizardButtons(PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
}
