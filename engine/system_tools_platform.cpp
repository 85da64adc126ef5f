// CSystemTools::GetPlatformCode: the platform class the shortcut code picks shell folders by.
#include "engine/system_tools.h"
#include "engine/windows_versions.h"

int CSystemTools::GetPlatformCode() { return PlatformCodeOf(QueryBasicOsVersion()); }
