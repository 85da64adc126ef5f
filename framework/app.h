// CWinApp: the application object. One global object derived from it exists; AfxWinMain calls its
// InitInstance once, runs the message loop only when a main window was set, and returns the
// result of ExitInstance as the process exit code.
#pragma once

#include <windows.h>

#include <string>

// String resource that holds the application title (the caption of the application message box).
inline constexpr UINT kAppTitleStringId = 57344;

class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }
    // Pumps messages until WM_QUIT when a main window exists; returns ExitInstance's result.
    virtual int Run();

    // Names the registry key under which profile settings would be stored; the program keeps none.
    void SetRegistryKey(const char* company) { registryKey_ = company ? company : ""; }
    const std::string& GetRegistryKey() const { return registryKey_; }

    HINSTANCE m_hInstance = nullptr;
    HWND m_pMainWnd = nullptr;
    std::string m_pszAppName;  // application title

private:
    std::string registryKey_;
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
// Resource module: the executable, or whatever a test set with AfxSetResourceHandle.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE instance);
// The application title: the app's name when one exists, else string 57344, else "Setup".
std::string AfxGetAppTitle();
// The application message box: caption = application title; an MB_OK box that names no icon gets
// the exclamation icon. Owner: the active window of the calling thread, if any.
int AfxMessageBox(const std::string& text, UINT type = MB_OK);

// Entry for WinMain: runs the global application object's life.
int AfxWinMain(HINSTANCE instance);
