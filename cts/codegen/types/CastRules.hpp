// What the type logic knows of casts between types: whether one exists, loses nothing, or can never fail.
#pragma once

#include "rts/types/Type.hpp"

namespace norda::codegen {

class CastRules {
   public:
   // A cast from one type to the other can be made (the same type always can).
   static bool findCast(Type from, Type to);
   // Every value of from converts to a value of to that converts back to the same value.
   static bool isLossless(Type from, Type to);
   // No value of from makes the cast raise: lossless conversions, and any value into unbounded text.
   static bool castCannotFail(Type from, Type to);
};

}
