/*
 * Shows a list of packs filled from m_packInfo and starts the selected pack's program on OK or on
 * a double-click in the list. Each start that yields a process handle is kept in started_. Ended
 * processes are pruned before every new start, and WaitForStartedSetups blocks until all the rest
 * have ended. A null m_packInfo leaves the list empty and makes launching do nothing.
 */
#include "packchooser/pack_dialog.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

#include "engine/system_tools.h"
#include "framework/wait_cursor.h"
#include "packchooser/pack_info.h"

void CZAVOSetupPackDialog::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TITLE_PICTURE, m_titleButton);
    DDX_Control(pDX, IDC_PACK_LIST, m_list);
}

BOOL CZAVOSetupPackDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    m_list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    m_titleBitmap.Load(m_titleButton);
    if (m_packInfo != nullptr) m_packInfo->FillList(&m_list);
    return TRUE;
}

// Does not call CDialog::OnOK; OK starts the selected pack instead.
void CZAVOSetupPackDialog::OnOK() { LaunchSelected(); }

BOOL CZAVOSetupPackDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header != nullptr && header->idFrom == IDC_PACK_LIST && header->code == NM_DBLCLK) {
        LaunchSelected();
        *result = 0;
        return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

void CZAVOSetupPackDialog::LaunchSelected() {
    CWaitCursor wait;
    // -1 means no selected row. The row's item data is the value GetApplication takes.
    const int row = m_list.GetSelectionMark();
    if (row < 0 || m_packInfo == nullptr) return;
    const std::string program = m_packInfo->GetApplication(static_cast<int>(m_list.GetItemData(row)));
    if (program.empty()) return;

    ForgetEndedSetups();
    CSystemTools tools;
    std::string message;
    UniqueKernelHandle process;
    // The handle is kept only when RunProcess succeeded and handed back a non-null handle.
    if (tools.RunProcess(program, "", false, message, &process) && process) started_.push_back(std::move(process));
}

void CZAVOSetupPackDialog::ForgetEndedSetups() {
    started_.erase(std::remove_if(started_.begin(), started_.end(),
                                  [](const UniqueKernelHandle& p) { return WaitForSingleObject(p.Get(), 0) == WAIT_OBJECT_0; }),
                   started_.end());
}

void CZAVOSetupPackDialog::WaitForStartedSetups() {
    for (const UniqueKernelHandle& process : started_) WaitForSingleObject(process.Get(), INFINITE);
    started_.clear();
}
