// Exported symbols through the dynamic linker's own tables (dladdr, dlsym over the whole process).
#include "infra/osdep/ExportedSymbols.hpp"

#include <dlfcn.h>

namespace norda {

std::string findExportedSymbolName(const void* address) {
   Dl_info info{};
   if (!address || !::dladdr(address, &info) || !info.dli_sname || info.dli_saddr != address) return {};
   return info.dli_sname;
}

void* findExportedSymbol(const char* name) noexcept {
   return ::dlsym(RTLD_DEFAULT, name);
}

}
