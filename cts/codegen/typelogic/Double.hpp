// The logic of the SQL type double precision: its comparisons, in which NaN equals NaN and is greater than every
// other value, the casts from the integer types, and its arithmetic, whose results out of range raise
// 22003 and whose division by zero raises 22012.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

namespace norda::codegen {

class Double final : public TypeLogic {
   public:
   // Builds the objects and installs them as the logic of the double precision type; the static initialiser
   // of the double unit calls it before main.
   static void initialize();

   private:
   explicit Double(std::span<const BinaryEntry> binaryFunctions);
};

}
