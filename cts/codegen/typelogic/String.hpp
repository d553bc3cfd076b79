// The logic of the SQL character types text/character varying(n), character(n), clob and character(1):
// the casts between them (cuts to the declared length, character(n) without its trailing blanks,
// character(1) to and from its code point) and from numbers, booleans, dates and times, their
// comparisons in binary order, character(1) also against the other character types, and their
// string functions (StringFunctions.hpp).
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

namespace norda::codegen {

class String final : public TypeLogic {
   public:
   // Builds the objects and installs them as the logic of the four character types; the static
   // initialiser of the string unit calls it before main.
   static void initialize();
   // The byte-wise comparison of two run-time strings without a collation, which byte strings share.
   static const ComparisonLogic& byteWiseComparison();
   // The string value as it compares with a value of type other: without its trailing blanks when other is
   // character(n) or character(1) and the value is not, since those hold none and blanks at the end never decide
   // between the two; otherwise unchanged.
   static Value againstCharacter(CodeGen& codegen, const Value& value, const Type& other);

   private:
   String(std::span<const CastEntry> casts, std::span<const ComparisonEntry> comparisons, std::span<const UnaryEntry> unaryFunctions,
          std::span<const BinaryEntry> binaryFunctions, std::span<const NaryEntry> naryFunctions);
};

}
