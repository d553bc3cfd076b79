// The logic of the SQL array types, one object for every array tag: the casts from the string types, the
// comparison of two arrays of one element type, subscripts and slices, the dimension functions,
// array_append, array_prepend, array_cat and array_to_string. The cast of arrays into text is the string
// types' (arrayTextCast).
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

namespace norda {
struct Collator;
}

namespace norda::codegen {

class Array final : public TypeLogic {
   public:
   // Builds the object and installs it as the logic of every array tag; the unit's static initialiser calls
   // it before main.
   static void initialize();
   // The cast of an array into a string type: its brace form, cut to the target's declared length.
   static const CastLogic& textCast();
   // arraysort's call (the array, the flags) with string elements ordered by the collator; null orders the bytes.
   static Value emitSortedArray(CodeGen& codegen, std::span<const Value> arguments, const Collator* collator);

   private:
   Array(std::span<const CastEntry> casts, std::span<const ComparisonEntry> comparisons, std::span<const NaryEntry> naryFunctions);
};

}
