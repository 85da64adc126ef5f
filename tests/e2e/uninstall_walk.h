// Uninstalling like a user: the setup's own copy in the install folder is started, its uninstall
// page answered with "卸载", and the restart program's closing dialog with OK.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace e2e {

// Runs `setupCopy` (the setup in `installFolder`) through the uninstall. Succeeds once the
// uninstaller has ended, the closing dialog was confirmed and `installFolder` is gone.
::testing::AssertionResult UninstallThroughThePage(const std::string& setupCopy, const std::string& installFolder);

}  // namespace e2e
