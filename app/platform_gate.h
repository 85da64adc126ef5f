// The operating-system gate: which Windows versions setup refuses to start on. The verdict is a
// pure function of a version snapshot (engine/windows_versions.h), so every row can be tested
// without the system reporting that version.
#pragma once

#include <windows.h>

#include "engine/windows_versions.h"

struct GateVerdict {
    bool accepted;
    const char* message;  // the refusal text (code page 936), null when accepted
};
// Refuses the Windows 95 family's 95, 98 and Me, and version 6.0 (Vista, and its server sibling
// for any other product type); everything else passes, a failed query does not.
GateVerdict JudgeOperatingSystem(const OsVersion& version);

// Caption of the gate's message box.
inline constexpr char kGateCaption[] = "velmora";

// False when setup must stop; the refusal has then already been shown in an ownerless message box.
bool CheckOperatingSystem();
