#!/bin/bash
# A shipped program's import table names kernel32 and the C runtime only: every library listed
# there is loaded before the program's first instruction, and searched for in the folder it was
# started from first. The others are delay-loaded (cmake/DelayImports.cmake).
#   imports_test.sh <objdump> <program>
set -euo pipefail
objdump=$1 program=$2
found=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
if [ "$found" != "kernel32.dll msvcrt.dll " ]; then
    echo "$(basename "$program") imports: $found(only kernel32.dll and msvcrt.dll may be there)" >&2
    exit 1
fi
