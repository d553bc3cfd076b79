// The casts and comparisons of the character types and the lists under which the type logic finds them.
#include "cts/codegen/typelogic/String.hpp"

#include "cts/codegen/typelogic/Array.hpp"
#include "cts/codegen/typelogic/Bytea.hpp"
#include "cts/codegen/typelogic/Geography.hpp"
#include "cts/codegen/typelogic/JSON.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/comparison/OrderedComparison.hpp"
#include "cts/codegen/typelogic/SessionFunctions.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/typelogic/StringFunctions.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "cts/codegen/typelogic/Enum.hpp"
#include "cts/codegen/typelogic/Struct.hpp"
#include "cts/codegen/typelogic/UUID.hpp"
#include "cts/codegen/comparison/ValueComparison.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"

#include <iterator>
#include <vector>

namespace norda::codegen {

namespace {

using ComparisonMode = TypeLogic::ComparisonMode;
using Value = TypeLogic::Value;
using ir::IRValue;

SqlValue stringValue(CodeGen& codegen, IRValue value) {
   SqlValue result;
   result.type = Type(TypeTag::Varchar, false);
   result.data = {&codegen, value};
   return result;
}

// Two run-time strings, byte-wise.
struct CompareBytes final : TypeLogic::SimpleComparison {
   IRValue emitValueComparison(CodeGen& codegen, ComparisonMode mode, IRValue left, IRValue right) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      SqlValue a = stringValue(codegen, left), b = stringValue(codegen, right);
      if (mode == ComparisonMode::Equal || mode == ComparisonMode::Is) return emitValuesEqual(codegen, a, b, nullptr);
      if (mode == ComparisonMode::NotEqual || mode == ComparisonMode::IsNot) return builder.bitNot(emitValuesEqual(codegen, a, b, nullptr));
      return orderHolds(builder, mode, emitValuesCompare(codegen, a, b, nullptr));
   }
};

const CompareBytes compareBytes;

// Two values of the string types, byte-wise: character(n) values hold no trailing blanks, so that their bytes
// compare as the padded values do, and the other side of a character(n) value is compared without its own.
struct CompareStrings final : TypeLogic::ComparisonLogic {
   Value emitComparison(CodeGen& codegen, ComparisonMode mode, const Value& left, const Value& right) const override {
      return compareBytes.emitComparison(codegen, mode, String::againstCharacter(codegen, left, right.type),
                                         String::againstCharacter(codegen, right, left.type));
   }
};

// Two character(1) values by code point, which orders as their UTF-8 bytes; 0 is a blank.
struct CompareChar1 final : TypeLogic::SimpleComparison {
   IRValue emitValueComparison(CodeGen& codegen, ComparisonMode mode, IRValue left, IRValue right) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      auto blankFor0 = [&](IRValue c) { return builder.select(builder.isZero(c), builder.constInt32(' '), c); };
      IRValue a = blankFor0(left), b = blankFor0(right);
      IRValue order = builder.sub(builder.zext(builder.ugt(a, b), ir::Type::Int32), builder.zext(builder.ult(a, b), ir::Type::Int32));
      return orderHolds(builder, mode, order);
   }
};

// A string against a character(1) value (on either side), as the texts without trailing blanks.
template <bool charOnLeft>
struct CompareWithChar1 final : TypeLogic::SimpleComparison {
   IRValue emitValueComparison(CodeGen& codegen, ComparisonMode mode, IRValue left, IRValue right) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      values::RawValue text{&codegen, charOnLeft ? right : left}, character{&codegen, charOnLeft ? left : right};
      IRValue order = proxy::StringRuntime::CcmpStringChar1WithCollation::call(text, character, values::Ptr<values::UInt8>::null(codegen)).value;
      if (charOnLeft) order = builder.sub(builder.constInt32(0), order);
      return orderHolds(builder, mode, order);
   }
};

