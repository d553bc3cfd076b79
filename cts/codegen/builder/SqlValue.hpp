// The value of a SQL expression in generated code: its data, its null indicator and its SQL type,
// with the merging of values that meet from several blocks, the persistent copies of temporary strings and
// the reading of their constants.
#pragma once

#include "cts/codegen/builder/CodeGen.hpp"
#include "rts/types/Type.hpp"
#include "cts/codegen/types/TypeLogic.hpp"
#include "infra/util/Data128.hpp"
#include "ir/Type.hpp"

#include <span>
#include <string_view>
#include <utility>

namespace norda::codegen {

struct SqlValue {
   // A value arriving at a join point, with the predecessor block it comes from.
   using Incoming = std::pair<ir::BlockId, SqlValue>;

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

   // A placeholder of the type's IR kind for a branch whose value is NULL and never read: the IR
   // has no undefined value, so it is the kind's zero.
   static values::RawValue makeUndefined(CodeGen& codegen, const Type& type);
   // The value in the block where the incoming values' blocks meet, emitting phis at the current
   // insertion point where the values differ. With two values whose null indicators are the
   // condition (or true) and the condition (or false), the condition is the null indicator.
   static SqlValue merge(CodeGen& codegen, std::span<const Incoming> incoming, values::RawValue condition, std::string_view name);

   // For a boolean value: a 1-bit value that is true exactly when the value is true and not NULL. Emits at
   // most the masking of the value by its null indicator.
   static values::RawValue isTrue(CodeGen& codegen, const SqlValue& value);

   // The value as the type logic's operations take and give it.
   TypeLogic::Value toLogic() const { return {data.value, nullIndicator.value, type}; }
   static SqlValue fromLogic(CodeGen& codegen, const TypeLogic::Value& value);

   const TypeLogic& getTypeLogic() const { return TypeLogic::get(type.getTag()); }
   // With temporary set and a dynamic-string type, the value whose string, when it lives in temporary
   // memory, is copied into the memory of the query's string allocator (the generated pointer to it),
   // so that it outlives the tuple; otherwise the value, emitting nothing.
   SqlValue makePersistent(CodeGen& codegen, values::RawValue stringAllocator, bool temporary) const;
   // True with the 16 bytes when the value is a known non-NULL constant of a 16-byte kind (a
   // run-time string or a 128-bit value).
   bool getConstant(data128_t& constant) const;

   // No value for a void type.
   values::RawValue data;
   // A 1-bit value, true for NULL; no value when the value is never NULL.
   values::RawValue nullIndicator;
   Type type;
};

}
