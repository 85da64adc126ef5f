/*
 * Builds the agreement page. OnInitDialog loads the title picture, selects the accept radio and
 * fills the text box from the package's agreement file. OnWizardNext blocks leaving while the
 * refuse radio is checked. OnCommand routes the enlarge button's click to OnEnlarge, which starts
 * notepad.exe from the system folder on that same file.
 */
#include "wizard/agreement_page.h"

#include "engine/system_tools.h"
#include "framework/app.h"
#include "framework/mbcs.h"
#include "payload/package_settings.h"
#include "wizard/page_text.h"

namespace {

const char kMustAcceptText[] = "您必须接受本协议，以便继续安装！";

}  // namespace

void CSetupPageInfo::DoDataExchange(CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TITLE_PICTURE, titleButton_);
}

BOOL CSetupPageInfo::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    titlePicture_.Load(titleButton_);
    // CheckRadioButton treats the group as the ID range IDC_AGREEMENT_ACCEPT to
    // IDC_AGREEMENT_REFUSE, so those IDs must stay contiguous.
    CheckRadioButton(m_hWnd, IDC_AGREEMENT_ACCEPT, IDC_AGREEMENT_REFUSE, IDC_AGREEMENT_ACCEPT);
    agreementText_ = ReadAgreementText(theSettings.agreementPath);
    SetDlgItemText(IDC_AGREEMENT_TEXT, agreementText_);
    GetDlgItem(IDC_AGREEMENT_ENLARGE).SetFocus();
    // The focus was set here: the system must not move it to the first control.
    return FALSE;
}

BOOL CSetupPageInfo::OnSetActive() {
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
}

LRESULT CSetupPageInfo::OnWizardNext() {
    if (IsDlgButtonChecked(m_hWnd, IDC_AGREEMENT_REFUSE) == BST_CHECKED) {
        AfxMessageBox(kMustAcceptText, MB_OK | MB_ICONEXCLAMATION);
        // -1 keeps the wizard on this page.
        return -1;
    }
    return 0;
}

BOOL CSetupPageInfo::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_AGREEMENT_ENLARGE && HIWORD(wParam) == BN_CLICKED) {
        OnEnlarge();
        return TRUE;
    }
    return CPropertyPage::OnCommand(wParam, lParam);
}

void CSetupPageInfo::OnEnlarge() {
    CSystemTools tools;
    const std::string system = tools.GetSystemFolder();
    // Without a system folder no Notepad path can be built, so the click does nothing.
    if (system.empty()) return;
    // Started without waiting; whether Notepad came up is not the wizard's concern.
    std::string unused;
    (void)tools.RunProcess(mbcs::WithTrailingBackslash(system) + "notepad.exe", theSettings.agreementPath, false, unused);
}
