// The logic of the type json: its cast from the string types (the text, checked to be JSON), the comparison of
// two documents by their texts, and member and element access with and without conversion to text.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

namespace norda::codegen {

class JSON final : public TypeLogic {
   public:
   // Builds the object and installs it as the logic of json; the unit's static initialiser calls it before main.
   static void initialize();
   // The cast of a document into the string types: its text.
   static const CastLogic& textCast();

   private:
   using TypeLogic::TypeLogic;
};

}
