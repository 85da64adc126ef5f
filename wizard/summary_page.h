// The summary before installing, and the install action behind its Next: check the folder,
// create it, copy the package, make the links, register the uninstaller, run the package's own
// install program, write the install record. A late failure undoes what was done; the page owns
// the record of the installation and keeps it across attempts.
#pragma once

#include <string>

#include "controls/image_button.h"
#include "engine/install_record.h"
#include "framework/controls.h"
#include "framework/property_sheet.h"
#include "resources/resource.h"
#include "wizard/title_picture.h"

class CSetupPage4 : public CPropertyPage {
public:
    static constexpr UINT kTemplate = IDD_SUMMARY;
    CSetupPage4() : CPropertyPage(kTemplate) {}

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    LRESULT OnWizardNext() override;

    // The steps of the install action; `folder` is the install folder without a trailing "".
    bool CopyPackageFiles(const std::string& folder);
    bool CreateProductShortcuts(const std::string& folder, const std::string& name);
    bool RunPackageInstaller(const std::string& folder, bool install);
    bool UndoInstall();
    // The action's message boxes: owned by the page, with their own caption.
    void ShowFailure(const std::string& text);

    CEdit summaryEdit;
    std::string summaryText;
    InstallRecord installRecord;

private:
    CImageButton titleButton_;
    TitlePicture titlePicture_;
};
