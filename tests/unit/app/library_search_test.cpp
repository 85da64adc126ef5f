// Where libraries come from once start-up has restricted the search: a library planted beside
// the program is not found by name any more, while loads by full path (the unpacking module)
// and system libraries by name still work.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "app/library_search.h"
#include "tests/support/files.h"

namespace {

using testsupport::SystemFolder;

std::string ModulePath(HMODULE module) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, sizeof path);
    return path;
}

TEST(LibrarySearch, APlantedLibraryBesideTheProgramIsFoundByFullPathOnly) {
    const std::string name = testsupport::UniqueName("zavo_planted") + ".dll";
    const std::string planted = testsupport::ProgramFolder() + name;
    // Any real library will do as the plant; this one every system has.
    ASSERT_TRUE(CopyFileA((SystemFolder() + "\\version.dll").c_str(), planted.c_str(), FALSE));

    // The platform's ordinary search finds it: what a Downloads folder exposes a program to.
    HMODULE before = LoadLibraryA(name.c_str());
    EXPECT_NE(nullptr, before) << "the plant must work for the test to mean anything";
    if (before) FreeLibrary(before);

    EXPECT_EQ(LibrarySearch::SystemOnly, RestrictLibrarySearch());

    EXPECT_EQ(nullptr, LoadLibraryA(name.c_str()));
    HMODULE byPath = LoadLibraryA(planted.c_str());
    EXPECT_NE(nullptr, byPath) << "loads by full path, as of the unpacking module, keep working";
    if (byPath) FreeLibrary(byPath);

    HMODULE system = LoadLibraryA("msacm32.dll");
    ASSERT_NE(nullptr, system);
    const std::string systemPath = ModulePath(system);
    EXPECT_EQ(0, lstrcmpiA((SystemFolder() + "\\msacm32.dll").c_str(), systemPath.c_str())) << systemPath;
    FreeLibrary(system);

    EXPECT_TRUE(DeleteFileA(planted.c_str()));
}

}  // namespace
