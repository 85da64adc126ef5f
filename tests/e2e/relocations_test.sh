#!/bin/bash
# Every base relocation of a shipped program lands inside one of its sections. The build drops
# the unwind-table section after linking (cmake/ZavoCommon.cmake); a fix-up left pointing into
# it would make the loader write into unmapped memory whenever the image is moved.
#   relocations_test.sh <objdump> <program>
set -euo pipefail
objdump=$1 program=$2
name=$(basename "$program")
base=$((16#$("$objdump" -p "$program" | awk '$1 == "ImageBase" { print $2 }')))
starts=() ends=()
while read -r size vma; do
    starts+=($((16#$vma - base)))
    ends+=($((16#$vma - base + 16#$size)))
done < <("$objdump" -h "$program" | awk '$1 ~ /^[0-9]+$/ { print $3, $4 }')
count=0
while read -r at; do
    count=$((count + 1))
    inside=0
    for i in "${!starts[@]}"; do
        if ((at >= starts[i] && at < ends[i])); then inside=1; break; fi
    done
    if ((!inside)); then
        printf '%s: a relocation at %x lands in no section\n' "$name" "$at" >&2
        exit 1
    fi
done < <("$objdump" -p "$program" | awk '/^[[:space:]]*reloc / && $NF != "ABSOLUTE" { gsub(/[][]/, "", $5); print $5 }' |
         while read -r hex; do echo $((16#$hex)); done)
if ((count == 0)); then
    echo "$name: no relocations listed" >&2
    exit 1
fi
