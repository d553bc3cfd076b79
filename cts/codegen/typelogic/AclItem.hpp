// The logic of the type aclitem: its cast from the string types and its comparison.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

namespace norda::codegen {

class AclItem final : public TypeLogic {
   public:
   // Builds the object and installs it as the logic of aclitem; the unit's static initialiser calls it before main.
   static void initialize();

   private:
   using TypeLogic::TypeLogic;
};

}
