// The logic of the catalog's vector types int2vector and oidvector: their cast from the string types.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

namespace norda::codegen {

class Vector final : public TypeLogic {
   public:
   // Builds the objects and installs them as the logic of both vector tags; the unit's static initialiser calls it.
   static void initialize();

   private:
   using TypeLogic::TypeLogic;
};

}
