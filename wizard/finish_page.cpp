#include "wizard/finish_page.h"

#include "payload/package_settings.h"
#include "wizard/page_text.h"

CSetupPage5::~CSetupPage5() {
    if (timerId && m_hWnd) ::KillTimer(m_hWnd, timerId);
}

void CSetupPage5::DoDataExchange(CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TITLE_PICTURE, titleButton_);
}

BOOL CSetupPage5::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    timerId = SetTimer(kFinishTimer, 1000);
    titlePicture_.Load(titleButton_);
    SetDlgItemText(IDC_FINISH_TEXT, FillTemplateText(GetDlgItemText(IDC_FINISH_TEXT), {theSettings.productDescription}));
    if (theSettings.needReboot != 0) {
        CheckRadioButton(m_hWnd, IDC_FINISH_RESTART_NOW, IDC_FINISH_RESTART_LATER, IDC_FINISH_RESTART_NOW);
    } else {
        GetDlgItem(IDC_FINISH_RESTART_NOW).EnableWindow(FALSE);
        GetDlgItem(IDC_FINISH_RESTART_LATER).EnableWindow(FALSE);
    }
    return TRUE;
}

BOOL CSetupPage5::OnSetActive() {
    // No Back: the installation is done. Finish waits a second, so that a double click on the
    // previous page's Next does not end the wizard unseen.
    SetWizardButtons(PSWIZB_DISABLEDFINISH);
    return CPropertyPage::OnSetActive();
}

void CSetupPage5::OnTimer(UINT_PTR) {
    if (timerId) KillTimer(timerId);
    timerId = 0;
    SetWizardButtons(PSWIZB_FINISH);
}
