// The per-type logic of SQL types: for now the storage class and the input and output functions of
// each type's values, and the adjustment of constants compared with values of a type.
#pragma once

#include "cts/codegen/types/Type.hpp"
#include "infra/util/Data128.hpp"
#include "rts/runtime/ValueInput.hpp"
#include "rts/runtime/ValueOutput.hpp"

namespace norda::codegen {

class TypeLogic {
   public:
   enum class OutputFormat : uint8_t { Text = 0, PGBinary = 1, Binary = 2 };

   // The logic of the type's tag; tags without logic give one whose outputs are all null.
   static const TypeLogic& get(TypeTag tag);

   // Null when the type has no output function for the format.
   OutputFunction getOutput(OutputFormat format) const { return outputs[static_cast<unsigned>(format)]; }
   // Null when the type cannot be read from that binary form.
   InputFunction getInputPGBinaryFunction() const { return inputs[0]; }
   InputFunction getInputBinaryFunction() const { return inputs[1]; }
   // How input functions return a value of the tag: 1 one byte, 2 a 2-byte integer, 3 and 4 a
   // 4-byte integer, 5 and 6 an 8-byte integer, 7 a double, 8 a string, 9 16 bytes; 0 none.
   static uint8_t getStorageClass(TypeTag tag) { return static_cast<uint8_t>(Type(tag, false).getBasicType()); }

   // The side a constant is compared from: 0 "=" and its kin, 1 "<" and "<=", 2 ">" and ">=".
   enum class ComparisonDirection : uint8_t { Equality = 0, Less = 1, Greater = 2 };
   // What comparing a value of the target type with the constant comes down to.
   enum class AdjustOutcome : uint8_t { Unchanged = 0, AlwaysHolds = 1, NeverHolds = 2, Null = 3, Exact = 4, RoundedDown = 5, RoundedUp = 6 };
   // A constant as the compiler holds it: its data bytes, null flag and type.
   struct Constant {
      data128_t data;
      bool null = false;
      Type type;
   };
   // Converts the constant to the target type where the comparison allows: NULL is retyped (Null,
   // NeverHolds asPredicate, Exact for a NULL-safe equality with a nullable target); a constant of
   // the target type apart from nullability is retyped (Exact). Integer targets take integer,
   // numeric and finite double constants: out of range the comparison always or never holds, a
   // fraction is rounded down (Equality, Less) or up (Greater). Anything else is Unchanged.
   static AdjustOutcome adjustConstantForComparison(ComparisonDirection direction, Constant& constant, Type target, bool nullSafe, bool asPredicate);

   OutputFunction outputs[3] = {nullptr, nullptr, nullptr};
   // PostgreSQL binary, then the engine's own binary form.
   InputFunction inputs[2] = {nullptr, nullptr};
};

}
