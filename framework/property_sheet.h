// CPropertySheet / CPropertyPage: the platform's property sheet in classic wizard mode, with the
// framework's handler conventions.
//
// A page is a CDialog made by the sheet from its numbered template (caption from the template).
// The sheet's notifications reach the page's virtual handlers:
//   OnSetActive    the page is about to be shown; FALSE refuses it. Default: from the second
//                  activation on, moves the members into the controls again.
//   OnKillActive   the page is being left (before Next, Back or Finish act); FALSE keeps it.
//                  Default: UpdateData(true), so members hold what the user typed.
//   OnWizardNext / OnWizardBack   0 goes on, -1 stays, a template id jumps to that page.
//   OnWizardFinish TRUE lets the wizard close.
//   OnQueryCancel  TRUE lets Cancel (or the close box) end the wizard.
//
// The sheet owns nothing of its pages: the derived sheet holds them by value and adds them in
// order; a page reaches its sheet through GetSheet() (and so its sibling pages, through the
// derived sheet's typed accessors).
#pragma once

#include <windows.h>
#include <prsht.h>

#include <vector>

#include "framework/dialog.h"

class CPropertySheet;

class CPropertyPage : public CDialog {
public:
    explicit CPropertyPage(UINT templateId);

    // The sheet this page was added to; null before AddPage.
    CPropertySheet* GetSheet() const { return sheet_; }

    // Not for pages: the sheet makes and shows them.
    INT_PTR DoModal() override { return -1; }

    virtual BOOL OnSetActive();
    virtual BOOL OnKillActive();
    virtual LRESULT OnWizardNext();
    virtual LRESULT OnWizardBack();
    virtual BOOL OnWizardFinish();
    virtual BOOL OnQueryCancel();
    virtual void OnReset() {}

protected:
    // The sheet's window, which the wizard buttons messages go to (null before the page is shown).
    HWND SheetWindow() const;
    // Posts PSM_SETWIZBUTTONS with `flags` (PSWIZB_*) to the sheet.
    void SetWizardButtons(DWORD flags) const;

    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    friend class CPropertySheet;
    static INT_PTR CALLBACK PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    PROPSHEETPAGEA MakePageHeader();

    CPropertySheet* sheet_ = nullptr;
    bool firstSetActive_ = true;
};

class CPropertySheet : public CWnd {
public:
    // `captionId`: string resource of the sheet's caption (a wizard shows its pages' captions).
    CPropertySheet(UINT captionId, CWnd* parent = nullptr, UINT startPage = 0);
    ~CPropertySheet() override;
    CPropertySheet(const CPropertySheet&) = delete;
    CPropertySheet& operator=(const CPropertySheet&) = delete;

    // Pages appear in the order they are added; the page must outlive the modal run.
    void AddPage(CPropertyPage* page);
    int GetPageCount() const { return static_cast<int>(pages_.size()); }
    CPropertyPage* GetPage(int index) const { return pages_[static_cast<std::size_t>(index)]; }
    // Classic wizard (PSH_WIZARD): Back / Next / Finish instead of tabs.
    void SetWizardMode() { wizard_ = true; }
    bool IsWizardMode() const { return wizard_; }

    // Runs the sheet modally. Returns what PropertySheetA returns: positive when the wizard was
    // finished, 0 when it was cancelled, -1 when it could not be made.
    virtual INT_PTR DoModal();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    static int CALLBACK SheetCallback(HWND hwnd, UINT message, LPARAM lParam);

    UINT captionId_;
    HWND parent_;
    UINT startPage_;
    bool wizard_ = false;
    std::vector<CPropertyPage*> pages_;
};
