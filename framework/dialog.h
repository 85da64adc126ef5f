// CDialog: a dialog made from a numbered template, run modally. The dialog procedure is shared by
// every dialog: DialogBoxParamA hands it the CDialog, which it keeps in DWLP_USER from
// WM_INITDIALOG on and routes each message to a virtual handler, so derived dialogs override
// OnInitDialog, OnOK, OnCancel, OnCommand, OnNotify, OnTimer... instead of writing a procedure.
// OnDialogMessage sees every message first: the place for private messages (WM_USER + n).
//
// Messages a control sends its dialog (WM_COMMAND, WM_NOTIFY, WM_DRAWITEM, WM_MEASUREITEM,
// WM_CTLCOLOR*) are first offered to the control's wrapper when one subclasses it (see wnd.h).
// A top-level dialog passes WM_SYSCOLORCHANGE on to all its descendants.
//
// Handlers may throw; the exception stops at the dialog procedure, the message then counts as
// unhandled, and a dialog whose OnInitDialog threw ends its modal run with -1.
//
// Data exchange: DoDataExchange lists the dialog's DDX_ calls; UpdateData(false) moves member
// values into the controls (OnInitDialog does this), UpdateData(true) reads them back (OnOK does
// this before it closes the dialog with IDOK).
#pragma once

#include <windows.h>

#include <string>

#include "framework/wnd.h"

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, bool saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}

    // The control `id` of the dialog; null, and the exchange failed, when it has no such control.
    HWND PrepareCtrl(int id);
    // Marks the exchange failed (the framework would throw here; UpdateData returns false instead)
    // and puts the focus on the control handled last.
    void Fail();
    bool Failed() const { return failed_; }

    CWnd* m_pDlgWnd;
    bool m_bSaveAndValidate;  // true: controls -> members; false: members -> controls

private:
    HWND lastControl_ = nullptr;
    bool failed_ = false;
};

// Binds `control` to the dialog's control `id` and subclasses it, so the wrapper receives the
// control's messages and the notifications reflected to it. Done once per dialog window.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
// Text of an edit or static (code page 936).
void DDX_Text(CDataExchange* pDX, int id, std::string& value);
// State of a check box: BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE.
void DDX_Check(CDataExchange* pDX, int id, int& value);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Runs the dialog modally from its template in the resource module (AfxGetResourceHandle).
    // Returns the value given to EndDialog, or -1 when the dialog could not be made.
    virtual INT_PTR DoModal();
    void EndDialog(int result);
    // False when an exchange failed (and then the focus is on the failing control).
    bool UpdateData(bool saveAndValidate = true);

    UINT GetTemplateId() const { return templateId_; }
    // Makes the next DoModal use a template in memory instead of the numbered one. The template
    // (DLGTEMPLATE or DLGTEMPLATEEX) must stay valid until the modal run returns.
    void InitModalIndirect(const DLGTEMPLATE* dialogTemplate) { indirectTemplate_ = dialogTemplate; }

protected:
    // Default: UpdateData(false); TRUE lets the system put the focus on the first control.
    virtual BOOL OnInitDialog();
    // Default: UpdateData(true), then EndDialog(IDOK) when that succeeded.
    virtual void OnOK();
    // Default: EndDialog(IDCANCEL).
    virtual void OnCancel();
    // WM_COMMAND. Default: IDOK -> OnOK, IDCANCEL -> OnCancel (clicks, Enter, Esc). Return TRUE
    // when handled; derived dialogs handle their own ids and pass the rest to this one.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // WM_NOTIFY. Return TRUE when handled, with the notification's result in `result`.
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual void OnTimer(UINT_PTR id);
    // WM_DESTROY; the controls still exist.
    virtual void OnDestroy();
    virtual void DoDataExchange(CDataExchange* pDX);
    // Sees every message before the named handlers. Return true when handled, with the message's
    // result in `result` (what SendMessage returns to the sender).
    virtual bool OnDialogMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    // The routing, for window kinds that create the dialog some other way (a property page gets
    // its object through its PROPSHEETPAGEA): bind at WM_INITDIALOG, then route every message.
    void BindDialogHandle(HWND hwnd);
    static CDialog* FromDialogHandle(HWND hwnd);
    INT_PTR RouteDialogMessage(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    void CenterIfUntouched(const RECT& before, DWORD styleBefore);

    UINT templateId_;
    const DLGTEMPLATE* indirectTemplate_ = nullptr;
    HWND parent_;
    bool inModalRun_ = false;
};
