// The logic of composite types (records): the cast from the string types, the cast into them and the comparison
// of two records of one type, and IS [NOT] NULL over their fields.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

namespace norda::codegen {

class Struct final : public TypeLogic {
   public:
   // Builds the object and installs it as the logic of the record tag; the unit's static initialiser calls it.
   static void initialize();
   // The cast of a record into the string types: its literal.
   static const CastLogic& textCast();

   private:
   using TypeLogic::TypeLogic;
};

}
