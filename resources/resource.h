// Resource identifiers of the setup program: dialog templates, controls, strings, icons.
// Shared by the resource script and the code; code never uses bare numbers for these.
// Control ids are grouped by the dialog that holds them; dialogs may share a number.
#pragma once

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

// Strings
#define IDS_WIZARD_CAPTION 102
#define IDS_APP_TITLE 57344

// Icons
#define IDI_SETUP 134

// Extraction dialog
#define IDD_EXTRACT 108
#define IDC_EXTRACT_PROGRESS 1003
#define IDC_EXTRACT_STATUS 1005
#define IDC_EXTRACT_CANCEL 1007
