#include "wizard/setup_sheet.h"

#include "engine/install_record.h"
#include "resources/resource.h"

CSetupSheet::CSetupSheet(CWnd* parent) : CPropertySheet(IDS_WIZARD_CAPTION, parent, 0) {
    {
        InstallRecord record;
        uninstallMode_ = record.Load();
    }  // the uninstall page loads its own copy when it needs one
    if (uninstallMode_) {
        AddPage(&uninstallPage_);
    } else {
        AddPage(&page1_);
        AddPage(&pageInfo_);
        AddPage(&page2_);
        AddPage(&page3_);
        AddPage(&page4_);
        AddPage(&page5_);
    }
    SetWizardMode();
}
