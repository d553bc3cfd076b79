// Explicit casts and implicit coercion of analysed expressions: untyped parameters and NULLs are
// typed instead of cast, equal types need no cast, a cast that cannot fail is marked so, and INTERVAL(p)
// rounds the seconds of the constants it casts.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Cast.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/Parameter.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/types/ArrayFunctionRules.hpp"
#include "cts/codegen/types/CastRules.hpp"
#include "cts/codegen/types/ComparedNumericValue.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "cts/semana/IntervalPrecision.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/datetime/IntervalText.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norda {

namespace {

// The name of a type named by a word (or pg_catalog.word) without modifiers; none for other type names.
std::optional<std::string> plainTypeName(const sqlparser::Node* simple) {
   if (!simple || !simple->is(astql::Type::kind) || simple->child(astql::Type::modifier) || simple->variant() != astql::Type::Generic) return std::nullopt;
   std::vector<std::string> parts{ASTHelper::getLiteralText(simple->child(astql::Type::type))};
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, simple->child(astql::Type::attributes)); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* step = ASTHelper::listValue(iterator);
      parts.push_back(ASTHelper::getLiteralText(step && step->is(astql::Indirection::kind) ? step->child(astql::Indirection::value) : step));
   }
   if (parts.size() > 2 || (parts.size() == 2 && parts.front() != "pg_catalog")) return std::nullopt;
   return parts.back();
}

// The element type of a type name: NUMERIC without a precision or scale.
bool isPlainNumericName(const sqlparser::Node* simple) {
   if (simple && simple->is(astql::Type::kind) && !simple->child(astql::Type::modifier) && simple->variant() == astql::Type::Numeric) return true;
   // "numeric" and pg_catalog.numeric name the same type as the keyword, which the type names resolve first.
   std::optional<std::string> name = plainTypeName(simple);
   return name && (*name == "numeric" || *name == "decimal");
}

// The one-byte "char" (the keyword CHAR names character(1)): both are character(1) here, but "char" casts from and to
// an integer by the byte's value.
bool namesByteChar(const sqlparser::Node& typeName) {
   if (!typeName.is(astql::Type::kind) || typeName.variant() != astql::Type::Normal || typeName.child(astql::Type::bounds)) return false;
   std::optional<std::string> name = plainTypeName(typeName.child(astql::Type::type));
   return name && *name == "char";
}

// A "char" of the integer n: the character of that byte, none for 0; beyond a byte 22003, and a byte above 127, which
// would be no character of UTF-8 alone, 0A000.
SqlValue byteChar(int64_t n) {
   if (n < -128 || n > 127) throw RuntimeException(makeSqlstate("22003"), LocalizedString(semanticAnalysisModule, "\"char\" out of range"));
   if (n < 0)
      ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "a \"char\" of a byte above 127 not implemented yet"));
   return SqlValue::fromInteger(n, Type(TypeTag::Char1, false));
}

// The integer of a "char": its byte, signed; the first byte of a character beyond ASCII.
int64_t byteOfChar(uint32_t codePoint) {
   if (codePoint < 0x80) return codePoint;
   const uint32_t first = codePoint < 0x800 ? 0xC0 | codePoint >> 6 : codePoint < 0x10000 ? 0xE0 | codePoint >> 12 : 0xF0 | codePoint >> 18;
   return static_cast<int64_t>(first) - 256;
}

[[noreturn]] void refuseComputedByteChar() {
   ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "a cast between \"char\" and an integer computed by the query not implemented yet"));
}

// NUMERIC[] without a precision or scale: each value decides the scale of its elements.
bool isBareNumericArray(const sqlparser::Node& typeName) {
   if (!typeName.is(astql::Type::kind) || typeName.variant() != astql::Type::Normal || !typeName.child(astql::Type::bounds)) return false;
   return isPlainNumericName(typeName.child(astql::Type::type));
}

}

Type literalCharacterType(const std::string& text, Type type) {
   // A literal read as character without a length is as long as it is written, blanks and all.
   if (type.withNullable(false) != Type(TypeTag::Char, false, 0)) return type;
   const auto characters = static_cast<uint32_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
   // Longer lengths are no bound in a character type.
   if (characters == 1) return Type(TypeTag::Char1, type.isNullable());
   return characters <= 16000 ? Type(TypeTag::Char, type.isNullable(), characters) : type;
}

