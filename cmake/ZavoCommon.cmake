# Compiler settings and helpers shared by every folder.
include(GoogleTest)

if(WIN32)
    # Narrow literals are code page 936 at run time while the sources stay UTF-8.
    add_compile_options(-fexec-charset=CP936 -ffunction-sections -fdata-sections -Wall -Wextra -Wno-unused-parameter)
    add_compile_definitions(WINVER=0x0601 _WIN32_WINNT=0x0601 NOMINMAX STRICT _CRT_SECURE_NO_WARNINGS)
    # Static runtimes: the shipped programs need no runtime DLLs beside them.
    add_link_options(-static -static-libgcc -static-libstdc++ -Wl,--gc-sections)
    if(CMAKE_BUILD_TYPE STREQUAL "MinSizeRel" OR CMAKE_BUILD_TYPE STREQUAL "Release")
        add_link_options(-s)
    endif()
else()
    add_compile_options(-Wall -Wextra -Wno-unused-parameter)
endif()

# zavo_add_gtest(<name> SOURCES <files...> LIBS <libs...>)
# One GoogleTest program; each of its tests becomes a ctest test named <program>.<suite>.<test>,
# so `scripts/test -R e2e_tests` or `-R unit_engine` runs one program's tests. On the Windows side ctest runs
# it through Wine (the toolchain's emulator). Discovery happens when ctest runs, where the Wine
# server of the test run is up, never at build time.
function(zavo_add_gtest name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gmock gtest_main)
    gtest_discover_tests(${name}
        TEST_PREFIX "${name}."
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES TIMEOUT 300)
endfunction()
