/*
 * Keeps the one application object and an optional resource module in file-scope pointers, and
 * drives that object's life. AfxWinMain stores the instance handle and title, then calls
 * InitInstance, and after that either Run's message loop or, on failure, ExitInstance directly.
 * Title lookups fall back from the app's name to a string resource to "Setup".
 */
#include "framework/app.h"

namespace {
CWinApp* gApp = nullptr;
HINSTANCE gResourceHandle = nullptr;
}  // namespace

CWinApp::CWinApp() { gApp = this; }

CWinApp::~CWinApp() {
    // Clears the pointer only while it is still this object, so a later-constructed object that
    // took over stays registered.
    if (gApp == this) gApp = nullptr;
}

int CWinApp::Run() {
    if (m_pMainWnd) {
        MSG msg;
        // GetMessageA returns 0 on WM_QUIT and -1 on error; the "> 0" test ends the loop on both.
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    return ExitInstance();
}

CWinApp* AfxGetApp() { return gApp; }

HINSTANCE AfxGetInstanceHandle() { return gApp && gApp->m_hInstance ? gApp->m_hInstance : GetModuleHandleA(nullptr); }

HINSTANCE AfxGetResourceHandle() { return gResourceHandle ? gResourceHandle : AfxGetInstanceHandle(); }

void AfxSetResourceHandle(HINSTANCE instance) { gResourceHandle = instance; }

std::string AfxGetAppTitle() {
    if (gApp && !gApp->m_pszAppName.empty()) return gApp->m_pszAppName;
    char buffer[256] = {};
    if (LoadStringA(AfxGetResourceHandle(), kAppTitleStringId, buffer, sizeof buffer) > 0) return buffer;
    return "Setup";
}

int AfxMessageBox(const std::string& text, UINT type) {
    // MB_OK is zero, so a plain MB_OK box becomes MB_OK | MB_ICONEXCLAMATION, while MB_YESNO or
    // MB_ICONERROR stays unchanged.
    if ((type & MB_ICONMASK) == 0 && (type & MB_TYPEMASK) == MB_OK) type |= MB_ICONEXCLAMATION;
    HWND owner = GetActiveWindow();
    return MessageBoxA(owner, text.c_str(), AfxGetAppTitle().c_str(), type);
}

int AfxWinMain(HINSTANCE instance) {
    CWinApp* app = AfxGetApp();
    if (!app) return 0;
    app->m_hInstance = instance;
    if (app->m_pszAppName.empty()) app->m_pszAppName = AfxGetAppTitle();
    if (!app->InitInstance()) {
        // The framework's convention: a failed InitInstance still ends through ExitInstance.
        return app->ExitInstance();
    }
    return app->Run();
}