bool isBareNumeric(const sqlparser::Node& typeName) {
   if (!typeName.is(astql::Type::kind)) return false;
   // A typed literal names the type itself; a cast wraps it in a type that may have array bounds.
   if (typeName.variant() == astql::Type::Numeric) return !typeName.child(astql::Type::modifier);
   if (typeName.variant() != astql::Type::Normal || typeName.child(astql::Type::bounds)) return false;
   return isPlainNumericName(typeName.child(astql::Type::type));
}

namespace {

[[noreturn]] void refuseIntervalPrecision() {
   ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "INTERVAL precision of a value computed by the query not implemented yet"));
}

// A cast to INTERVAL(p) rounds the seconds. Analysis rounds what it knows: an interval constant, or a text
// constant it reads here; a value known only when the query runs is refused rather than passed on unrounded.
// A text that does not read stays a cast, whose evaluation reports it.
void roundIntervalCast(std::unique_ptr<algebra::Expression>& result, uint32_t precision) {
   if (isNullConstant(*result)) return;
   if (result->getKind() == algebra::ExpressionKind::Cast) {
      const auto& cast = static_cast<const algebra::Cast&>(*result);
      if (cast.getOperand().getKind() != algebra::ExpressionKind::Const || cast.getType().getTag() != TypeTag::Interval) refuseIntervalPrecision();
      try {
         result = algebra::Const::create(static_cast<const algebra::Const&>(cast.getOperand()).getValue().castTo(cast.getType(), ErrorHandling::Trap));
      } catch (const RuntimeException&) {
         return;
      }
   }
   if (result->getKind() != algebra::ExpressionKind::Const || result->getType().getTag() != TypeTag::Interval) refuseIntervalPrecision();
   const SqlValue& value = static_cast<const algebra::Const&>(*result).getValue();
   result = algebra::Const::create(SqlValue::fromData(IntervalText::roundToPrecision(value.getData(), precision), false, value.getType()));
}

// The type a plain NUMERIC cast gives a value of the source type: a numeric stays as it is, an integer takes
// its digits.
Type bareNumericFor(Type source, Type plain) {
   switch (source.getTag()) {
      case TypeTag::Numeric: return source.withNullable(false);
      case TypeTag::SmallInt: return Type(TypeTag::Numeric, false, 5, 0);
      case TypeTag::Integer: return Type(TypeTag::Numeric, false, 10, 0);
      default: return plain;
   }
}

}

namespace {

// The numeric type that holds each of the decimal texts exactly; none when one is no decimal text, when there are
// none, or when together they need more than 18 digits.
std::optional<Type> commonDecimalType(const std::vector<std::string_view>& texts) {
   uint32_t integerDigits = 0, scale = 0;
   for (std::string_view text : texts) {
      std::optional<Type> type = typeOfDecimalText(text);
      if (!type) return std::nullopt;
      integerDigits = std::max(integerDigits, type->getFirstModifier() - type->getSecondModifier());
      scale = std::max<uint32_t>(scale, type->getSecondModifier());
   }
   if (texts.empty() || integerDigits + scale > 18) return std::nullopt;
   return Type(TypeTag::Numeric, false, std::max<uint32_t>(integerDigits + scale, 1), static_cast<uint16_t>(scale));
}

// The numeric type that holds every element of an ARRAY constructor of string literals and NULLs exactly
// (ARRAY['1.5', NULL] is numeric(2,1)[]); none for a constructor of anything else.
std::optional<Type> typeOfDecimalArrayConstructor(const sqlparser::Node& constructor) {
   std::vector<std::string> texts;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, constructor.child(astql::ArrayExpression::args)); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* element = ASTHelper::listValue(iterator);
      if (element && element->is(astql::Literal::kind) && element->variant() == astql::Literal::Null) continue;
      if (!element || !isPlainStringLiteral(*element)) return std::nullopt;
      texts.push_back(ASTHelper::getLiteralText(element->child(astql::Literal::value)));
   }
   return commonDecimalType(std::vector<std::string_view>(texts.begin(), texts.end()));
}

}

