// CSetupApp: the application object and its start-up sequence: operating-system gate, extraction
// behind the progress dialog, conflict check, then the setup dialogs; at exit the staging folder
// goes. Whatever happens, the process exits with 0.
#pragma once

#include "framework/app.h"

class CSetupApp : public CWinApp {
public:
    BOOL InitInstance() override;
    int ExitInstance() override;

private:
    // Runs the pack chooser or the setup sheet.
    void RunSetupDialogs();

    // The extraction worker had to be ended by force (see app/forced_stop.h): the exit then
    // frees what it may have held and ends the process without the loader's detach.
    bool workerForced_ = false;
};
