#include "app/platform_gate.h"

namespace {

// Size fields the system checks: the extended structure, the basic one.
constexpr DWORD kExtendedSize = 156;
constexpr DWORD kBasicSize = 148;
static_assert(sizeof(OSVERSIONINFOEXA) == kExtendedSize, "OSVERSIONINFOEXA layout");
static_assert(sizeof(OSVERSIONINFOA) == kBasicSize, "OSVERSIONINFOA layout");

const char kUnknownSystemText[] = "抱歉，我们暂时无法支持您的操作系统！";
const char kWindows95Text[] = "抱歉，我们暂时不支持Windows 95系统!";
const char kWindows98Text[] = "抱歉，我们暂时不支持Windows 98系统!";
const char kWindowsMeText[] = "抱歉，我们暂时不支持Windows ME系统!";
const char kVistaText[] = "抱歉，我们暂时无法支持您的Windows Vista操作系统！";
const char kLonghornServerText[] = "抱歉，我们暂时无法支持您的Windows Server(Longhorn)操作系统！";

OsVersion FromBasic(const OSVERSIONINFOA& info) {
    OsVersion version;
    version.known = true;
    version.platformId = info.dwPlatformId;
    version.majorVersion = info.dwMajorVersion;
    version.minorVersion = info.dwMinorVersion;
    return version;
}

}  // namespace

OsVersion QueryOsVersion(GetVersionFunction getVersion) {
    OSVERSIONINFOEXA extended{};
    extended.dwOSVersionInfoSize = kExtendedSize;
    if (getVersion(reinterpret_cast<OSVERSIONINFOA*>(&extended))) {
        OsVersion version = FromBasic(*reinterpret_cast<const OSVERSIONINFOA*>(&extended));
        version.productType = extended.wProductType;
        return version;
    }
    return QueryBasicOsVersion(getVersion);
}

OsVersion QueryBasicOsVersion(GetVersionFunction getVersion) {
    OSVERSIONINFOA basic{};
    basic.dwOSVersionInfoSize = kBasicSize;
    if (!getVersion(&basic)) return OsVersion{};
    return FromBasic(basic);
}

GateVerdict JudgeOperatingSystem(const OsVersion& version) {
    if (!version.known) return {false, kUnknownSystemText};
    const DWORD major = version.majorVersion;
    const DWORD minor = version.minorVersion;
    switch (version.platformId) {
    case VER_PLATFORM_WIN32_WINDOWS:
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
        return {true, nullptr};
    default:  // Win32s and anything newer or unknown
        return {true, nullptr};
    }
}

int PlatformCodeOf(const OsVersion& version) {
    if (!version.known) return 3;
    switch (version.platformId) {
    case VER_PLATFORM_WIN32_WINDOWS:
        return 2;
    case VER_PLATFORM_WIN32_NT:
        return version.majorVersion == 4 ? 0 : 1;
    default:
        return 3;
    }
}

bool CheckOperatingSystem() {
    const GateVerdict verdict = JudgeOperatingSystem(QueryOsVersion());
    if (verdict.accepted) return true;
    MessageBoxA(nullptr, verdict.message, kGateCaption, MB_OK);
    return false;
}
