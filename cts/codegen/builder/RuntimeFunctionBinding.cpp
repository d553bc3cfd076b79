// The start-up binding of run-time function proxies to the program's exports.
#include "cts/codegen/builder/RuntimeFunctionBinding.hpp"

#include "infra/osdep/ExportedSymbols.hpp"
#include "infra/util/RuntimeException.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace norda::codegen::proxy {

namespace {

constexpr const char* modulePath = "cts/codegen/RuntimeFunctionBinding";

// Proxies name their function as its address expression.
std::string_view withoutAddressOperator(std::string_view name) {
   return name.starts_with('&') ? name.substr(1) : name;
}

// The shape of the first function bound at an entry point, with its name for the error.
struct BoundShape {
   std::string name;
   bool isMember;
   uint8_t resultKind, resultSigned;
   std::vector<ir::ParameterInfo> parameters;

   bool matches(const DeclarationShape& shape) const {
      return isMember == shape.isMember && resultKind == shape.resultKind && resultSigned == shape.resultSigned &&
             std::equal(parameters.begin(), parameters.end(), shape.parameters.begin(), shape.parameters.end(),
                        [](const ir::ParameterInfo& a, const ir::ParameterInfo& b) { return a.kind == b.kind && a.isSigned == b.isSigned; });
   }
};

// Proxies bind at start-up and on first use, possibly on several threads.
std::mutex boundShapesLock;
std::unordered_map<const void*, BoundShape>& boundShapes() {
   static std::unordered_map<const void*, BoundShape> shapes;
   return shapes;
}

// Two proxies of one function declare it alike; functions of other shapes at one entry point are refused.
void recordShape(std::string_view name, const void* address, const DeclarationShape& shape) {
   std::lock_guard guard(boundShapesLock);
   auto [entry, added] = boundShapes().try_emplace(address);
   BoundShape& bound = entry->second;
   if (added) {
      bound = {std::string(name), shape.isMember, shape.resultKind, shape.resultSigned, {shape.parameters.begin(), shape.parameters.end()}};
      return;
   }
   if (!bound.matches(shape))
      throw RuntimeException(makeSqlstate("XX000"),
                             LocalizedString(modulePath, "run-time function {0} cannot be bound: its entry point is also that of {1}, declared otherwise",
                                             name, bound.name));
}

}

BoundRuntimeFunction bindRuntimeFunction(std::string_view functionName, const void* address, const DeclarationShape& shape) {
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
   recordShape(name, address, shape);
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
