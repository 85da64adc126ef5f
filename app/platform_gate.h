// The operating-system gate: which Windows versions setup runs on, and the platform code the
// shortcut code picks shell folders by. The decisions are pure functions of a version snapshot,
// so every row of the table can be checked without the system reporting that version.
#pragma once

#include <windows.h>

// What a version query reported. `known` is false when the query failed.
struct OsVersion {
    bool known = false;
    DWORD platformId = 0;
    DWORD majorVersion = 0;
    DWORD minorVersion = 0;
    BYTE productType = 0;  // 0 when only the basic structure could be filled
};

// GetVersionExA, or a stand-in for tests.
using GetVersionFunction = BOOL(WINAPI*)(LPOSVERSIONINFOA);

// The extended structure first (size field 156, with the product type), then the basic one (148).
OsVersion QueryOsVersion(GetVersionFunction getVersion = &GetVersionExA);
// The basic structure only (size field 148): what the platform code is taken from.
OsVersion QueryBasicOsVersion(GetVersionFunction getVersion = &GetVersionExA);

struct GateVerdict {
    bool accepted;
    const char* message;  // the refusal text (code page 936), null when accepted
};
// Refuses the Windows 95 family's 95, 98 and Me, and version 6.0 (Vista, and its server sibling
// for any other product type); everything else passes, a failed query does not.
GateVerdict JudgeOperatingSystem(const OsVersion& version);

// 0 = Windows NT 4, 1 = a later NT-family version, 2 = the Windows 95 family, 3 = any other
// platform or a failed query.
int PlatformCodeOf(const OsVersion& version);

// Caption of the gate's message box.
inline constexpr char kGateCaption[] = "velmora";

// True when setup may go on; on false the refusal has been shown in a message box without owner.
bool CheckOperatingSystem();
