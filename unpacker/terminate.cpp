// The module is a payload record that every package carries uncompressed, so its size counts.
// libstdc++'s default terminate handler prints the exception's demangled type and pulls in the
// whole demangler (about 40 KB). Nothing in the module lets an exception escape (the export
// catches everything), so a plain abort serves; defining the handler here keeps the library's
// one out of the link.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
