// The string functions of SQL in generated code, as the lists the character types' logic registers them in:
// case mapping, lengths, slicing, trimming, padding, replacing, splitting, concatenation, LIKE and the
// substring tests, and the casts of numbers, booleans, dates and times into the string types.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

#include <span>

namespace norda {
struct Collator;
}

namespace norda::codegen::stringfunctions {

// The unary functions of character(n), character varying and clob values, and of character(1) values.
std::span<const TypeLogic::UnaryEntry> unaryFunctions();
std::span<const TypeLogic::UnaryEntry> char1UnaryFunctions();
// The binary functions whose left operand is a string, or a character(1) value.
std::span<const TypeLogic::BinaryEntry> binaryFunctions();
std::span<const TypeLogic::BinaryEntry> char1BinaryFunctions();
// The n-ary functions over strings; an argument of a string parameter may be a character(1) value.
std::span<const TypeLogic::NaryEntry> naryFunctions();
// s[i] of a string, also of a character(1) value, which registers it beside the session functions.
const TypeLogic::NaryFunctionLogic& stringAccess();
// The functions of an integer that give a string: chr (and its korvane variant), space and to_hex (the integer
// types list them).
const TypeLogic::UnaryFunctionLogic& chr();
const TypeLogic::UnaryFunctionLogic& kvChr();
const TypeLogic::UnaryFunctionLogic& space();
const TypeLogic::UnaryFunctionLogic& toHex();
// The cast of a number, boolean, date or time into a string type: its text, cut to the declared length.
const TypeLogic::CastLogic& castToText();
// Whether the n-ary string function has a form under a collator that compares by collation elements (LIKE,
// the containment tests, position, replace and split_part), and that form's call.
bool comparesByCollation(uint32_t function);
TypeLogic::Value emitCollatedString(CodeGen& codegen, uint32_t function, std::span<const TypeLogic::Value> arguments, const Collator* collator);

}
