// The class type that stands in generated code for a run-time class whose members generated code never reads:
// only its size and alignment, built once per process and class.
#pragma once

#include "ir/Type.hpp"

#include <bit>
#include <cstdint>

namespace norda::codegen::proxy {

template <class T>
ir::Type opaqueClassType(const char* name) {
   static const ir::ClassDescriptor descriptor{
      name, sizeof(T), static_cast<uint32_t>(std::countr_zero(alignof(T))), {ir::Type(ir::Type::Int8).arrayOf(sizeof(T))}};
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

}
