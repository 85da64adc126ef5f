// What a product file holds, judged from its first bytes, for the archive writer's grouping
// (format/archive_writer.h): x86 programs and libraries with where their code lies, text, data
// that is compressed already, anything else.
#pragma once

#include "format/archive_writer.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace packer {

// How much of a file's start Classify wants to see: a PE section table or an ELF program header
// table lies well inside it in every program seen.
inline constexpr std::size_t kClassifyHeadBytes = 4096;

struct ContentClass {
    archive::ContentKind kind = archive::ContentKind::kOther;
    std::uint64_t codeOffset = 0;  // kX86Code: the file's bytes [codeOffset, codeOffset + codeSize)
    std::uint64_t codeSize = 0;    // are its machine code
    std::uint8_t group = 0;        // kX86Code: 0 Windows (PE), 1 Linux (ELF)
};

// head: the file's first bytes (up to kClassifyHeadBytes), size: its whole size.
//
// x86 code (kX86Code for i386, kX64Code for x86-64): a PE image whose executable sections (code
// or execute flag) span [codeOffset, codeOffset + codeSize) of the file, from the first such
// section's raw data to the end of the last one's (its virtual size, when that is smaller: the
// rest is padding); or an ELF file whose loadable executable segments span it. Headers that contradict themselves or point outside the file give no code range (the
// file is then kOther).
ContentClass Classify(const std::string& head, std::uint64_t size);

}  // namespace packer