std::optional<Type> typeOfDecimalArrayText(std::string_view text) {
   auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
   auto trim = [&](std::string_view view) {
      while (!view.empty() && blank(view.front())) view.remove_prefix(1);
      while (!view.empty() && blank(view.back())) view.remove_suffix(1);
      return view;
   };
   text = trim(text);
   if (text.size() < 2 || text.front() != '{' || text.back() != '}') return std::nullopt;
   text = text.substr(1, text.size() - 2);
   if (trim(text).empty()) return std::nullopt;
   std::vector<std::string_view> elements;
   for (size_t start = 0; start <= text.size();) {
      size_t end = std::min(text.find(',', start), text.size());
      std::string_view element = trim(text.substr(start, end - start));
      start = end + 1;
      if (element.size() == 4 && (element[0] | 0x20) == 'n' && (element[1] | 0x20) == 'u' && (element[2] | 0x20) == 'l' && (element[3] | 0x20) == 'l')
         continue;
      if (element.size() >= 2 && element.front() == '"' && element.back() == '"') element = element.substr(1, element.size() - 2);
      if (element.find_first_of("{}\"\\") != std::string_view::npos) return std::nullopt;
      elements.push_back(element);
   }
   return commonDecimalType(elements);
}

std::optional<Type> typeOfDecimalText(std::string_view text) {
   auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
   auto digit = [](char c) { return c >= '0' && c <= '9'; };
   while (!text.empty() && blank(text.front())) text.remove_prefix(1);
   while (!text.empty() && blank(text.back())) text.remove_suffix(1);
   if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
   // The digits as written, and where the point stands among them.
   std::string digits;
   int64_t point = -1;
   size_t at = 0;
   for (; at < text.size() && (digit(text[at]) || (text[at] == '.' && point < 0)); ++at)
      if (text[at] == '.')
         point = static_cast<int64_t>(digits.size());
      else
         digits += text[at];
   if (digits.empty()) return std::nullopt;
   if (point < 0) point = static_cast<int64_t>(digits.size());
   // An exponent moves the point: '15e-1' is 1.5, numeric(2,1), and '1.50e1' is 15.0, numeric(3,1).
   if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
      std::string_view exponent = text.substr(at + 1);
      bool negative = !exponent.empty() && exponent.front() == '-';
      if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) exponent.remove_prefix(1);
      if (exponent.empty() || exponent.size() > 2) return std::nullopt;
      int64_t magnitude = 0;
      for (char c : exponent) {
         if (!digit(c)) return std::nullopt;
         magnitude = magnitude * 10 + (c - '0');
      }
      point += negative ? -magnitude : magnitude;
      at = text.size();
   }
   if (at != text.size()) return std::nullopt;
   int64_t length = static_cast<int64_t>(digits.size());
   int64_t fractionDigits = std::max<int64_t>(length - point, 0);
   // Integer digits from the first non-zero one, with the zeros an exponent appends.
   int64_t integerDigits = 0;
   for (int64_t i = 0; i < std::min(point, length); ++i)
      if (integerDigits || digits[static_cast<size_t>(i)] != '0') ++integerDigits;
   if (integerDigits && point > length) integerDigits += point - length;
   int64_t precision = std::max<int64_t>(integerDigits + fractionDigits, 1);
   if (precision > 18) return std::nullopt;
   return Type(TypeTag::Numeric, false, static_cast<uint32_t>(precision), static_cast<uint16_t>(fractionDigits));
}

Type comparedLiteralType(const algebra::Expression& literal, Type other) {
   if (other.getTag() != TypeTag::Numeric || !isStringLiteral(literal)) return other;
   return typeOfDecimalText(static_cast<const algebra::Const&>(literal).getValue().getPayload()).value_or(other);
}

