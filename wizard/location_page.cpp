/*
 * Runs the install-location page. The constructor proposes a folder under Program Files named for
 * the product, and DoDataExchange ties installFolder to the edit. RefreshFreeSpace measures that
 * folder's drive into freeSpace and shows it. OnWizardNext re-reads the edit and checks room and
 * emptiness before letting the wizard advance, and OnBrowse replaces the folder with a picked one
 * and measures again.
 */
#include "wizard/location_page.h"

#include <shlobj.h>

#include "engine/system_tools.h"
#include "framework/app.h"
#include "payload/package_settings.h"
#include "system/registry.h"
#include "system/shell_folders.h"
#include "wizard/page_text.h"

namespace {

const char kNoSpaceText[] = "磁盘空间不足，请选择其他磁盘安装！";
const char kNotEmptyText[] = "请选择一个空的目录安装该程序！";
const char kBrowseTitle[] = "Select a directory:";

}  // namespace

CSetupPage2::CSetupPage2() : CPropertyPage(kTemplate) {
    // This runs before the page has a window, so the proposal reaches the edit only later, through
    // DoDataExchange.
    installFolder = ProposedInstallFolder(ReadProgramFilesDir(), theSettings.productName);
}

void CSetupPage2::DoDataExchange(CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_LOCATION_FOLDER, installFolder);
    DDX_Control(pDX, IDC_TITLE_PICTURE, titleButton_);
}

BOOL CSetupPage2::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    titlePicture_.Load(titleButton_);
    const std::string& description = theSettings.productDescription;
    SetDlgItemText(IDC_LOCATION_TEXT, FillTemplateText(GetDlgItemText(IDC_LOCATION_TEXT), {description}));
    SetDlgItemText(IDC_LOCATION_CANCEL_HINT, FillTemplateText(GetDlgItemText(IDC_LOCATION_CANCEL_HINT), {description}));
    SetDlgItemText(IDC_LOCATION_NEEDED, FormatSize(theSettings.installSize));
    RefreshFreeSpace();
    return TRUE;
}

BOOL CSetupPage2::OnSetActive() {
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
}

void CSetupPage2::RefreshFreeSpace() {
    CSystemTools tools;
    freeSpace = tools.GetFreeSpace(installFolder);
    SetDlgItemText(IDC_LOCATION_FREE, FormatSize(freeSpace));
}

LRESULT CSetupPage2::OnWizardNext() {
    // The folder judged is the one the user sees: a typed folder is taken from the edit and its
    // own drive measured, so it is neither refused for another drive's figure nor let through on it.
    if (!UpdateData(true)) return -1;
    RefreshFreeSpace();
    // An exact fit is refused too: with installSize 5000 and 5000 bytes free, 5000 >= 5000 shows
    // the message.
    if (theSettings.installSize >= freeSpace) {
        AfxMessageBox(kNoSpaceText, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    CSystemTools tools;
    if (!tools.IsFolderEmpty(installFolder)) {
        AfxMessageBox(kNotEmptyText, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    return 0;
}

BOOL CSetupPage2::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_LOCATION_BROWSE && HIWORD(wParam) == BN_CLICKED) {
        OnBrowse();
        return TRUE;
    }
    return CPropertyPage::OnCommand(wParam, lParam);
}

void CSetupPage2::OnBrowse() {
    // Only file-system folders can be picked; an empty result leaves installFolder as it was.
    const std::string chosen = BrowseForFolder(m_hWnd, kBrowseTitle, BIF_RETURNONLYFSDIRS);
    if (chosen.empty()) return;
    installFolder = chosen;
    // Pushing the picked folder into the edit matters, because the UpdateData(true) at Next would
    // otherwise bring back the old typed text.
    UpdateData(false);
    RefreshFreeSpace();
}
