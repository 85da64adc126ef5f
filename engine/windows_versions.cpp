/*
 * Fills an OsVersion through the query function passed in and maps it to a platform code.
 * QueryOsVersion tries the extended structure and falls back to the basic one, while
 * PlatformCodeOf reads only platformId and majorVersion.
 */
#include "engine/windows_versions.h"

namespace {

// Size fields the system checks: the extended structure, the basic one.
constexpr DWORD kExtendedSize = 156;
constexpr DWORD kBasicSize = 148;
static_assert(sizeof(OSVERSIONINFOEXA) == kExtendedSize, "OSVERSIONINFOEXA layout");
static_assert(sizeof(OSVERSIONINFOA) == kBasicSize, "OSVERSIONINFOA layout");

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
    // The extended structure begins with the basic one's fields, so the same buffer is read
    // through the basic view, and only the product type is added from it.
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

int PlatformCodeOf(const OsVersion& version) {
    if (!version.known) return 3;
    switch (version.platformId) {
    case VER_PLATFORM_WIN32_WINDOWS:
        return 2;
    case VER_PLATFORM_WIN32_NT:
        // Example: NT 4.0 gives 0, while NT 5.1 and NT 3.51 both give 1, since only major version
        // 4 is singled out.
        return version.majorVersion == 4 ? 0 : 1;
    default:
        return 3;
    }
}
