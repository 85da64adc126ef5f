/*
 * Reads lines byte by byte from a file opened in binary mode, splitting only at "\n".
 */
#include "framework/stdiofile.h"

bool CStdioFile::OpenForRead(const std::string& path) {
    Close();
    file_ = std::fopen(path.c_str(), "rb");
    return file_ != nullptr;
}

bool CStdioFile::ReadString(std::string& line) {
    line.clear();
    if (!file_) return false;
    int c = std::fgetc(file_);
    if (c == EOF) return false;
    while (c != EOF && c != '\n') {
        line.push_back(static_cast<char>(c));
        c = std::fgetc(file_);
    }
    // Binary mode keeps the "\r" of a "\r\n" ending, so it goes here; a last line with no "\n"
    // still returns true.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

void CStdioFile::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}
