/*
 * Registers the common control classes once per process and implements the wrapper methods whose
 * messages need a buffer or a structure. Each method fills a stack structure and sends it to its
 * own window through CWnd::SendMessage. Text reads copy into a local buffer, sized from the
 * control for list boxes and fixed for list views.
 */
#include "framework/controls.h"

#include <vector>

void AfxInitCommonControls() {
    // Registration is per process and idempotent; the flag only saves the call. User-interface
    // thread only, like every window of the program.
    static bool registered = false;
    // The flag is set only when InitCommonControlsEx succeeds, so a failed registration is tried
    // again on the next call.
    if (registered) return;
    INITCOMMONCONTROLSEX init{};
    init.dwSize = sizeof init;
    init.dwICC = ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES;
    registered = InitCommonControlsEx(&init) != FALSE;
}

std::string CListBox::GetText(int index) const {
    const LRESULT length = SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(index));
    // LB_GETTEXTLEN counts characters without the terminator, so the buffer gets one more byte; an
    // invalid index yields LB_ERR and an empty result.
    if (length == LB_ERR || length <= 0) return std::string();
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    const LRESULT copied = SendMessage(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
    if (copied == LB_ERR || copied <= 0) return std::string();
    // The string takes the count LB_GETTEXT reports copying, not the earlier length.
    return std::string(buffer.data(), static_cast<std::size_t>(copied));
}

void CProgressCtrl::GetRange(int& lower, int& upper) const {
    PBRANGE range{};
    // The return value is ignored; both limits are read from the PBRANGE the control fills.
    SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    lower = range.iLow;
    upper = range.iHigh;
}

int CListCtrl::InsertColumn(int column, const std::string& heading, int format, int width) {
    LVCOLUMNA col{};
    // With LVCF_SUBITEM and iSubItem = column, the new column's subitem index equals its insert
    // position.
    col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    col.fmt = format;
    col.cx = width;
    col.pszText = const_cast<char*>(heading.c_str());
    col.iSubItem = column;
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMNA, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&col)));
}

int CListCtrl::InsertItem(int row, const std::string& text) {
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    // iSubItem stays 0, so the text goes into the first column of the new row.
    item.pszText = const_cast<char*>(text.c_str());
    return static_cast<int>(SendMessage(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

bool CListCtrl::SetItemText(int row, int subItem, const std::string& text) {
    LVITEMA item{};
    // LVM_SETITEMTEXTA takes the row in wParam and reads only iSubItem and pszText, so no mask is
    // set.
    item.iSubItem = subItem;
    item.pszText = const_cast<char*>(text.c_str());
    return SendMessage(LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)) != FALSE;
}

std::string CListCtrl::GetItemText(int row, int subItem) const {
    char buffer[1024] = {};
    LVITEMA item{};
    item.iSubItem = subItem;
    item.pszText = buffer;
    // Longer text is cut to 1023 bytes plus the terminator; the returned length is the count
    // copied.
    item.cchTextMax = sizeof buffer;
    const LRESULT length = SendMessage(LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

bool CListCtrl::SetItemData(int row, DWORD_PTR data) {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    item.lParam = static_cast<LPARAM>(data);
    return SendMessage(LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item)) != FALSE;
}

DWORD_PTR CListCtrl::GetItemData(int row) const {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    // A missing row gives 0, the same value as a row whose data was set to 0.
    if (!SendMessage(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return 0;
    return static_cast<DWORD_PTR>(item.lParam);
}

bool CListCtrl::SetItemState(int row, UINT state, UINT mask) {
    LVITEMA item{};
    item.state = state;
    item.stateMask = mask;
    return SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)) != FALSE;
}
