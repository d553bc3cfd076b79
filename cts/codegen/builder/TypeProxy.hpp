// The class type that stands for a norda::Type (the SQL type word) in generated code.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "rts/types/Type.hpp"
#include "ir/Type.hpp"

#include <type_traits>

namespace norda::codegen::proxy {

struct Type {
   // "norda::Type": 8 bytes, 4-byte aligned, opaque to generated code.
   static ir::Type getType();
};

template <>
struct ProxyClassOf<norda::Type> {
   using type = proxy::Type;
};

// By value a type is its word.
static_assert(std::is_trivially_copyable_v<norda::Type> && sizeof(norda::Type) == 8);
template <>
inline constexpr bool isWordClass<norda::Type> = true;

}
