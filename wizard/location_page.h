// The install location: proposes "<Program Files>\<product name>", lets the user type or pick
// another folder, shows the space needed and free, and at Next refuses a drive with too little
// room and a folder that already holds files. Its installFolder is what gets installed into.
#pragma once

#include <cstdint>
#include <string>

#include "controls/image_button.h"
#include "framework/property_sheet.h"
#include "resources/resource.h"
#include "wizard/title_picture.h"

class CSetupPage2 : public CPropertyPage {
public:
    static constexpr UINT kTemplate = IDD_LOCATION;
    CSetupPage2();

    const std::string& InstallFolder() const { return installFolder; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    LRESULT OnWizardNext() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnBrowse();
    // Measures the free space of installFolder's drive and shows it.
    void RefreshFreeSpace();

    std::string installFolder;
    std::uint64_t freeSpace = 0;

private:
    CImageButton titleButton_;
    TitlePicture titlePicture_;
};
