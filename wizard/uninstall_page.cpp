#include "wizard/uninstall_page.h"

#include "engine/install_record.h"
#include "wizard/page_text.h"

namespace {

const char kFinishText[] = "卸载";

}  // namespace

void CUninstallPage::DoDataExchange(CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TITLE_PICTURE, titleButton_);
}

BOOL CUninstallPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    titlePicture_.Load(titleButton_);
    std::string productName;
    InstallRecord record;
    if (record.Load()) {
        productName = record.GetProductName();
        SetDlgItemText(IDC_UNINSTALL_FOLDER, record.GetSetupDirectory());
    }
    SetDlgItemText(IDC_UNINSTALL_TEXT, FillTemplateText(GetDlgItemText(IDC_UNINSTALL_TEXT), {productName}));
    return TRUE;
}

BOOL CUninstallPage::OnSetActive() {
    SetWizardButtons(PSWIZB_FINISH);
    ::SendMessageA(SheetWindow(), PSM_SETFINISHTEXTA, 0, reinterpret_cast<LPARAM>(kFinishText));
    return CPropertyPage::OnSetActive();
}

BOOL CUninstallPage::OnWizardFinish() {
    // A fresh record: the one shown may be stale after a failed attempt.
    InstallRecord record;
    if (!record.Load()) return CPropertyPage::OnWizardFinish();
    // A failure has been shown already; the page stays so that "卸载" can be pressed again.
    if (!record.Uninstall()) return FALSE;
    return CPropertyPage::OnWizardFinish();
}
