// CSetupSheet: the install wizard. It holds all seven pages and, when made, picks the mode: the
// uninstall page alone when this product's install record exists, else the six install pages.
// Pages read each other's values only through its accessors.
#pragma once

#include <string>

#include "framework/property_sheet.h"
#include "wizard/agreement_page.h"
#include "wizard/finish_page.h"
#include "wizard/location_page.h"
#include "wizard/program_folder_page.h"
#include "wizard/summary_page.h"
#include "wizard/uninstall_page.h"
#include "wizard/welcome_page.h"

class CSetupSheet : public CPropertySheet {
public:
    explicit CSetupSheet(CWnd* parent = nullptr);

    bool IsUninstallMode() const { return uninstallMode_; }
    const std::string& InstallFolder() const { return page2_.InstallFolder(); }
    const std::string& ProgramFolderName() const { return page3_.ProgramFolderName(); }

private:
    CSetupPage1 page1_;
    CSetupPageInfo pageInfo_;
    CUninstallPage uninstallPage_;
    CSetupPage2 page2_;
    CSetupPage3 page3_;
    CSetupPage4 page4_;
    CSetupPage5 page5_;
    bool uninstallMode_ = false;
};
