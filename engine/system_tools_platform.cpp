// CSystemTools::GetPlatformCode: the platform class the shortcut code picks shell folders by.
// The table itself sits with the operating-system gate, which reads the same version data.
#include "app/platform_gate.h"
#include "engine/system_tools.h"

int CSystemTools::GetPlatformCode() { return PlatformCodeOf(QueryBasicOsVersion()); }
