// try / catch for code that is built both with exceptions (the packer, the host and Windows tests)
// and without them (what ships, see zavo_lean in cmake/ZavoCommon.cmake):
//
//     ZAVO_TRY { ... } ZAVO_CATCH(const std::bad_alloc&) { ... }
//
// Without exceptions nothing can be thrown (operator new and the library's error helpers end the
// process instead), so the guarded block simply runs and the handler is dead code. Never use the
// pair as the unbraced body of an if: without exceptions it is an if / else itself.
#pragma once

#if defined(__cpp_exceptions)
#define ZAVO_TRY try
#define ZAVO_CATCH(declaration) catch (declaration)
#else
#define ZAVO_TRY if (true)
#define ZAVO_CATCH(declaration) else
#endif
