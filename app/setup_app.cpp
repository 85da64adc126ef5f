#include "app/setup_app.h"

#include "app/extract_dialog.h"
#include "app/forced_stop.h"
#include "app/platform_gate.h"
#include "framework/controls.h"
#include "packchooser/pack_dialog.h"
#include "packchooser/pack_info.h"
#include "payload/package_settings.h"
#include "wizard/setup_sheet.h"

namespace {

const char kRegistryKey[] = "velmora Software Solutions";
const char kConflictCaption[] = "velmora安装";

}  // namespace

BOOL CSetupApp::InitInstance() {
    SetRegistryKey(kRegistryKey);
    AfxInitCommonControls();

    if (!CheckOperatingSystem()) return TRUE;

    CExtractDialog extract(&RunPackageExtraction);
    const INT_PTR result = extract.DoModal();
    theSettings.progressSink = nullptr;  // the dialog behind it is closed
    // Only the worker's "go on" continues. A dialog that could not even be made (-1) never ran
    // the worker, and theSettings then holds nothing to install.
    if (result != IDOK) {
        workerForced_ = extract.WorkerWasForced();
        return TRUE;
    }

    if (theSettings.HasConflict()) {
        MessageBoxA(nullptr, theSettings.notifyMessage.c_str(), kConflictCaption, MB_OK | MB_ICONWARNING);
        return FALSE;
    }

    RunSetupDialogs();
    return TRUE;
}

void CSetupApp::RunSetupDialogs() {
    // After a good extraction: the chooser when the package lists products of its own, otherwise
    // the wizard, in whichever mode it picks for itself.
    CPackInfo packInfo;
    if (packInfo.Load(theSettings.packFilePath)) {
        CZAVOSetupPackDialog chooser;
        chooser.m_packInfo = &packInfo;
        chooser.DoModal();
        // The setups started from the chooser run from our staging folder, which goes at exit.
        chooser.WaitForStartedSetups();
        return;
    }
    CSetupSheet sheet;
    sheet.DoModal();
}

int CSetupApp::ExitInstance() {
    // Whatever happened, the staging folder goes. After a forced stop this ends the process here
    // (exit code 0): ExitProcess would first wait for the loader lock, which the worker may have
    // taken along.
    RemoveStagingFolder(theSettings.stagingFolder, workerForced_);
    return CWinApp::ExitInstance();
}
