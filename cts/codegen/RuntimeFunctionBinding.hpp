// Binding the proxies of run-time functions to the functions the program exports for generated code.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace norda::codegen::proxy {

// A run-time function as generated code reaches it: its entry point and the (Itanium-mangled)
// symbol under which the program exports it.
struct BoundRuntimeFunction {
   const void* address = nullptr;
   std::string symbol;
};

// Binds the function at address, named functionName (its qualified C++ name) in errors. Throws
// norda::RuntimeException XX000 naming the function when it has no single entry point (a virtual
// member or one that adjusts its object: address null) or when the program does not export it
// under a symbol that leads back to the same address.
BoundRuntimeFunction bindRuntimeFunction(std::string_view functionName, const void* address);

// The start-up binding of one proxy unit: binds every listed proxy during static initialisation,
// in order. A proxy that cannot be bound stops the program with its name on standard error, so
// that no query ever declares or calls a function without an entry point.
class RuntimeFunctionUnitBinding {
   public:
   using Binder = const BoundRuntimeFunction& (*)();
   RuntimeFunctionUnitBinding(std::initializer_list<Binder> binders) noexcept;
};

}
