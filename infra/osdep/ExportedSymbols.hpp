// The functions the program exports by name for generated code: from an address to its symbol and back.
#pragma once

#include <string>

namespace norda {

// The name of the symbol the program or a loaded library exports at exactly this address; empty
// when none starts there (the function is not exported, or the address lies inside one).
std::string findExportedSymbolName(const void* address);

// The address of an exported symbol of the program or of a library it has loaded globally; null
// when there is none.
void* findExportedSymbol(const char* name) noexcept;

}
