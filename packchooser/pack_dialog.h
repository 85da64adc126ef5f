// CZAVOSetupPackDialog: the chooser of a package that carries several products. It lists them
// (name, version, description) under the title picture; a double-click on a row, "安装" or Enter
// starts that product's own setup program from the staging folder and the chooser stays open for
// the next one. Only "关闭", Esc and the close box end it.
//
// The setups it started run from this process's staging folder, which goes when this process
// ends. So the chooser keeps their process handles, and start-up waits for them to end
// (WaitForStartedSetups) before it removes the folder: a setup still on its wizard needs its
// own file (it copies itself into the install folder for the uninstall).
#pragma once

#include <windows.h>

#include <vector>

#include "controls/image_button.h"
#include "framework/controls.h"
#include "framework/dialog.h"
#include "framework/handles.h"
#include "resources/resource.h"
#include "wizard/title_picture.h"

class CPackInfo;

class CZAVOSetupPackDialog : public CDialog {
public:
    static constexpr UINT kTemplate = IDD_PACK;

    explicit CZAVOSetupPackDialog(CWnd* parent = nullptr) : CDialog(kTemplate, parent) {}

    // Starts the product of the list's selection mark, if any; reports nothing.
    void LaunchSelected();
    // Blocks until every setup this chooser started has ended (without pumping messages: the
    // chooser is closed by then).
    void WaitForStartedSetups();

    CImageButton m_titleButton;
    TitlePicture m_titleBitmap;  // the dialog's own picture; the button only borrows it
    CListCtrl m_list;
    CPackInfo* m_packInfo = nullptr;  // set by start-up before DoModal; not owned

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    // Enter and "安装" start the selection instead of closing.
    void OnOK() override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void ForgetEndedSetups();

    std::vector<UniqueKernelHandle> started_;
};
