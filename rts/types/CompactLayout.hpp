// The layout rule of compact rows, shared by the compile-time row image and the compact tuple
// storage of generated code, which reads rows written at compile time.
#pragma once

#include "rts/types/Type.hpp"

#include <cstdint>

namespace norda {

// The bytes a value of the type takes in a compact row; a variable-size value takes its 32-bit length.
constexpr unsigned getCompactWidth(Type type) {
   return type.getBasicType() == BasicType::Varlen ? 4 : type.getNordaBinarySize();
}

// The order of a compact row's fields of the given widths: non-nullable before nullable, wider before
// narrower, then by index; a total order.
constexpr bool precedesInCompactRow(Type a, unsigned widthA, uint32_t indexA, Type b, unsigned widthB, uint32_t indexB) {
   if (a.isNullable() != b.isNullable()) return !a.isNullable();
   if (widthA != widthB) return widthA > widthB;
   return indexA < indexB;
}

}
