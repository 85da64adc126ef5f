# Compiler settings and helpers shared by every folder.
include(GoogleTest)
include(DelayImports)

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

# zavo_lean(<target>...): what ships (setup.exe, ZURIZU.dll, ZAVOInstallRestart.exe) and the
# libraries built into it.
#  - No exceptions, no unwind tables, no RTTI (std::function alone pulls in a dozen type_info
#    classes), and function-local statics without the runtime's thread-safe guard, which brings
#    winpthread (the few we have only ever get the same value).
#  - C++20: from it on libstdc++ instantiates std::string where it is used instead of linking its
#    whole prebuilt copy.
#  - No private copies of the library's inline functions in each object file, which the linker
#    cannot fold: specialised clones (-fipa-sra, -fipa-cp) are local to their object, and so, on
#    PE, is the one body GCC makes for both constructor symbols (-fdeclone-ctor-dtor). With them
#    setup.exe held 25 copies of std::string::_M_create and 16 of its copy constructor.
#  - framework/lean_prelude.h empties the library's error messages, copied into every object file.
#  - Stack frames aligned to 4 bytes, all that 32-bit Windows promises and all this code needs (it
#    uses no SSE): the default of 16 pads frames for nothing.
#  - -Oz (the hot loops that need speed ask for -O2 per file, format/CMakeLists.txt), and no data
#    sections: with them this toolchain puts zero-filled variables into .data$ sections, that is
#    into the file, instead of .bss.
function(zavo_lean)
    foreach(target IN LISTS ARGN)
        target_compile_options(${target} PRIVATE -Oz -fno-data-sections -fno-asynchronous-unwind-tables -mpreferred-stack-boundary=2
            $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics
                                      -fno-ipa-sra -fno-ipa-cp -fno-declone-ctor-dtor
                                      -include ${CMAKE_SOURCE_DIR}/framework/lean_prelude.h>)
        set_target_properties(${target} PROPERTIES CXX_STANDARD 20)
    endforeach()
endfunction()

# zavo_lean_program(<target>): a shipped program (or module): lean, with our small replacements
# for libstdc++'s throwing allocation and error helpers (framework/lean_runtime.cpp), our own
# entry point instead of the C runtime's start-up code (framework/lean_startup.cpp for programs,
# framework/lean_dll_startup.cpp for the module), and a linker map in the build folder to see
# what takes the space. Its system libraries are delay-loaded (cmake/DelayImports.cmake), so
# that none comes from the folder it runs from.
function(zavo_lean_program target)
    zavo_lean(${target})
    zavo_delay_imports(${target})
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:zavo_lean_runtime>)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:zavo_lean_startup>)
    else()
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:zavo_lean_dll_startup>)
    endif()
    # Without the start-up code nothing applies pseudo-relocations, so whatever would need one (a
    # DLL's data reached without dllimport) must fail the link. --disable-runtime-pseudo-reloc
    # would say so too, but it also makes the linker put read-only data in the writable section.
    target_link_options(${target} PRIVATE -nostartfiles -Wl,--disable-auto-import)
    target_link_options(${target} PRIVATE -Wl,-Map=${CMAKE_BINARY_DIR}/$<TARGET_FILE_BASE_NAME:${target}>.map)
    # Unwind tables come only from the prebuilt runtime objects, and with our own start-up code
    # nothing registers them: the section is dead weight. (Its entries use relative addresses, so
    # no base relocation points into it; e2e_image checks that every relocation lands in a section.)
    if(CMAKE_BUILD_TYPE STREQUAL "MinSizeRel" OR CMAKE_BUILD_TYPE STREQUAL "Release")
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${CMAKE_OBJCOPY} --remove-section=.eh_fram $<TARGET_FILE:${target}>
            VERBATIM)
    endif()
endfunction()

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
