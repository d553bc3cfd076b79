// The logic of the SQL type numeric(p, s), held as the signed 64-bit integer value x 10^s: its casts from the
// integer types, numerics, doubles and text, its comparisons with integers, numerics and doubles, and its
// arithmetic, rounding and sign functions.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

namespace norda::codegen {

class Numeric final : public TypeLogic {
   public:
   // Builds the one object and installs it as the logic of the numeric type; the static initialiser of the
   // numeric unit calls it before main.
   static void initialize();
   // An integer or numeric of any scale on either side, aligned to the larger scale; an operand that leaves 64
   // bits as it is scaled lies beyond every value on the other side. The integer types list it for numeric.
   static const ComparisonLogic& exactComparison();
   // The data of a numeric of the given scale as the nearest double, rounded once: a scaled integer beyond 2^53
   // would be rounded twice by a conversion followed by a division.
   static ir::IRValue toDouble(CodeGen& codegen, ir::IRValue value, unsigned scale);

   private:
   explicit Numeric(std::span<const BinaryEntry> binaryFunctions);
};

}
