#include "app/setup_app.h"

#include "engine/system_tools.h"
#include "payload/package_settings.h"

BOOL CSetupApp::InitInstance() {
    SetRegistryKey("velmora Software Solutions");
    return TRUE;
}

int CSetupApp::ExitInstance() {
    return CWinApp::ExitInstance();
}