namespace {

// Whether the type is an array whose elements are strings.
bool isStringArray(Type type) {
   if (!codegen::arrayrules::isArrayTag(type.getTag())) return false;
   const TypeTag element = codegen::arrayrules::elementOf(type).getTag();
   return element == TypeTag::Char || element == TypeTag::Char1 || element == TypeTag::Varchar || element == TypeTag::Clob;
}

// Whether the elements of an array of the source type become those of the target as their text read by the
// target's input: an array of numbers into one of strings or of numbers that keep every value (integers into
// any number, a numeric into a double or a numeric of as many places), and one of strings into one of numbers.
// Numbers rounded on the way (a double into an integer or a numeric, a numeric into fewer places) are not read so.
// Values whose cast to and from text is their text form (enums, uuids, dates and times, byte strings, records,
// json) go between arrays of them and arrays of strings the same way; truth values too, whose elements the cast
// to strings then spells true and false where the array's text form has t and f.
bool castsElementsByText(Type source, Type target) {
   using codegen::arrayrules::elementOf;
   using codegen::arrayrules::isArrayTag;
   if (!isArrayTag(source.getTag()) || !isArrayTag(target.getTag())) return false;
   const TypeTag from = elementOf(source).getTag(), to = elementOf(target).getTag();
   const bool fromString = isStringArray(source), toString = isStringArray(target);
   auto isInteger = [](TypeTag tag) { return tag == TypeTag::SmallInt || tag == TypeTag::Integer || tag == TypeTag::BigInt; };
   auto isNumber = [&](TypeTag tag) { return isInteger(tag) || tag == TypeTag::Numeric || tag == TypeTag::Double; };
   auto castsAsTextForm = [](TypeTag tag) {
      switch (tag) {
         case TypeTag::Enum:
         case TypeTag::UUID:
         case TypeTag::Date:
         case TypeTag::Time:
         case TypeTag::Timestamp:
         case TypeTag::TimestampTZ:
         case TypeTag::Interval:
         case TypeTag::Bytea:
         case TypeTag::Struct:
         case TypeTag::JSON: return true;
         default: return false;
      }
   };
   if (fromString) return isNumber(to) || castsAsTextForm(to) || to == TypeTag::Bool;
   if (toString && (castsAsTextForm(from) || from == TypeTag::Bool)) return true;
   if (!isNumber(from)) return false;
   if (toString || isInteger(from)) return toString || isNumber(to);
   if (from == TypeTag::Numeric && to == TypeTag::Numeric) return elementOf(target).getSecondModifier() >= elementOf(source).getSecondModifier();
   return from == to || (from == TypeTag::Numeric && to == TypeTag::Double);
}

}

void castStringArrayToText(std::unique_ptr<algebra::Expression>& operand) {
   // Elements of character(n) are read back without their padding first, as such a value loses its blanks when it
   // becomes a string.
   const Type source = operand->getType();
   const Type text(TypeTag::Varchar, source.isNullable());
   auto castTo = [&](Type type) {
      const bool safe = codegen::CastRules::castCannotFail(operand->getType(), type);
      operand = std::make_unique<algebra::Cast>(std::move(operand), type, safe ? algebra::Cast::Mode::KnownSafe : algebra::Cast::Mode::Trap);
   };
   castTo(text);
   const TypeTag element = codegen::arrayrules::elementOf(source).getTag();
   if (element == TypeTag::Char || element == TypeTag::Char1) {
      castTo(codegen::arrayrules::arrayOf(Type(TypeTag::Char, false)).withNullable(source.isNullable()));
      castTo(text);
   }
}

