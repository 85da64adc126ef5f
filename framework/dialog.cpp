#include "framework/dialog.h"

#include "format/exception_guard.h"
#include "framework/app.h"
#include "framework/controls.h"

// --- data exchange ---------------------------------------------------------------------------

HWND CDataExchange::PrepareCtrl(int id) {
    HWND control = m_pDlgWnd ? ::GetDlgItem(m_pDlgWnd->m_hWnd, id) : nullptr;
    if (!control) {
        failed_ = true;
        return nullptr;
    }
    lastControl_ = control;
    return control;
}

void CDataExchange::Fail() {
    failed_ = true;
    if (lastControl_ && m_bSaveAndValidate) ::SetFocus(lastControl_);
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    HWND hwnd = pDX->PrepareCtrl(id);
    if (!hwnd || control.m_hWnd == hwnd) return;
    // A wrapper left over from an earlier run of the dialog lets go of its old window first.
    control.Detach();
    if (!control.SubclassWindow(hwnd)) pDX->Fail();
}

void DDX_Text(CDataExchange* pDX, int id, std::string& value) {
    HWND hwnd = pDX->PrepareCtrl(id);
    if (!hwnd) return;
    CWnd control(hwnd);
    if (pDX->m_bSaveAndValidate)
        value = control.GetWindowText();
    else
        control.SetWindowText(value);
}

