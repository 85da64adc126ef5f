// The C++ runtime pieces that the shipped programs (setup.exe, ZAVOInstallRestart.exe and
// ZURIZU.dll) take from here instead of from the static libstdc++. They are built without
// exceptions, but the library's own operator new and its __throw_* helpers (which its containers
// and strings call) still throw, and linking them pulls in the unwinder, the exception classes and
// their strings: about 100 KB in a module every package carries. Here each of them ends the process
// instead, which is what a throw without a handler would come to anyway.
//
// Only those programs link this file (an object library, so that its definitions win over the
// library's); the test programs keep the throwing versions. Should some new code reach a helper of
// libstdc++'s that is not replaced here, the linker pulls in that library object and reports
// these as defined twice, rather than the image quietly growing back.
#include <cstdlib>
#include <new>

namespace {

// Out of memory, or a container asked for more than it can hold: nothing sensible is left to do.
[[noreturn]] void Fail() { std::abort(); }

void* Allocate(std::size_t size) {
    // operator new(0) must still return a pointer of its own.
    return std::malloc(size ? size : 1);
}

void* AllocateOrFail(std::size_t size) {
    void* p = Allocate(size);
    if (!p) Fail();
    return p;
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrFail(size); }
void* operator new[](std::size_t size) { return AllocateOrFail(size); }
// The library's nothrow forms catch its throwing ones: a personality routine and the unwinder.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// Everything libstdc++ defines in its functexcept object, plus the one std::function calls.
namespace std {
[[noreturn]] void __throw_bad_exception() { Fail(); }
[[noreturn]] void __throw_bad_alloc() { Fail(); }
[[noreturn]] void __throw_bad_array_new_length() { Fail(); }
[[noreturn]] void __throw_bad_cast() { Fail(); }
[[noreturn]] void __throw_bad_typeid() { Fail(); }
[[noreturn]] void __throw_logic_error(const char*) { Fail(); }
[[noreturn]] void __throw_domain_error(const char*) { Fail(); }
[[noreturn]] void __throw_invalid_argument(const char*) { Fail(); }
[[noreturn]] void __throw_length_error(const char*) { Fail(); }
[[noreturn]] void __throw_out_of_range(const char*) { Fail(); }
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { Fail(); }
[[noreturn]] void __throw_runtime_error(const char*) { Fail(); }
[[noreturn]] void __throw_range_error(const char*) { Fail(); }
[[noreturn]] void __throw_overflow_error(const char*) { Fail(); }
[[noreturn]] void __throw_underflow_error(const char*) { Fail(); }
[[noreturn]] void __throw_bad_function_call() { Fail(); }
}  // namespace std

extern "C" {
// The library's versions print a line to a console these programs do not have and call
// std::terminate, which brings the exception runtime with it.
[[noreturn]] void __cxa_pure_virtual() { Fail(); }
[[noreturn]] void __cxa_deleted_virtual() { Fail(); }
}

// Its default terminate handler prints the demangled type of the exception and so pulls the
// whole demangler (about 40 KB) into the image. Nothing here throws; should anything still reach
// std::terminate, it ends the process without the printout.
namespace __gnu_cxx {
void __verbose_terminate_handler() { Fail(); }
}  // namespace __gnu_cxx
