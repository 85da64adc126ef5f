// The staging folder of an elevated run is the administrators' alone, and stays where it is
// until the run lets it go: the unpacking module is loaded from it and its tree is copied and
// deleted with administrative rights.
#include <gtest/gtest.h>
#include <windows.h>

#include "engine/private_folder.h"
#include "payload/package_settings.h"
#include "tests/support/files.h"
#include "tests/support/security.h"
#include "tests/unit/payload/payload_support.h"

namespace {

using namespace payload_test;

TEST(StagingFolder, IsPrivateHeldAndStillUnpackedInto) {
    testsupport::ScratchFolder work;
    const std::string image = kImage + Record("data_ZIP", "FILE:unpacked.txt\nfrom the archive") +
                              Record("ZURIZU.dll", FixtureBytes(kFixtureModule)) + Record("setup.ini", "");
    ASSERT_TRUE(testsupport::WriteFileBytes(work.Path() + "setup.exe", image));
    PackageSettings settings;
    ASSERT_EQ(1, settings.ExtractPayloadFrom(work.Path() + "setup.exe"));
    const std::string staging = settings.stagingFolder;

    EXPECT_EQ("", testsupport::PrivateFolderProblems(staging));
    // The module was loaded from it and wrote into it.
    EXPECT_EQ("from the archive", testsupport::ReadFileBytes(staging + "unpacked.txt"));
    EXPECT_FALSE(MoveFileA(staging.substr(0, staging.size() - 1).c_str(), (work.Path() + "moved").c_str()));

    ReleaseHeldFolders();  // what the end of the run does before it removes the folder
    EXPECT_TRUE(testsupport::RemoveTree(staging));
}

}  // namespace
