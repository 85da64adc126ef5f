// Texts of the wizard pages that need no window, so that they are tested without one.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

// The template's text with each "%s" replaced by the next of `values` ("%%" gives "%"; a "%s"
// with no value left stays as it is). The values are inserted as they stand: a "%" in a product
// name is text, never a format.
std::string FillTemplateText(const std::string& format, std::initializer_list<std::string> values);

// A byte count as the location page shows it: "<n> bytes" up to 1024, else "<kb> kb" with the
// kilobytes rounded up. The number is printed from the low 32 bits as a signed value.
std::string FormatSize(std::uint64_t bytes);

// The agreement as the agreement page shows it: at most kAgreementLines lines of the file,
// each without its trailing white space and ended with "\r\n". Empty when the file cannot be read.
inline constexpr int kAgreementLines = 51;
std::string ReadAgreementText(const std::string& path);

// The summary page's text for the chosen install folder and program folder.
std::string FormatSummary(const std::string& installFolder, const std::string& programFolderName);
