// Symbolic links for tests of code that must not follow one. Wine 8 makes no link itself
// (CreateSymbolicLinkA answers success and creates nothing; setting a junction's reparse data
// fails with ERROR_NOT_SUPPORTED), so under Wine a link is a Unix symbolic link inside the
// prefix's drive, made by running /bin/ln. Wine shows one that leads to a folder as a
// reparse-point folder and one that leads to a file as a plain file; every open through either
// lands on its target, a deletion too.
#pragma once

#include <string>

namespace testsupport {

// True when running under Wine (its own kernel32 export is there).
bool UnderWine();

// A symbolic link `link` -> `target` for the object's life. The destructor removes the link
// only, never its target.
class ScopedLink {
public:
    ScopedLink(const std::string& link, const std::string& target, bool folder);
    ~ScopedLink();
    ScopedLink(const ScopedLink&) = delete;
    ScopedLink& operator=(const ScopedLink&) = delete;
    bool Made() const { return made_; }

private:
    std::string link_;
    bool wine_ = false;
    bool made_ = false;
};

}  // namespace testsupport
