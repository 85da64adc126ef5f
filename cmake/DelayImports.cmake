# zavo_delay_imports(<target>)
# Links <target> against delay-import libraries for every system library but kernel32 and the C
# runtime, so that its import table names only those two. A setup program runs from a Downloads
# folder, and the loader resolves static imports (and whatever their own start-up loads, such as
# Wine's user32 taking version.dll and uxtheme.dll, or comctl32's dependencies) before the
# program's first instruction, searching the program's folder first. Delay-loaded, each library
# comes in on its first call, after start-up has confined the search to the system directory (see
# app/library_search.h).
#
# The libraries are made once per build tree from mingw-w64's import libraries: dlltool builds a
# delay-import library from a .def of the import library's names. One fix-up follows: GNU ld drops
# an import library member's code section when nothing calls its named stub, as our callers never
# do (they go through __imp_ pointers), but in a delay-import member that section also holds the
# lazy-binding code the pointer starts out at. With the stub names removed ld keeps it.
#
# The target finds them by name (-luser32 ...), ahead of the toolchain's own directory.
set(ZAVO_DELAY_IMPORTED advapi32 comctl32 comdlg32 gdi32 ole32 oleaut32 rpcrt4 shell32 shlwapi user32 winspool)

function(zavo_make_delay_import_libraries folder)
    file(MAKE_DIRECTORY ${folder})
    foreach(lib IN LISTS ZAVO_DELAY_IMPORTED)
        set(output ${folder}/lib${lib}.a)
        if(EXISTS ${output})
            continue()
        endif()
        find_library(ZAVO_IMPORT_LIBRARY_${lib} NAMES ${lib} REQUIRED NO_CACHE)
        set(import_library ${ZAVO_IMPORT_LIBRARY_${lib}})
        execute_process(COMMAND ${CMAKE_DLLTOOL} --identify ${import_library}
            OUTPUT_VARIABLE dll OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        execute_process(COMMAND ${CMAKE_NM} -g --defined-only ${import_library}
            OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
        # "__imp__Name@8" for each function; the .def names it "Name@8", the stub is "_Name@8".
        string(REGEX MATCHALL " I __imp__[^\n]+" pointers "${symbols}")
        list(REMOVE_DUPLICATES pointers)
        set(def "LIBRARY \"${dll}\"\nEXPORTS\n")
        set(stubs "")
        foreach(pointer IN LISTS pointers)
            string(REPLACE " I __imp__" "" name "${pointer}")
            string(APPEND def "${name}\n")
            string(APPEND stubs "_${name}\n")
        endforeach()
        file(WRITE ${folder}/${lib}.def "${def}")
        file(WRITE ${folder}/${lib}.stubs "${stubs}")
        # --kill-at: the stdcall decoration stays in the symbols and leaves the imported names.
        execute_process(COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${folder}/${lib}.def
            --output-delaylib ${output}.tmp COMMAND_ERROR_IS_FATAL ANY)
        execute_process(COMMAND ${CMAKE_OBJCOPY} --strip-symbols=${folder}/${lib}.stubs ${output}.tmp
            COMMAND_ERROR_IS_FATAL ANY)
        file(RENAME ${output}.tmp ${output})
    endforeach()
endfunction()

function(zavo_delay_imports target)
    set(folder ${CMAKE_BINARY_DIR}/delay-imports)
    get_property(made GLOBAL PROPERTY ZAVO_DELAY_IMPORTS_MADE)
    if(NOT made)
        zavo_make_delay_import_libraries(${folder})
        set_property(GLOBAL PROPERTY ZAVO_DELAY_IMPORTS_MADE TRUE)
    endif()
    target_link_directories(${target} PRIVATE ${folder})
endfunction()
