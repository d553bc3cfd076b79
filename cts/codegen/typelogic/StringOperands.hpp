// What the string functions of generated code share: operands as run-time strings (character(1) values as the
// string of their character, character(n) values padded where a pattern sees the padding) and the n-ary function whose body runs only where no argument is NULL.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"
#include "cts/codegen/builder/CodeGen.hpp"

#include <span>
#include <string_view>

namespace norda::codegen::stringoperands {

using Value = TypeLogic::Value;

values::RawValue raw(CodeGen& codegen, ir::IRValue value);
// The run-time functions' final flag: true where the result may be placed in temporary memory (which marks
// temporary memory as used), false for the query's lifetime.
values::RawValue lifetime(CodeGen& codegen);
// A string operand as a run-time string: a character(1) value becomes the string of its character.
values::RawValue textOf(CodeGen& codegen, ir::IRValue value, bool char1);
values::RawValue textOf(CodeGen& codegen, const Value& value);
// A string matched against a pattern as the type stores it: character(n) and character(1) values with the
// blanks that pad them to their declared length, which their values here lack.
values::RawValue matchedText(CodeGen& codegen, const Value& value);
// A cast into a string type of text the cast made: the text, cut to the target's declared length as a cast
// between the string types cuts.
Value cutToTarget(CodeGen& codegen, const TypeLogic::CastRequest& request, const Value& text, ir::IRValue& failure);
// The concatenation of the values (character(1) values as their character) in a new string of the query.
ir::IRValue concatenate(CodeGen& codegen, std::span<const Value> values);

// N-ary functions: NULL when an argument is; the body runs only where none is. A function that answers NULL
// for some values says so with the null marker string.
using NaryBody = ir::IRValue (*)(CodeGen&, std::span<const Value>);

struct NaryString final : TypeLogic::NaryFunctionLogic {
   constexpr NaryString(NaryBody body, TypeTag result, bool nullMarker = false) : body(body), result(result), nullMarker(nullMarker) {}
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override;

   NaryBody body;
   TypeTag result;
   bool nullMarker;
};

}
