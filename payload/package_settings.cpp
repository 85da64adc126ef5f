/*
 * Defines theSettings, the single PackageSettings instance shared across the process.
 */
#include "payload/package_settings.h"

PackageSettings theSettings;
