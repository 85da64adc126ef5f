// Resource identifiers of the setup program: dialog templates, controls, strings, icons.
// Shared by the resource script and the code; code never uses bare numbers for these.
#pragma once

// Strings
#define IDS_WIZARD_CAPTION 102
#define IDS_APP_TITLE 57344

// Icons
#define IDI_SETUP 134
