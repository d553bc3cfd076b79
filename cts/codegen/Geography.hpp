// The logic of the type geography: its cast from well-known text, its cast into the string types, its
// comparison and its functions (winding order, buffers, distance, concatenation, points and lines), each a
// call of the geography run time.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

namespace norda::codegen {

class Geography final : public TypeLogic {
   public:
   // Builds the object and installs it as the logic of geography; the unit's static initialiser calls it
   // before main.
   static void initialize();
   // The cast of a geography into the string types: its well-known text.
   static const CastLogic& textCast();

   private:
   using TypeLogic::TypeLogic;
};

}
