#include "framework/property_sheet.h"

#include "framework/app.h"
#include "framework/controls.h"

// --- page ------------------------------------------------------------------------------------

CPropertyPage::CPropertyPage(UINT templateId) : CDialog(templateId) {}

PROPSHEETPAGEA CPropertyPage::MakePageHeader() {
    PROPSHEETPAGEA page{};
    page.dwSize = sizeof page;
    page.dwFlags = PSP_DEFAULT;  // caption and everything else from the template
    page.hInstance = AfxGetResourceHandle();
    page.pszTemplate = MAKEINTRESOURCEA(GetTemplateId());
    page.pfnDlgProc = &CPropertyPage::PageProc;
    page.lParam = reinterpret_cast<LPARAM>(this);
    return page;
}

INT_PTR CALLBACK CPropertyPage::PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // The sheet hands over its copy of the page header, whose lParam is the page object.
        const auto* header = reinterpret_cast<const PROPSHEETPAGEA*>(lParam);
        auto* self = header ? reinterpret_cast<CPropertyPage*>(header->lParam) : nullptr;
        if (!self) return FALSE;
        self->BindDialogHandle(hwnd);
        return self->RouteDialogMessage(message, wParam, lParam);
    }
    // Only pages are bound to windows made through PageProc.
    auto* self = static_cast<CPropertyPage*>(FromDialogHandle(hwnd));
    return self ? self->RouteDialogMessage(message, wParam, lParam) : FALSE;
}

HWND CPropertyPage::SheetWindow() const { return m_hWnd ? ::GetParent(m_hWnd) : nullptr; }

void CPropertyPage::SetWizardButtons(DWORD flags) const {
    // Posted: the sheet acts on it once the activation under way is done.
    if (HWND sheet = SheetWindow()) ::PostMessageA(sheet, PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(flags));
}

BOOL CPropertyPage::OnSetActive() {
    if (firstSetActive_) firstSetActive_ = false;  // OnInitDialog just filled the controls
    else UpdateData(false);
    return TRUE;
}

BOOL CPropertyPage::OnKillActive() { return UpdateData(true) ? TRUE : FALSE; }

LRESULT CPropertyPage::OnWizardNext() { return 0; }

LRESULT CPropertyPage::OnWizardBack() { return 0; }

BOOL CPropertyPage::OnWizardFinish() { return TRUE; }

BOOL CPropertyPage::OnQueryCancel() { return TRUE; }

BOOL CPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // Only the sheet's own notifications; a control's go to the derived page.
    if (!header || header->hwndFrom != SheetWindow()) return CDialog::OnNotify(wParam, lParam, result);
    switch (header->code) {
    case PSN_SETACTIVE:
        *result = OnSetActive() ? 0 : -1;
        return TRUE;
    case PSN_KILLACTIVE:
        *result = OnKillActive() ? FALSE : TRUE;  // TRUE keeps the page
        return TRUE;
    case PSN_WIZNEXT:
        *result = OnWizardNext();
        return TRUE;
    case PSN_WIZBACK:
        *result = OnWizardBack();
        return TRUE;
    case PSN_WIZFINISH:
        *result = OnWizardFinish() ? FALSE : TRUE;  // non-zero keeps the wizard open
        return TRUE;
    case PSN_QUERYCANCEL:
        *result = OnQueryCancel() ? FALSE : TRUE;
        return TRUE;
    case PSN_RESET:
        OnReset();
        *result = 0;
        return TRUE;
    default:
        return CDialog::OnNotify(wParam, lParam, result);
    }
}

// --- sheet -----------------------------------------------------------------------------------

namespace {

// The sheet being made: the platform's sheet callback carries no object pointer. Sheets run
// modally on the user-interface thread, one inside another at most, so one slot will do.
CPropertySheet* gSheetBeingMade = nullptr;

}  // namespace

CPropertySheet::CPropertySheet(UINT captionId, CWnd* parent, UINT startPage)
    : captionId_(captionId), parent_(parent ? parent->m_hWnd : nullptr), startPage_(startPage) {}

CPropertySheet::~CPropertySheet() = default;

void CPropertySheet::AddPage(CPropertyPage* page) {
    if (!page) return;
    page->sheet_ = this;
    pages_.push_back(page);
}

int CALLBACK CPropertySheet::SheetCallback(HWND hwnd, UINT message, LPARAM) {
    if (message == PSCB_INITIALIZED && gSheetBeingMade) gSheetBeingMade->SubclassWindow(hwnd);
    return 0;
}

LRESULT CPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The system tells only top-level windows of a colour change; the pages' own controls (the
    // title picture) must hear of it too.
    if (message == WM_SYSCOLORCHANGE) SendMessageToDescendants(message, wParam, lParam);
    return CWnd::WindowProc(message, wParam, lParam);
}

INT_PTR CPropertySheet::DoModal() {
    if (pages_.empty()) return -1;
    AfxInitCommonControls();
    std::vector<PROPSHEETPAGEA> headers;
    headers.reserve(pages_.size());
    for (CPropertyPage* page : pages_) {
        page->firstSetActive_ = true;
        headers.push_back(page->MakePageHeader());
    }
    PROPSHEETHEADERA sheet{};
    sheet.dwSize = sizeof sheet;
    sheet.dwFlags = PSH_PROPSHEETPAGE | PSH_USECALLBACK | (wizard_ ? PSH_WIZARD : 0);
    sheet.hwndParent = parent_;
    sheet.hInstance = AfxGetResourceHandle();
    sheet.pszCaption = MAKEINTRESOURCEA(captionId_);
    sheet.nPages = static_cast<UINT>(headers.size());
    sheet.nStartPage = startPage_ < headers.size() ? startPage_ : 0;
    sheet.ppsp = headers.data();
    sheet.pfnCallback = &CPropertySheet::SheetCallback;

    CPropertySheet* outer = gSheetBeingMade;
    gSheetBeingMade = this;
    const INT_PTR result = PropertySheetA(&sheet);
    gSheetBeingMade = outer;
    if (IsSubclassed()) UnsubclassWindow();  // normally done when the window went
    m_hWnd = nullptr;
    return result;
}