// Into a string type of a declared length: the first n characters (n 0: all), for character(n)
// without trailing blanks. A view of the source's bytes: nothing is allocated. A character value holds no
// trailing blanks, and a value of a declared length m no more than m characters, so a cast that asks for no
// more than the source's type gives is the value itself (character(15) compared as character, for one).
struct CastToLength final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue&) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      bool blanks = request.target.getTag() == TypeTag::Char;
      uint32_t limit = request.target.getFirstModifier();
      const Type& source = request.source.type;
      const bool bounded = source.getTag() == TypeTag::Char || source.getTag() == TypeTag::Varchar;
      const bool fits = limit == 0 || (bounded && source.getFirstModifier() != 0 && source.getFirstModifier() <= limit);
      if (fits && (!blanks || source.getTag() == TypeTag::Char)) return {request.source.value, request.source.null, request.target};
      IRValue cut = proxy::StringRuntime::ClimitString::call(values::RawValue{&codegen, request.source.value},
                                                             values::RawValue{&codegen, builder.constInt32(static_cast<int32_t>(limit))},
                                                             values::RawValue{&codegen, builder.constInt1(blanks)})
                       .value;
      return {cut, request.source.null, request.target};
   }
};

// A string into character(1): the code point of its first character, 0 for a blank or nothing.
// A NULL source holds the empty string, which reads as 0.
struct CastToChar1 final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue&) const override {
      IRValue code = proxy::StringRuntime::CinputChar1::call(values::Ptr<values::UInt8>::null(codegen), codegen.getTypeConstant(request.target),
                                                              values::RawValue{&codegen, request.source.value})
                        .value;
      return {code, request.source.null, request.target};
   }
};

// A character(1) value as a string of a character type: its UTF-8 bytes, inline.
struct CastFromChar1 final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue&) const override {
      IRValue text = proxy::StringRuntime::CcastCharString::call(values::RawValue{&codegen, request.source.value}).value;
      return {text, request.source.null, request.target};
   }
};

const CompareStrings compareStrings;
const CompareChar1 compareChar1;
const CompareWithChar1<false> compareStringWithChar1;
const CompareWithChar1<true> compareChar1WithString;
const CastToLength castToLength;
const CastToChar1 castToChar1;
const CastFromChar1 castFromChar1;

// Numbers, booleans, dates, times and object identifiers become their text; the text cast reaches the cut to the declared length
// through this list.
const TypeLogic::CastEntry stringCasts[] = {{TypeTag::Char, &castToLength},
                                            {TypeTag::Varchar, &castToLength},
                                            {TypeTag::Clob, &castToLength},
                                            {TypeTag::Char1, &castFromChar1},
                                            {TypeTag::Bytea, &Bytea::textCast()},
                                            {TypeTag::JSON, &JSON::textCast()},
                                            {TypeTag::UUID, &UUID::textCast()},
                                            {TypeTag::Geography, &Geography::textCast()},
                                            {TypeTag::Enum, &Enum::textCast()},
                                            {TypeTag::Struct, &Struct::textCast()},
                                            {TypeTag::SmallInt, &stringfunctions::castToText()},
                                            {TypeTag::Integer, &stringfunctions::castToText()},
                                            {TypeTag::BigInt, &stringfunctions::castToText()},
                                            {TypeTag::Numeric, &stringfunctions::castToText()},
                                            {TypeTag::Double, &stringfunctions::castToText()},
                                            {TypeTag::Bool, &stringfunctions::castToText()},
                                            {TypeTag::Date, &stringfunctions::castToText()},
                                            {TypeTag::Time, &stringfunctions::castToText()},
                                            {TypeTag::Timestamp, &stringfunctions::castToText()},
                                            {TypeTag::TimestampTZ, &stringfunctions::castToText()},
                                            {TypeTag::Interval, &stringfunctions::castToText()},
                                            {TypeTag::Oid, &stringfunctions::castToText()},
                                            {TypeTag::RegProc, &stringfunctions::castToText()},
                                            {TypeTag::RegProcedure, &stringfunctions::castToText()},
                                            {TypeTag::RegClass, &stringfunctions::castToText()},
                                            {TypeTag::RegType, &stringfunctions::castToText()},
                                            {TypeTag::RegOper, &stringfunctions::castToText()},
                                            {TypeTag::RegOperator, &stringfunctions::castToText()},
                                            {TypeTag::RegConfig, &stringfunctions::castToText()},
                                            {TypeTag::RegDictionary, &stringfunctions::castToText()}};
