/*
 * Fills the closing dialog from a HandOver. The title picture is loaded from the handed-over path.
 * A resource sentence gets its "%s" slots filled with the description, plus the install folder
 * when a leftover remains. The restart buttons appear only when the restart flag is set, and OnOK
 * records the choice that RestartRequested reports.
 */
#include "restart/end_dialog.h"

#include "framework/app.h"

namespace {

// Gives an empty string when the resource string is missing; a longer one is cut to fit the
// 512-byte buffer.
std::string LoadText(UINT id) {
    char buffer[512] = {};
    const int length = LoadStringA(AfxGetResourceHandle(), id, buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, length) : std::string();
}

}  // namespace

// Example: "%s stays in %s" with {"App"} gives "App stays in ". Values beyond the slots are
// ignored, and a "%" not followed by "s" is copied as it stands.
std::string FillPlaceholders(const std::string& pattern, const std::vector<std::string>& values) {
    std::string result;
    std::size_t next = 0;
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        if (pattern[at] == '%' && at + 1 < pattern.size() && pattern[at + 1] == 's') {
            if (next < values.size()) result += values[next++];
            ++at;
        } else {
            result += pattern[at];
        }
    }
    return result;
}

CEndDialog::CEndDialog(const HandOver& handOver, bool leftOver)
    : CDialog(kTemplate), handOver_(handOver), leftOver_(leftOver) {}

void CEndDialog::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_END_PICTURE, picture_);
}

BOOL CEndDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    if (!handOver_.picturePath.empty()) {
        HANDLE image = LoadImageA(nullptr, handOver_.picturePath.c_str(), IMAGE_BITMAP, 0, 0,
                                  LR_CREATEDIBSECTION | LR_DEFAULTSIZE | LR_LOADFROMFILE);
        if (image) {
            bitmap_.Reset(static_cast<HBITMAP>(image));
            // Pure green is the transparent colour of the title pictures, as on the wizard pages.
            (void)picture_.SetPicture(BorrowedBitmap(bitmap_.Get()), RGB(0, 255, 0));
            picture_.m_greyWhenDisabled = false;
        }
    }
    const std::string text =
        leftOver_ ? FillPlaceholders(LoadText(IDS_END_LEFT_OVER), {handOver_.description, handOver_.installFolder})
                  : FillPlaceholders(LoadText(IDS_END_REMOVED), {handOver_.description});
    SetDlgItemText(IDC_END_TEXT, text);
    // Restart now is preselected. Without the flag both buttons are hidden, so OnOK leaves
    // restartRequested_ false.
    if (handOver_.restartFlag != 0) {
        CheckRadioButton(m_hWnd, IDC_END_RESTART_NOW, IDC_END_RESTART_LATER, IDC_END_RESTART_NOW);
    } else {
        ::ShowWindow(GetDlgItem(IDC_END_RESTART_NOW), SW_HIDE);
        ::ShowWindow(GetDlgItem(IDC_END_RESTART_LATER), SW_HIDE);
    }
    return TRUE;
}

void CEndDialog::OnOK() {
    restartRequested_ = handOver_.restartFlag != 0 && IsDlgButtonChecked(m_hWnd, IDC_END_RESTART_NOW) == BST_CHECKED;
    CDialog::OnOK();
}
