// The logic of the SQL boolean type: its casts, its comparison, NOT, and the n-ary AND, OR, BETWEEN and
// BETWEEN SYMMETRIC under the three-valued logic of SQL.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

namespace norda::codegen {

class Bool final : public TypeLogic {
   public:
   // Builds the one object and installs it as the logic of the boolean type; the static initialiser of the
   // boolean unit calls it before main.
   static void initialize();

   private:
   Bool();
};

}
