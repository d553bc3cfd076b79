// Binding the proxies of run-time functions to the functions the program exports for generated code.
#pragma once

#include "ir/IRContainer.hpp"

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace norda::codegen::proxy {

// How a proxy declares its function in an IR program: the member flag, the result's kind and sign,
// and the parameters' kinds and signs (their names are not part of it).
struct DeclarationShape {
   bool isMember = false;
   uint8_t resultKind = 0;
   uint8_t resultSigned = 0;
   std::span<const ir::ParameterInfo> parameters;
};

// A run-time function as generated code reaches it: its entry point and the (Itanium-mangled)
// symbol under which the program exports it.
struct BoundRuntimeFunction {
   const void* address = nullptr;
   std::string symbol;
};

// Binds the function at address, named functionName (its qualified C++ name) in errors, that its
// proxy declares with the given shape. Throws norda::RuntimeException XX000 naming the function
// when it has no single entry point (a virtual member or one that adjusts its object: address
// null), when the program does not export it under a symbol that leads back to the same address,
// or when a function of another shape was bound at the same address: the linker may fold
// functions of identical code into one, and IR programs merge declarations by entry point, so the
// calls of one would be declared with the parameters of the other.
BoundRuntimeFunction bindRuntimeFunction(std::string_view functionName, const void* address, const DeclarationShape& shape);

// The start-up binding of one proxy unit: binds every listed proxy during static initialisation,
// in order. A proxy that cannot be bound stops the program with its name on standard error, so
// that no query ever declares or calls a function without an entry point.
class RuntimeFunctionUnitBinding {
   public:
   using Binder = const BoundRuntimeFunction& (*)();
   RuntimeFunctionUnitBinding(std::initializer_list<Binder> binders) noexcept;
};

}
