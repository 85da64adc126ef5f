#include "wizard/finish_page.h"

#include "engine/system_tools.h"
#include "payload/package_settings.h"
#include "wizard/page_text.h"

namespace {

// The maker's contacts, shown and opened by the finish page's two links.
const char kMakerWebAddress[] = "http://www.velmora.example/";
const char kMakerMailAddress[] = "support@velmora.example";

}  // namespace

CSetupPage5::~CSetupPage5() {
    if (timerId && m_hWnd) ::KillTimer(m_hWnd, timerId);
}

void CSetupPage5::DoDataExchange(CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TITLE_PICTURE, titleButton_);
    DDX_Control(pDX, IDC_FINISH_WEB, webLink);
    DDX_Control(pDX, IDC_FINISH_MAIL, mailLink);
}

BOOL CSetupPage5::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    webLink.SetWindowText(kMakerWebAddress);
    webLink.SetLink(kMakerWebAddress);
    mailLink.SetWindowText(std::string("email:") + kMakerMailAddress);
    mailLink.SetLink(std::string("mailto:") + kMakerMailAddress);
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

void CSetupPage5::OnTimer(UINT_PTR id) {
    if (id != kFinishTimer) return;
    if (timerId) KillTimer(timerId);
    timerId = 0;
    SetWizardButtons(PSWIZB_FINISH);
}

BOOL CSetupPage5::OnWizardFinish() {
    UpdateData(true);
    const bool restartNow = IsDlgButtonChecked(m_hWnd, IDC_FINISH_RESTART_NOW) == BST_CHECKED;
    if (theSettings.needReboot != 0 && restartNow) {
        CSystemTools tools;
        // A refused restart leaves the wizard to close as usual.
        (void)tools.RestartWindows();
    }
    return CPropertyPage::OnWizardFinish();
}
