// Where the program lets the platform look for libraries named without a folder. Setup runs from
// wherever the user saved it, often a Downloads folder where any page can drop a "version.dll"
// or "uxtheme.dll"; the platform's ordinary search starts with the program's own folder.
#pragma once

enum class LibrarySearch {
    SystemOnly,          // SetDefaultDllDirectories: the system directory only
    NoCurrentDirectory,  // SetDllDirectoryA(""): the current directory is out, the program's folder is not
    Unchanged,           // a platform with neither call
};

// Call first thing, before anything loads a library. Loads by full path keep working: the
// unpacking module is loaded from the staging folder by its full path, and the libraries it needs
// are searched by the same rule, so it may need system libraries only.
LibrarySearch RestrictLibrarySearch();
