// The logic of the SQL integer types smallint, integer and bigint: their comparisons with values of any of
// the three, in signed order, the casts between them and from booleans, and their arithmetic.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

namespace norda::codegen {

class Integer final : public TypeLogic {
   public:
   // Builds the objects and installs them as the logic of the three integer types; the static initialiser
   // of the integer unit calls it before main.
   static void initialize();

   private:
   Integer(std::span<const CastEntry> casts, std::span<const ComparisonEntry> comparisons, std::span<const BinaryEntry> binaryFunctions);
};

}
