// Where the program lets the platform look for libraries named without a folder. Setup runs from
// wherever the user saved it, often a Downloads folder where any page can drop a "version.dll"
// or "uxtheme.dll"; the platform's ordinary search starts with the program's own folder.
//
// Three things together keep such a library out, in setup.exe and ZAVOInstallRestart.exe alike:
// - the import table names only kernel32 and the C runtime (both always taken from the system);
//   every other system library is delay-loaded (cmake/DelayImports.cmake), so it and whatever it
//   loads in turn come in only after the search is restricted;
// - RestrictLibrarySearch, first thing, before anything calls into a delay-loaded library;
// - libraries loaded on purpose go by full path: SHFolder.dll from the system directory, the
//   unpacking module from the staging folder.
#pragma once

enum class LibrarySearch {
    SystemOnly,          // SetDefaultDllDirectories: the system directory only
    NoCurrentDirectory,  // SetDllDirectoryA(""): the current directory is out, the program's folder is not
    Unchanged,           // a platform with neither call
};

// Call first thing, before anything loads a library, and before any call into a library other
// than kernel32 and the C runtime: those are delay-loaded, and the first call loads them. No
// global object's constructor may make such a call either. Loads by full path keep working:
// the unpacking module is loaded from the staging folder by its full path, and the libraries
// it needs are searched by the same rule, so it may need system libraries only.
// On a platform without SetDefaultDllDirectories (XP, Windows 7 without KB2533623) the program's
// folder stays in the search; there the system libraries that the platform's own libraries load
// by name later on are loaded first by full path (PreloadSystemLibraries), so that a later load
// by name finds them already in the process.
LibrarySearch RestrictLibrarySearch();

// Loads, by full path from the system directory, the libraries the platform's own libraries load
// by name after start-up (theming, version information, profiles, ...), each one once for the
// process and never freed. Names the system does not have are skipped. Returns how many are
// loaded now, whether by this call or before.
int PreloadSystemLibraries();
