// The compile-time values of the n-ary built-in string functions (position, substring, replace,
// lpad, rpad, split_part, overlay, LIKE and its case-insensitive form), computed by the string run-time that
// generated code calls, so that a folded call and a run one agree.
#pragma once

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/SqlValue.hpp"

#include <memory>
#include <span>
#include <string>

namespace norda {
struct Collator;
}

namespace norda::algebra {

// The bytes of a string that LIKE and the substring tests match: character(n) and character(1) values with the
// blanks that pad them to their declared length, which their values lack; other strings as they are.
std::string matchedText(const SqlValue& value);
// Whether foldStringFunction computes calls of the function with these arguments.
bool isFoldedStringFunction(uint32_t functionId, std::span<const std::unique_ptr<Expression>> arguments);
// The call's value of the result type: NULL when an argument is.
SqlValue foldStringFunction(uint32_t functionId, std::span<const SqlValue> arguments, Type resultType, const Collator* collation);

}
