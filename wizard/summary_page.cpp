/*
 * Shows the chosen install and program folders and performs the installation when Next is pressed.
 * OnWizardNext runs the steps in order, and each failure shows its message and keeps the page.
 * From the uninstall registration on, a failure also calls UndoInstall. installRecord gathers the
 * setup folder, the created folders and the shortcut work as the steps run, and the same record
 * drives the removal.
 */
#include "wizard/summary_page.h"

#include "engine/system_tools.h"
#include "payload/package_settings.h"
#include "payload/profile_values.h"
#include "system/shell_folders.h"
#include "system/shortcuts.h"
#include "system/uninstall_registration.h"
#include "wizard/page_text.h"
#include "wizard/setup_sheet.h"
#include "format/decimal_text.h"

namespace {

const char kCaption[] = "velmora set up";
const char kInvalidFolderText[] = "所选择的安装目录无效！";
const char kNotEmptyText[] =
    "安装目录非空，请确认安装目录为一个全新的目录,安装程序需要一个全新的目录进行安装，这样可以保证数据的安全！";
const char kCopyFailedText[] = "安装失败，请确认安装目录可写！";
const char kRegistryFailedText[] =
    "安装失败，某些防火墙或防病毒程序阻止了安装程序写入注册表，请关闭这些防火墙，然后继续！";
// Without its record an installed product could never be uninstalled: such an install is undone.
const char kRecordFailedText[] = "安装失败，无法写入安装记录，请确认安装程序有管理员权限，然后重试！";

}  // namespace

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
    // Rebuilt on each showing, so going Back and changing the folder or name shows the new values
    // here.
    summaryText = FormatSummary(sheet->InstallFolder(), sheet->ProgramFolderName());
    UpdateData(false);
    // No selection, caret at the start: the text is shown, not offered for editing.
    summaryEdit.SetSel(-1, 0);
    summaryEdit.SendMessage(EM_SCROLLCARET);
    return CPropertyPage::OnSetActive();
}

void CSetupPage4::ShowFailure(const std::string& text) { MessageBox(text, kCaption, MB_OK | MB_ICONEXCLAMATION); }

LRESULT CSetupPage4::OnWizardNext() {
    const auto* sheet = static_cast<const CSetupSheet*>(GetSheet());
    const std::string folder = sheet->InstallFolder();
    const std::string name = sheet->ProgramFolderName();
    CSystemTools tools;

    if (!tools.CheckInstallDrive(folder)) {
        ShowFailure(kInvalidFolderText);
        return -1;
    }
    // The result is not checked; created receives the folders this call made, which are stored in
    // the record just below.
    std::vector<std::string> created;
    (void)tools.CreateFolderChain(folder, created);
    if (!tools.IsFolderEmpty(folder)) {
        ShowFailure(kNotEmptyText);
        return -1;
    }
    installRecord.SetSetupDirectory(folder);
    installRecord.SetDirectories(created);
    if (!CopyPackageFiles(folder)) {
        ShowFailure(kCopyFailedText);
        return -1;
    }
    // The result is not checked; CreateProductShortcuts returns true in every case.
    CreateProductShortcuts(folder, name);
    if (!RegisterUninstall(installRecord, folder, name, theSettings.productName)) {
        ShowFailure(kRegistryFailedText);
        UndoInstall();
        return -1;
    }
    // Here true asks for the install run; a message reported by the program fails this step and
    // undoes the install.
    if (!RunPackageInstaller(folder, true)) {
        UndoInstall();
        return -1;
    }
    // The product name goes into the record only after every step has succeeded, just before it is
    // saved.
    installRecord.SetProductName(theSettings.productName);
    if (!installRecord.Save()) {
        ShowFailure(kRecordFailedText);
        UndoInstall();
        return -1;
    }
    return CPropertyPage::OnWizardNext();
}

bool CSetupPage4::CopyPackageFiles(const std::string& folder) {
    CSystemTools tools;
    return tools.CopyTree(theSettings.stagingFolder + "\\", folder + "\\", &installRecord.files);
}

bool CSetupPage4::CreateProductShortcuts(const std::string& folder, const std::string& name) {
    // The count comes from the "shortcuts" section of the description file and defaults to "0", so
    // a file without it makes no shortcuts.
    const int count = ParseProfileInt(ReadProfileValue(theSettings.descriptionPath, "shortcuts", "shortcuts_count", "0"));
    CSystemTools tools;
    const std::string desktop = tools.GetDesktopFolder();
    const std::string programFolder = tools.GetProgramsFolder() + "\\" + name;
    for (int i = 0; i < count; ++i) {
        const std::string key = "shortcut_" + DecimalText(i);
        const std::string shortcut = ReadProfileValue(theSettings.descriptionPath, "shortcuts", key.c_str(), "");
        // Each entry is made twice: on the desktop, and in the chosen Start-menu folder, with the
        // flag true only for the desktop one.
        MakeProductShortcut(installRecord, desktop, shortcut, folder, true);
        MakeProductShortcut(installRecord, programFolder, shortcut, folder, false);
    }
    return true;
}

bool CSetupPage4::RunPackageInstaller(const std::string& folder, bool install) {
    // Having no install program named, or none present in the installed files, counts as success.
    if (theSettings.installFileName.empty()) return true;
    const std::string program = folder + "\\" + theSettings.installFileName;
    CSystemTools tools;
    if (!tools.FileExists(program)) return true;
    installRecord.SetInstallExe(program);
    std::string message;
    // Whether it could be started does not matter here; only its registry warning does.
    (void)installRecord.RunInstallProgram(install, message);
    if (message.empty()) return true;
    ShowFailure(message);
    return false;
}

bool CSetupPage4::UndoInstall() {
    // Saved first, so that the removal finds everything listed, then removed with it.
    (void)installRecord.Save();
    installRecord.RemoveInstalled();
    CSystemTools tools;
    (void)tools.DeleteTree(installRecord.GetSetupDirectory());
    return true;
}
