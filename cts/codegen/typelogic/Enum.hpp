// The logic of enum types: the cast from the string types, the cast into them, casts between enumerations and
// the comparison of two values of one enumeration.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

namespace norda::codegen {

class Enum final : public TypeLogic {
   public:
   // Builds the object and installs it as the logic of the enum tag; the unit's static initialiser calls it.
   static void initialize();
   // The cast of an enum value into the string types: its label.
   static const CastLogic& textCast();

   private:
   using TypeLogic::TypeLogic;
};

}