void SemanticAnalysis::Impl::analyzeCast(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, CollateInfo& collation) {
   const sqlparser::Node* typeName = node.child(astql::Cast::type);
   const sqlparser::Node* value = node.child(astql::Cast::value);
   if (!typeName || !value) ASTHelper::throwInvalidAST();
   Type target = analyzeTypeName(*typeName, 0, nullptr);
   bool bareNumeric = isBareNumeric(*typeName);
   const bool bareNumericArray = isBareNumericArray(*typeName);
   if (bareNumeric && isPlainStringLiteral(*value))
      if (std::optional<Type> exact = typeOfDecimalText(ASTHelper::getLiteralText(value->child(astql::Literal::value)))) target = *exact;
   if (bareNumericArray && isPlainStringLiteral(*value))
      if (std::optional<Type> exact = typeOfDecimalArrayText(ASTHelper::getLiteralText(value->child(astql::Literal::value))))
         target = codegen::arrayrules::arrayOf(*exact);
   // Quoted decimal elements decide it as a whole, and are then cast as to a NUMERIC of that precision and scale.
   bool decimalElements = false;
   if (bareNumericArray && value->is(astql::ArrayExpression::kind))
      if (std::optional<Type> exact = typeOfDecimalArrayConstructor(*value)) {
         target = codegen::arrayrules::arrayOf(*exact);
         decimalElements = true;
      }
   if (isPlainStringLiteral(*value)) target = literalCharacterType(ASTHelper::getLiteralText(value->child(astql::Literal::value)), target);
   std::unique_ptr<algebra::Expression> operand;
   // The elements of an ARRAY constructor take the element type of the cast; a bare NUMERIC element, whose scale
   // each value decides, is left to the elements' own types.
   if (value->is(astql::ArrayExpression::kind) && (!bareNumericArray || decimalElements))
      analyzeArrayConstructor(operand, *value, scope, input, target, collation, true);
   else analyzeExpression(operand, *value, scope, input, target, collation);
   // "char" and an integer cast by the byte's value, not by the digit's text: a constant here, where the one-byte type
   // is character(1).
   const bool toByteChar = namesByteChar(*typeName) && isIntegerTag(operand->getType().getTag());
   const bool fromByteChar = isIntegerTag(target.getTag()) && value->is(astql::Cast::kind) && value->child(astql::Cast::type) &&
                             namesByteChar(*value->child(astql::Cast::type)) && operand->getType().getTag() == TypeTag::Char1;
   if (toByteChar || fromByteChar) {
      algebra::foldIfConstant(operand, false);
      if (operand->getKind() != algebra::ExpressionKind::Const) refuseComputedByteChar();
      const SqlValue& constant = static_cast<const algebra::Const&>(*operand).getValue();
      if (constant.isNull()) {
         result = algebra::Const::createNull(target.withNullable(true));
         return;
      }
      const int64_t number = constant.getIntegerValue(constant.getType());
      result = algebra::Const::create(toByteChar ? byteChar(number)
                                                 : SqlValue::fromInteger(byteOfChar(static_cast<uint32_t>(number)), Type(TypeTag::Integer, false))
                                                      .castTo(target.withNullable(false), ErrorHandling::Trap));
      return;
   }
   if (bareNumeric) target = bareNumericFor(operand->getType(), target);
   if (bareNumericArray && codegen::arrayrules::isArrayTag(operand->getType().getTag()) && !isUntyped(*operand))
      target = codegen::arrayrules::arrayOf(
         bareNumericFor(codegen::arrayrules::elementOf(operand->getType()), codegen::arrayrules::elementOf(target)));
   // A double constant becomes the numeric of its 15 significant digits (1.5 stays 1.5, not 2); a double known
   // only when the query runs takes the plain NUMERIC.
   if (bareNumeric && operand->getType().getTag() == TypeTag::Double) algebra::foldIfConstant(operand, false);
   if (bareNumeric && operand->getKind() == algebra::ExpressionKind::Const && operand->getType().getTag() == TypeTag::Double &&
       !isNullConstant(*operand)) {
      char digits[32];
      std::snprintf(digits, sizeof(digits), "%.15g", static_cast<const algebra::Const&>(*operand).getValue().getDoubleValue());
      if (std::optional<Type> exact = typeOfDecimalText(digits)) target = *exact;
   }
   if (collation.derivation != CollateInfo::Derivation::None && !target.isString()) collation = CollateInfo();
   const std::optional<uint32_t> precision = roundingIntervalPrecision(*typeName);
   if (auto* parameter = isUntyped(*operand) ? dynamic_cast<algebra::Parameter::ExplicitParameter*>(operand.get()) : nullptr) {
      if (precision) roundIntervalCast(operand, *precision);
      // The parameter takes an unlimited varchar, which is text; the client binds a varchar.
      if (target.getTag() == TypeTag::Varchar && target != Type(TypeTag::Varchar, target.isNullable()))
         describeParameterAs(parameter->getId(), target);
      assignDeducedType(operand, target);
      result = std::move(operand);
      return;
   }
   // character without a length takes any length, and its values would lose the blanks that pad a character(n) one
   // to its length: the value keeps its type, so it keeps printing and counting them.
   if (target.withNullable(false) == Type(TypeTag::Char, false, 0)) {
      const Type source = operand->getType();
      if (source.getTag() == TypeTag::Char1 || (source.getTag() == TypeTag::Char && source.getFirstModifier() != 0)) target = source;
   }
   if (isNullConstant(*operand)) {
      result = algebra::Const::createNull(target.withNullable(true));
      return;
   }
   Type source = operand->getType();
   Type resultType = target.withNullable(source.isNullable());
   if (source == resultType) {
      result = std::move(operand);
      if (precision) roundIntervalCast(result, *precision);
      return;
   }
   if (isStringArray(source) && isStringArray(resultType)) {
      castStringArrayToText(operand);
      source = operand->getType();
   } else if (castsElementsByText(source, resultType)) {
      const Type text(TypeTag::Varchar, source.isNullable());
      const bool truthValues = codegen::arrayrules::elementOf(source).getTag() == TypeTag::Bool;
      operand = std::make_unique<algebra::Cast>(std::move(operand), text,
         codegen::CastRules::castCannotFail(source, text) ? algebra::Cast::Mode::KnownSafe : algebra::Cast::Mode::Trap);
      // The text of an array of truth values holds no t or f but its elements' (braces, commas, NULL, bounds).
      if (truthValues)
         for (const auto& [letter, word] : {std::pair{"t", "true"}, std::pair{"f", "false"}}) {
            algebra::BuiltinExpression::Arguments arguments;
            arguments.push_back(std::move(operand));
            arguments.push_back(algebra::Const::createString(letter));
            arguments.push_back(algebra::Const::createString(word));
            operand = std::make_unique<algebra::BuiltinExpression>(std::move(arguments), functionnumbers::Replace, nullptr);
         }
      source = operand->getType();
   }
   algebra::Cast::Mode mode = algebra::Cast::Mode::Trap;
   if (codegen::CastRules::castCannotFail(source, resultType)) {
      mode = algebra::Cast::Mode::KnownSafe;
   } else if (node.variant() == astql::Cast::Mask) {
      mode = algebra::Cast::Mode::Mask;
      resultType = resultType.withNullable(true);
   }
   if (!codegen::CastRules::findCast(source, resultType)) {
      // character(1) is cast to and from strings alone: another type goes there or comes from there by the text, as
      // with character(n).
      const Type text(TypeTag::Varchar, source.isNullable());
      const bool oneCharacter = resultType.getTag() == TypeTag::Char1 || source.getTag() == TypeTag::Char1;
      if (!oneCharacter || !codegen::CastRules::findCast(source, text) || !codegen::CastRules::findCast(text, resultType))
         throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "invalid cast"));
      operand = std::make_unique<algebra::Cast>(std::move(operand), text,
         codegen::CastRules::castCannotFail(source, text) ? algebra::Cast::Mode::KnownSafe : algebra::Cast::Mode::Trap);
   }
   // A quoted literal is read as the statement is analysed, also where other text is read as each run's settings say.
   const bool literalReading = isPlainStringLiteral(*value) && algebra::Cast::readsSettings(source, resultType);
   result = std::make_unique<algebra::Cast>(std::move(operand), resultType, mode);
   if (precision) roundIntervalCast(result, *precision);
   if (literalReading) algebra::foldIfConstant(result, false);
}

