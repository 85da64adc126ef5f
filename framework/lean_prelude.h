// Included ahead of every C++ source of what ships (see zavo_lean in cmake/ZavoCommon.cmake).
//
// libstdc++'s inline code hands a message to each of its error helpers ("basic_string::_M_create",
// "cannot create std::vector larger than max_size()", ...), and every object file that uses such
// a function keeps its own copy of the message: the PE linker merges no equal strings across
// object files. That was about 3.5 KB of setup.exe. In what ships those helpers end the process
// without reading the message (framework/lean_runtime.cpp), so the messages are left empty. The
// library wraps them in __N (meant for translation), defined once in c++config.h. As a system
// header this one keeps the compiler quiet about the empty format the library then passes on.
#pragma once
#pragma GCC system_header

#include <bits/c++config.h>

#undef __N
#define __N(msgid) ("")