void DDX_Check(CDataExchange* pDX, int id, int& value) {
    HWND hwnd = pDX->PrepareCtrl(id);
    if (!hwnd) return;
    if (pDX->m_bSaveAndValidate)
        value = static_cast<int>(SendMessageA(hwnd, BM_GETCHECK, 0, 0));
    else
        SendMessageA(hwnd, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

// --- dialog ----------------------------------------------------------------------------------

CDialog::CDialog(UINT templateId, CWnd* parent)
    : templateId_(templateId), parent_(parent ? parent->m_hWnd : nullptr) {}

CDialog::~CDialog() {
    // A dialog object must outlive its window; should it not, the window must stop routing here.
    if (m_hWnd && FromDialogHandle(m_hWnd) == this) SetWindowLongPtrA(m_hWnd, DWLP_USER, 0);
}

INT_PTR CDialog::DoModal() {
    AfxInitCommonControls();
    inModalRun_ = true;
    const LPARAM self = reinterpret_cast<LPARAM>(this);
    const INT_PTR result =
        indirectTemplate_
            ? DialogBoxIndirectParamA(AfxGetResourceHandle(), indirectTemplate_, parent_, &CDialog::DialogProc, self)
            : DialogBoxParamA(AfxGetResourceHandle(), MAKEINTRESOURCEA(templateId_), parent_, &CDialog::DialogProc, self);
    inModalRun_ = false;
    m_hWnd = nullptr;
    return result;
}

void CDialog::EndDialog(int result) { ::EndDialog(m_hWnd, result); }

bool CDialog::UpdateData(bool saveAndValidate) {
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return !exchange.Failed();
}

BOOL CDialog::OnInitDialog() {
    UpdateData(false);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(true)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM) {
    if (HIWORD(wParam) != BN_CLICKED) return FALSE;
    switch (LOWORD(wParam)) {
    case IDOK:
        OnOK();
        return TRUE;
    case IDCANCEL:
        OnCancel();
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL CDialog::OnNotify(WPARAM, LPARAM, LRESULT*) { return FALSE; }

void CDialog::OnTimer(UINT_PTR) {}

void CDialog::OnDestroy() {}

void CDialog::DoDataExchange(CDataExchange*) {}

bool CDialog::OnDialogMessage(UINT, WPARAM, LPARAM, LRESULT*) { return false; }

void CDialog::BindDialogHandle(HWND hwnd) {
    m_hWnd = hwnd;
    SetWindowLongPtrA(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(this));
}

CDialog* CDialog::FromDialogHandle(HWND hwnd) {
    return reinterpret_cast<CDialog*>(GetWindowLongPtrA(hwnd, DWLP_USER));
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages that come before WM_INITDIALOG (WM_SETFONT...) find no object yet and get the
    // system's default handling.
    if (message == WM_INITDIALOG) {
        CDialog* self = reinterpret_cast<CDialog*>(lParam);
        if (!self) return FALSE;
        self->BindDialogHandle(hwnd);
        return self->RouteDialogMessage(message, wParam, lParam);
    }
    CDialog* self = FromDialogHandle(hwnd);
    return self ? self->RouteDialogMessage(message, wParam, lParam) : FALSE;
}

namespace {

// Messages whose result the dialog procedure returns itself; for every other message the result
// goes through DWLP_MSGRESULT.
bool ReturnsResultDirectly(UINT message) {
    switch (message) {
    case WM_INITDIALOG:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
        return true;
    default:
        return false;
    }
}

}  // namespace

INT_PTR CDialog::RouteDialogMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND hwnd = m_hWnd;
    LRESULT result = 0;
    bool handled = false;
    ZAVO_TRY {
        handled = HandleMessage(message, wParam, lParam, &result);
    } ZAVO_CATCH(...) {
        // No exception crosses the window procedure: the system's code between here and the
        // message loop cannot be unwound through.
        handled = false;
        if (message == WM_INITDIALOG && inModalRun_) {
            ::EndDialog(hwnd, -1);
            return TRUE;
        }
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, DWLP_USER, 0);
        m_hWnd = nullptr;
        return FALSE;
    }
    if (!handled) return FALSE;
    if (ReturnsResultDirectly(message)) return static_cast<INT_PTR>(result);
    SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, result);
    return TRUE;
}

bool CDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (OnDialogMessage(message, wParam, lParam, result)) return true;
    switch (message) {
    case WM_INITDIALOG: {
        RECT before{};
        GetWindowRect(&before);
        const DWORD styleBefore = GetStyle();
        *result = OnInitDialog();
        if (m_hWnd) CenterIfUntouched(before, styleBefore);
        return true;
    }
    case WM_COMMAND:
        if (lParam && ReflectToChild(reinterpret_cast<HWND>(lParam), message, wParam, lParam, result)) return true;
        *result = 0;
        return OnCommand(wParam, lParam) != FALSE;
    case WM_NOTIFY: {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && ReflectToChild(header->hwndFrom, message, wParam, lParam, result)) return true;
        return OnNotify(wParam, lParam, result) != FALSE;
    }
    case WM_DRAWITEM: {
        const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item && item->CtlType != ODT_MENU && ReflectToChild(item->hwndItem, message, wParam, lParam, result)) {
            *result = TRUE;
            return true;
        }
        return false;
    }
    case WM_MEASUREITEM: {
        const MEASUREITEMSTRUCT* item = reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam);
        if (item && item->CtlType != ODT_MENU &&
            ReflectToChild(GetDlgItemHandle(static_cast<int>(item->CtlID)), message, wParam, lParam, result)) {
            *result = TRUE;
            return true;
        }
        return false;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return ReflectToChild(reinterpret_cast<HWND>(lParam), message, wParam, lParam, result);
    case WM_SYSCOLORCHANGE:
        // The system tells top-level windows only; controls that keep colours of their own
        // (the title image button) hear of the change from their top-level dialog.
        if (!(GetStyle() & WS_CHILD)) SendMessageToDescendants(message, wParam, lParam);
        return false;
    case WM_TIMER:
        OnTimer(static_cast<UINT_PTR>(wParam));
        *result = 0;
        return true;
    case WM_DESTROY:
        OnDestroy();
        return false;  // the system's own clean-up still runs
    default:
        return false;
    }
}

// The framework's rule for dialogs that nobody placed: a hidden top-level dialog that its
// OnInitDialog did not move, and whose owner (if any) is disabled by the modal run, is centred.
// Templates then need no position, and a page (a child window) is never moved.
void CDialog::CenterIfUntouched(const RECT& before, DWORD styleBefore) {
    if (styleBefore & WS_VISIBLE) return;
    if (GetStyle() & (WS_VISIBLE | WS_CHILD)) return;
    RECT now{};
    GetWindowRect(&now);
    if (now.left != before.left || now.top != before.top) return;
    const HWND owner = GetWindow(m_hWnd, GW_OWNER);
    if (owner && ::IsWindowEnabled(owner)) return;
    CenterWindow();
}