bool SemanticAnalysis::Impl::coerceExpression(std::unique_ptr<algebra::Expression>& expression, Type target, bool keepNullable) {
   if (keepNullable && expression->getType().isNullable()) target = target.withNullable(true);
   if (isUntyped(*expression)) {
      if (isUntypedTag(target.getTag())) return false;
      assignDeducedType(expression, target);
      return true;
   }
   if (expression->getType() == target) return true;
   if (target.isNullable() && isNullConstant(*expression)) {
      expression = algebra::Const::createNull(target);
      return true;
   }
   Type source = expression->getType().withNullable(target.isNullable());
   if (source != target && !codegen::CastRules::findCast(source, target)) return false;
   expression = std::make_unique<algebra::Cast>(std::move(expression), target, algebra::Cast::Mode::Trap);
   foldConstantCast(expression);
   return true;
}

void SemanticAnalysis::Impl::foldConstantCast(std::unique_ptr<algebra::Expression>& cast) {
   auto& node = static_cast<algebra::Cast&>(*cast);
   if (node.getOperand().getKind() != algebra::ExpressionKind::Const) return;
   // Conversions from and to dates and times read the session's time zone and style: folded here,
   // the plan would keep the setting of its first analysis.
   auto temporal = [](TypeTag tag) {
      return tag == TypeTag::Date || tag == TypeTag::Time || tag == TypeTag::Timestamp || tag == TypeTag::TimestampTZ || tag == TypeTag::Interval;
   };
   if (temporal(node.getOperand().getType().getTag()) || temporal(node.getType().getTag())) return;
   // A text read as an array of limited strings is cut by a cast and refused by the column that stores it: only the
   // code that computes it knows which.
   if (node.getOperand().getType().isString() && codegen::arrayrules::hasLimitedStringElements(node.getType())) return;
   // A conversion that fails stays a cast: its error belongs to the evaluation, which may never
   // reach it.
   try {
      SqlValue value = static_cast<const algebra::Const&>(node.getOperand()).getValue().castTo(node.getType(), ErrorHandling::Trap);
      cast = algebra::Const::create(std::move(value));
   } catch (const RuntimeException&) {
   }
}

}
