// The logic of the SQL types date, time, timestamp, timestamptz and interval in generated code: comparisons
// within and across the types of instants, casts between them and from text, and the lists of their
// functions.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

namespace norda::codegen {

class DateTime final : public TypeLogic {
   public:
   // Builds the objects and installs them as the logic of the five types; the static initialiser of the
   // unit calls it before main.
   static void initialize();

   private:
   DateTime(std::span<const CastEntry> casts, std::span<const ComparisonEntry> comparisons, TypeTag tag);
};

}
