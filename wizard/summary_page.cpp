#include "wizard/summary_page.h"

#include "wizard/page_text.h"
#include "wizard/setup_sheet.h"

void CSetupPage4::DoDataExchange(CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SUMMARY_TEXT, summaryEdit);
    DDX_Text(pDX, IDC_SUMMARY_TEXT, summaryText);
    DDX_Control(pDX, IDC_TITLE_PICTURE, titleButton_);
}

BOOL CSetupPage4::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    titlePicture_.Load(titleButton_);
    return TRUE;
}

BOOL CSetupPage4::OnSetActive() {
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    const auto* sheet = static_cast<const CSetupSheet*>(GetSheet());
    summaryText = FormatSummary(sheet->InstallFolder(), sheet->ProgramFolderName());
    UpdateData(false);
    // No selection, caret at the start: the text is shown, not offered for editing.
    summaryEdit.SetSel(-1, 0);
    summaryEdit.SendMessage(EM_SCROLLCARET);
    return CPropertyPage::OnSetActive();
}
