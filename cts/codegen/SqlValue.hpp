// The value of a SQL expression in generated code: its data, its null indicator and its SQL type.
#pragma once

#include "cts/codegen/CodeGen.hpp"
#include "cts/codegen/types/Type.hpp"
#include "ir/Type.hpp"

namespace norda::codegen {

struct SqlValue {
   // The IR kind that holds a value of the type's storage class: a 1-bit truth value, integers by
   // width, a double, and 16 bytes for 128-bit values and run-time strings.
   static constexpr uint8_t getIRKind(const Type& type) {
      switch (type.getBasicType()) {
         case BasicType::Void: return ir::Type::Void;
         case BasicType::Bool: return ir::Type::Int1;
         case BasicType::Int16: return ir::Type::Int16;
         case BasicType::UInt32:
         case BasicType::Int32: return ir::Type::Int32;
         case BasicType::UInt64:
         case BasicType::Int64: return ir::Type::Int64;
         case BasicType::Double: return ir::Type::Float64;
         case BasicType::Varlen:
         case BasicType::Fixed128: return ir::Type::Data128;
      }
      return ir::Type::Void;
   }

   // No value for a void type.
   values::RawValue data;
   // A 1-bit value, true for NULL; no value when the value is never NULL.
   values::RawValue nullIndicator;
   Type type;
};

}
