// What setup can change on the machine, as one comparable set: the Start menu's Programs folders,
// the desktop, the top of Program Files, the install records and the uninstall entries. A test
// takes it before a run and compares after, to show that a cancelled or undone run left nothing.
#pragma once

#include <set>
#include <string>

namespace e2e {

// SHGetFolderPathA of `csidl`; empty when the shell has none.
std::string SpecialFolder(int csidl);

std::set<std::string> MachineState();

}  // namespace e2e
