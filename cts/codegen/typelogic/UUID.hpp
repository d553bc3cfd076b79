// The logic of the type uuid: its cast from the string types, its cast into them and its comparison.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

namespace norda::codegen {

class UUID final : public TypeLogic {
   public:
   // Builds the object and installs it as the logic of uuid; the unit's static initialiser calls it before main.
   static void initialize();
   // The cast of a uuid into the string types: its lower-case 36-character form.
   static const CastLogic& textCast();

   private:
   using TypeLogic::TypeLogic;
};

}
