// Resource numbers of the restart program (its own small resource script, restart.rc).
#pragma once

#define IDD_RESTART_END 140
#define IDC_END_PICTURE 1401
#define IDC_END_TEXT 1402
#define IDC_END_RESTART_NOW 1403
#define IDC_END_RESTART_LATER 1404

#define IDS_END_REMOVED 1410
#define IDS_END_LEFT_OVER 1411
