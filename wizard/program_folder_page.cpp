/*
 * Runs the program-folder page. programFolderName starts as the product description and is tied to
 * the edit. The list box is filled with the names the walker yields below the user's Programs
 * folder, and a selection change copies the chosen name into the edit.
 */
#include "wizard/program_folder_page.h"

#include "engine/file_tree_walker.h"
#include "payload/package_settings.h"
#include "system/shell_folders.h"

CSetupPage3::CSetupPage3() : CPropertyPage(kTemplate), programFolderName(theSettings.productDescription) {}

void CSetupPage3::DoDataExchange(CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PROGRAM_FOLDER_LIST, folderList);
    DDX_Text(pDX, IDC_PROGRAM_FOLDER_NAME, programFolderName);
    DDX_Control(pDX, IDC_TITLE_PICTURE, titleButton_);
}

BOOL CSetupPage3::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    titlePicture_.Load(titleButton_);
    std::string programs;
    // Without a Programs folder the list stays empty, and the page still works with the typed
    // name.
    if (!GetUserProgramsFolder(programs)) return TRUE;
    // File names only (links, mostly), one entry per file; the list box sorts them.
    CFileTreeWalker walker;
    if (walker.Start(programs))
        while (walker.Next()) folderList.AddString(walker.GetCurrentName());
    return TRUE;
}

BOOL CSetupPage3::OnSetActive() {
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
}

BOOL CSetupPage3::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_PROGRAM_FOLDER_LIST && HIWORD(wParam) == LBN_SELCHANGE) {
        OnSelectFolder();
        return TRUE;
    }
    return CPropertyPage::OnCommand(wParam, lParam);
}

void CSetupPage3::OnSelectFolder() {
    const int index = folderList.GetCurSel();
    // LB_ERR means nothing is selected; the edit is then left alone.
    if (index == LB_ERR) return;
    programFolderName = folderList.GetText(index);
    UpdateData(false);
}
