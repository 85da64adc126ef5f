// The Start-menu program folder: starts as the product description; the list offers the names
// of the files below the user's Programs folder, and picking one puts it into the edit.
#pragma once

#include <string>

#include "controls/image_button.h"
#include "framework/controls.h"
#include "framework/property_sheet.h"
#include "resources/resource.h"
#include "wizard/title_picture.h"

class CSetupPage3 : public CPropertyPage {
public:
    static constexpr UINT kTemplate = IDD_PROGRAM_FOLDER;
    CSetupPage3();

    const std::string& ProgramFolderName() const { return programFolderName; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnSelectFolder();

    CListBox folderList;
    std::string programFolderName;

private:
    CImageButton titleButton_;
    TitlePicture titlePicture_;
};
