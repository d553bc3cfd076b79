// Numbers of the built-in functions that the type logic and the kernel catalog implement, as the algebra's function table numbers them.
#pragma once

#include <cstdint>

namespace norda::functionnumbers {

enum : uint32_t {
   Abs = 0,
   Ceil = 8,
   ExtractYear = 35,
   FalseOrNull = 37,
   Floor = 38,
   IsNotNull = 42,
   IsNull = 43,
   Neg = 50,
   Not = 51,
   Sign = 59,
   ToLower = 76,
   ToUpper = 77,
   TrueOrNull = 78,
   Add = 79,
   Div = 88,
   IDiv = 90,
   Int4Larger = 91,
   Int4Smaller = 92,
   Int8Larger = 93,
   Int8Smaller = 94,
   Mod = 97,
   Mul = 98,
   Power = 100,
   Round = 105,
   Sub = 109,
   Trunc = 123,
   And = 124,
   Between = 137,
   BetweenSymmetric = 138,
   Concat = 139,
   Contains = 142,
   EndsWith = 147,
   Or = 168,
   StartsWith = 182
};

}