const TypeLogic::CastEntry char1Casts[] = {
   {TypeTag::Char, &castToChar1}, {TypeTag::Varchar, &castToChar1}, {TypeTag::Clob, &castToChar1}, {TypeTag::Char1, &TypeLogic::identityCast}};
const TypeLogic::ComparisonEntry stringComparisons[] = {
   {TypeTag::Char, &compareStrings}, {TypeTag::Varchar, &compareStrings}, {TypeTag::Clob, &compareStrings}, {TypeTag::Char1, &compareStringWithChar1}};
const TypeLogic::ComparisonEntry char1Comparisons[] = {
   {TypeTag::Char1, &compareChar1}, {TypeTag::Char, &compareChar1WithString}, {TypeTag::Varchar, &compareChar1WithString},
   {TypeTag::Clob, &compareChar1WithString}};

const struct StringInitialization {
   StringInitialization() { String::initialize(); }
} stringInitialization;

}

String::String(std::span<const CastEntry> casts, std::span<const ComparisonEntry> comparisons, std::span<const UnaryEntry> unaryFunctions,
               std::span<const BinaryEntry> binaryFunctions, std::span<const NaryEntry> naryFunctions)
   : TypeLogic(casts, {}, comparisons, unaryFunctions, binaryFunctions, naryFunctions) {}

const TypeLogic::ComparisonLogic& String::byteWiseComparison() { return compareBytes; }

TypeLogic::Value String::againstCharacter(CodeGen& codegen, const Value& value, const Type& other) {
   TypeTag tag = value.type.getTag();
   bool character = other.getTag() == TypeTag::Char || other.getTag() == TypeTag::Char1;
   if (!character || (tag != TypeTag::Varchar && tag != TypeTag::Clob)) return value;
   // A NULL string holds the empty string, whose view is itself.
   IRValue trimmed = proxy::StringRuntime::CtrimString::call(values::RawValue{&codegen, value.value}).value;
   return {trimmed, value.null, value.type};
}

void String::initialize() {
   namespace f = stringfunctions;
   // Every array type becomes its brace form.
   static std::vector<CastEntry> casts(std::begin(stringCasts), std::end(stringCasts));
   for (unsigned tag = 1; tag < 70; tag += 2) casts.push_back({static_cast<TypeTag>(tag), &Array::textCast()});
   static String character(casts, stringComparisons, f::unaryFunctions(), f::binaryFunctions(), f::naryFunctions());
   static String varying(casts, stringComparisons, f::unaryFunctions(), f::binaryFunctions(), f::naryFunctions());
   static String clob(casts, stringComparisons, f::unaryFunctions(), f::binaryFunctions(), f::naryFunctions());
   // set_config takes its name as a string; the n-ary registry finds it under any tag.
   static std::vector<NaryEntry> char1Nary = [] {
      std::vector<NaryEntry> entries(sessionfunctions::naryFunctions().begin(), sessionfunctions::naryFunctions().end());
      entries.push_back({functionnumbers::ArrayAccess, &f::stringAccess()});
      return entries;
   }();
   static String char1(char1Casts, char1Comparisons, f::char1UnaryFunctions(), f::char1BinaryFunctions(), char1Nary);
   install(TypeTag::Char, character);
   install(TypeTag::Varchar, varying);
   install(TypeTag::Clob, clob);
   install(TypeTag::Char1, char1);
}

}
