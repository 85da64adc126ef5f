// CStdioFile: a text file read line by line (the framework's ReadString semantics: the line end,
// "\n" or "\r\n", is not part of the line; FALSE once nothing is left).
#pragma once

#include <cstdio>
#include <string>

class CStdioFile {
public:
    CStdioFile() = default;
    CStdioFile(const CStdioFile&) = delete;
    CStdioFile& operator=(const CStdioFile&) = delete;
    virtual ~CStdioFile() { Close(); }

    // Opens `path` for reading. False when it cannot be opened.
    bool OpenForRead(const std::string& path);
    // Reads the next line into `line`. FALSE at the end of the file (then `line` is empty).
    bool ReadString(std::string& line);
    void Close();

private:
    std::FILE* file_ = nullptr;
};
