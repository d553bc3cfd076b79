// What an SQL comparison of two values, either of them NULL, answers: the reference the type-logic tests
// check generated comparisons against.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

#include <optional>

namespace norda::codegen::test {

// IS and IS NOT treat NULL as a value of its own; every other mode is NULL when an operand is.
template <class T>
std::optional<bool> sqlCompare(TypeLogic::ComparisonMode mode, std::optional<T> a, std::optional<T> b) {
   using Mode = TypeLogic::ComparisonMode;
   if (mode == Mode::Is) return a == b;
   if (mode == Mode::IsNot) return a != b;
   if (!a || !b) return std::nullopt;
   switch (mode) {
      case Mode::Equal: return *a == *b;
      case Mode::NotEqual: return *a != *b;
      case Mode::Less: return *a < *b;
      case Mode::LessOrEqual: return *a <= *b;
      case Mode::Greater: return *a > *b;
      default: return *a >= *b;
   }
}

}
