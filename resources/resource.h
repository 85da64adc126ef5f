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

// Wizard pages: every page carries the title picture button and the etched line under it.
#define IDD_WELCOME 103
#define IDD_LOCATION 104
#define IDD_PROGRAM_FOLDER 105
#define IDD_SUMMARY 106
#define IDD_FINISH 107
#define IDD_AGREEMENT 109
#define IDD_UNINSTALL 133
#define IDC_TITLE_PICTURE 1013

// 103 welcome
#define IDC_WELCOME_TEXT 1009
// 109 agreement
#define IDC_AGREEMENT_TEXT 1000
#define IDC_AGREEMENT_ACCEPT 1001
#define IDC_AGREEMENT_REFUSE 1002
#define IDC_AGREEMENT_HEADING 1009
#define IDC_AGREEMENT_ENLARGE 1011
// 104 install location
#define IDC_LOCATION_FOLDER 1005
#define IDC_LOCATION_BROWSE 1006
#define IDC_LOCATION_TEXT 1009
#define IDC_LOCATION_CANCEL_HINT 1012
#define IDC_LOCATION_NEEDED 1037
#define IDC_LOCATION_FREE 1038
// 105 program folder
#define IDC_PROGRAM_FOLDER_NAME 1005
#define IDC_PROGRAM_FOLDER_LIST 1017
// 106 summary
#define IDC_SUMMARY_TEXT 1005
// 107 finish
#define IDC_FINISH_RESTART_NOW 1004
#define IDC_FINISH_RESTART_LATER 1005
#define IDC_FINISH_WEB 1008
#define IDC_FINISH_TEXT 1009
#define IDC_FINISH_MAIL 1010
#define IDC_FINISH_RUN_APP 1020
// 133 uninstall
#define IDC_UNINSTALL_TEXT 1006
#define IDC_UNINSTALL_FOLDER 1014

// Pack chooser
#define IDD_PACK 142
#define IDC_PACK_LIST 1016
