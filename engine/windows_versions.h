// Which Windows is running: a snapshot of the version query and the platform code derived from
// it. Both the start-up gate (app/platform_gate.h) and CSystemTools::GetPlatformCode read it.
// The derivations are pure functions of the snapshot, so tests feed them versions the machine
// does not run.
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

// 0: NT 4.x; 1: any newer NT; 2: the 95/98/Me line; 3: unknown platform, or the query failed.
int PlatformCodeOf(const OsVersion& version);
