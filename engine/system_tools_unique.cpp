// A name no other run of the program will pick: the staging folder's.
#include <rpc.h>

#include "engine/system_tools.h"

std::string CSystemTools::MakeUniqueName() {
    GUID guid;
    if (FAILED(CoCreateGuid(&guid))) return std::string();
    RPC_CSTR text = nullptr;
    if (UuidToStringA(&guid, &text) != RPC_S_OK || text == nullptr) return std::string();
    std::string name(reinterpret_cast<const char*>(text));
    RpcStringFreeA(&text);
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    return name;
}
