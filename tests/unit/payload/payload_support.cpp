#include "tests/unit/payload/payload_support.h"

#include <gtest/gtest.h>

#include "tests/support/files.h"

namespace payload_test {

std::string FixtureBytes(const char* name) {
    const std::string path = testsupport::ProgramFolder() + name;
    const auto bytes = testsupport::ReadFileBytes(path);
    if (!bytes) ADD_FAILURE() << "stand-in module not built: " << path;
    return bytes.value_or(std::string());
}

}  // namespace payload_test
