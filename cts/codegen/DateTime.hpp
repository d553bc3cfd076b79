// The logic of the SQL types date, time, timestamp and timestamptz in generated code: comparisons of values of
// one type in their unsigned order, and the cast of a date to the timestamp of its midnight.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

namespace norda::codegen {

class DateTime final : public TypeLogic {
   public:
   // Builds the objects and installs them as the logic of the four types; the static initialiser of the
   // unit calls it before main.
   static void initialize();

   private:
   DateTime(std::span<const CastEntry> casts, std::span<const ComparisonEntry> comparisons);
};

}
