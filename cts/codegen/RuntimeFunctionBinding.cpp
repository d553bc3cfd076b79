// The start-up binding of run-time function proxies to the program's exports.
#include "cts/codegen/RuntimeFunctionBinding.hpp"

#include "infra/osdep/ExportedSymbols.hpp"
#include "infra/util/RuntimeException.hpp"

#include <cstdio>
#include <cstdlib>

namespace norda::codegen::proxy {

namespace {

constexpr const char* modulePath = "cts/codegen/RuntimeFunctionBinding";

// Proxies name their function as its address expression.
std::string_view withoutAddressOperator(std::string_view name) {
   return name.starts_with('&') ? name.substr(1) : name;
}

}

BoundRuntimeFunction bindRuntimeFunction(std::string_view functionName, const void* address) {
   std::string_view name = withoutAddressOperator(functionName);
   if (!address)
      throw RuntimeException(makeSqlstate("XX000"),
                             LocalizedString(modulePath, "run-time function {0} cannot be bound: it has no single entry point", name));
   std::string symbol = findExportedSymbolName(address);
   if (symbol.empty())
      throw RuntimeException(makeSqlstate("XX000"),
                             LocalizedString(modulePath, "run-time function {0} cannot be bound: the program does not export it", name));
   // Another definition of the same symbol (a library's) would take the calls of the machine code.
   if (findExportedSymbol(symbol.c_str()) != address)
      throw RuntimeException(makeSqlstate("XX000"),
                             LocalizedString(modulePath, "run-time function {0} cannot be bound: its symbol {1} names another definition",
                                             name, symbol));
   return {address, std::move(symbol)};
}

RuntimeFunctionUnitBinding::RuntimeFunctionUnitBinding(std::initializer_list<Binder> binders) noexcept {
   for (Binder bind : binders) {
      try {
         bind();
      } catch (const RuntimeException& error) {
         // Static initialisation: logging is not set up yet, and nothing may run without the function.
         std::fprintf(stderr, "%s\n", error.message.original());
         std::fflush(stderr);
         std::_Exit(EXIT_FAILURE);
      }
   }
}

}
