/*
 * Turns a version snapshot into a verdict and, on a refusal, shows that verdict's text.
 * JudgeOperatingSystem only reads the snapshot; CheckOperatingSystem adds the live query and the
 * message box.
 */
#include "app/platform_gate.h"

namespace {

// These are narrow code-page-936 texts because they go to MessageBoxA.
const char kUnknownSystemText[] = "抱歉，我们暂时无法支持您的操作系统！";
const char kWindows95Text[] = "抱歉，我们暂时不支持Windows 95系统!";
const char kWindows98Text[] = "抱歉，我们暂时不支持Windows 98系统!";
const char kWindowsMeText[] = "抱歉，我们暂时不支持Windows ME系统!";
const char kVistaText[] = "抱歉，我们暂时无法支持您的Windows Vista操作系统！";
const char kLonghornServerText[] = "抱歉，我们暂时无法支持您的Windows Server(Longhorn)操作系统！";

}  // namespace

GateVerdict JudgeOperatingSystem(const OsVersion& version) {
    if (!version.known) return {false, kUnknownSystemText};
    const DWORD major = version.majorVersion;
    const DWORD minor = version.minorVersion;
    switch (version.platformId) {
    case VER_PLATFORM_WIN32_WINDOWS:
        // Only exact minor numbers match. For example, 4.10 is 98, but a 4.x with any other minor,
        // such as 4.3, falls through and passes.
        if (major == 4 && minor == 0) return {false, kWindows95Text};
        if (major == 4 && minor == 10) return {false, kWindows98Text};
        if (major == 4 && minor == 90) return {false, kWindowsMeText};
        return {true, nullptr};
    case VER_PLATFORM_WIN32_NT:
        if (major == 6 && minor == 0) {
            // Only a workstation is Vista; the server, and a system whose product type could not
            // be read (0), get the server text.
            return {false, version.productType == VER_NT_WORKSTATION ? kVistaText : kLonghornServerText};
        }
        // Every other NT version passes, older like 5.1 or newer like 6.1.
        return {true, nullptr};
    default:  // Win32s and anything newer or unknown
        return {true, nullptr};
    }
}

bool CheckOperatingSystem() {
    const GateVerdict verdict = JudgeOperatingSystem(QueryOsVersion());
    if (verdict.accepted) return true;
    // The box has no owner because InitInstance calls this before any window of setup exists.
    MessageBoxA(nullptr, verdict.message, kGateCaption, MB_OK);
    return false;
}
