// CSetupApp: the application object and its start-up sequence.
#pragma once

#include "framework/app.h"

class CSetupApp : public CWinApp {
public:
    BOOL InitInstance() override;
    int ExitInstance() override;
};
