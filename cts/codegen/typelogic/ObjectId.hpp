// The logic of the object-identifier types (oid and the reg* types): unsigned 32-bit values that compare with
// each other and with integers, as the catalog queries of clients compare them.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

namespace norda::codegen {

class ObjectId final : public TypeLogic {
   public:
   // Builds the object and installs it as the logic of every object-identifier type; the static initialiser of
   // the unit calls it before main.
   static void initialize();
   // A smallint or integer on the left and an object identifier on the right, both compared as unsigned 32-bit
   // numbers; the two types list it for the object-identifier tags.
   static const ComparisonLogic& integerWithObjectId();
   // A bigint on the left, as the identifier it names (22003 when it names none), and an object identifier on
   // the right; bigint lists it for the object-identifier tags.
   static const ComparisonLogic& bigIntWithObjectId();
   // Whether the tag is one of the object-identifier types.
   static bool isObjectIdTag(TypeTag tag);

   private:
   ObjectId();
};

}
