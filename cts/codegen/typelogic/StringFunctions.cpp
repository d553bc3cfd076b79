// The string functions and the casts into strings as calls of the string run-time. Every call runs only where
// its operands are not NULL: the data of a NULL is arbitrary, and the run-time functions read the bytes a
// string points at and may raise. Strings a call builds are allocated for the query, since nothing resets the
// temporary memory between the rows of a pipeline.
#include "cts/codegen/typelogic/StringFunctions.hpp"

#include "cts/codegen/typelogic/Bytea.hpp"
#include "cts/codegen/builder/ByteaRuntimeProxy.hpp"
#include "cts/codegen/typelogic/DateTimeTextFunctions.hpp"
#include "cts/codegen/typelogic/KorvaneDateFunctions.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/typelogic/SessionFunctions.hpp"
#include "cts/codegen/typelogic/RegexFunctions.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/typelogic/StringOperands.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "cts/codegen/typelogic/SyntaxTreeDumpFunction.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"

#include <algorithm>
#include <bit>

namespace norda::codegen::stringfunctions {

namespace {

using namespace functionnumbers;
using ir::IRValue;
using Value = TypeLogic::Value;
using P = proxy::StringRuntime;
using namespace stringoperands;

// A null collator makes the run-time functions that take one work byte-wise. The collated forms of
// replace and the two split functions below pass a real collator in the same place of the same
// calls.
values::RawValue noCollation(CodeGen& codegen) { return values::Ptr<values::UInt8>::null(codegen); }

// What a function's result is.
enum class Gives : uint8_t { Text, Integer };

// Only the tag and the nullability are set. A declared length of the operand is not carried over,
// so upper of a character(5) value is a varchar without a length.
Type resultOf(Gives gives, bool nullable) { return Type(gives == Gives::Text ? TypeTag::Varchar : TypeTag::Integer, nullable); }

// Unary functions: the body maps the (converted) string, of the operand's type, to the result.
using UnaryBody = IRValue (*)(CodeGen&, values::RawValue, Type);

// The common frame of the unary functions: it guards the call, converts the operand to a string
// and leaves the function itself to the body. The operand's null indicator is handed on unchanged,
// so a body cannot turn a present value into NULL; a function that does so needs its own class, as
// KorvaneAscii has.
struct UnaryString final : TypeLogic::UnaryFunctionLogic {
   constexpr UnaryString(UnaryBody body, Gives gives) : body(body), gives(gives) {}
   Value emitUnary(CodeGen& codegen, const Value& operand) const override {
      Type type = resultOf(gives, operand.type.isNullable());
      // The body runs once, while code is generated, and emits its call into the guarded part. The
      // conversion by textOf belongs in there too, so that nothing reads the data of a NULL. The
      // operand's original type goes along because the converted string no longer tells a
      // character(n) value from any other.
      IRValue value = emitWhereNotNull(codegen, operand.null, type, [&] { return body(codegen, textOf(codegen, operand), operand.type); });
      return {value, operand.null, type};
   }

   UnaryBody body;
   Gives gives;
};

// This body and the five after it build a new string, so they pass the query's string allocator
// and the lifetime of the result. They ignore the type, as the string alone decides the result.
IRValue upper(CodeGen& c, values::RawValue v, Type) { return P::CtoUpper::call(c.emitStringAllocator(), v, lifetime(c)).value; }
IRValue lower(CodeGen& c, values::RawValue v, Type) { return P::CtoLower::call(c.emitStringAllocator(), v, lifetime(c)).value; }
IRValue initCap(CodeGen& c, values::RawValue v, Type) { return P::CinitCap::call(c.emitStringAllocator(), v, lifetime(c)).value; }
IRValue reverse(CodeGen& c, values::RawValue v, Type) { return P::Creverse::call(c.emitStringAllocator(), v, lifetime(c)).value; }
IRValue quoteLiteral(CodeGen& c, values::RawValue v, Type) { return P::CquoteLiteral::call(c.emitStringAllocator(), v, lifetime(c)).value; }
IRValue quoteIdent(CodeGen& c, values::RawValue v, Type) { return P::CquoteIdent::call(c.emitStringAllocator(), v, lifetime(c)).value; }
// This one comes from the byte string run-time and takes the allocator but no lifetime. It gets
// the string without padding, so for a character(5) value 'ab' it works on two bytes.
IRValue md5(CodeGen& c, values::RawValue v, Type) { return proxy::ByteaRuntime::Cmd5::call(c.emitStringAllocator(), v).value; }
// Counts characters, not bytes, and without the padding: a character(5) value 'ab' has length 2,
// while storedBytes gives 5 for it.
IRValue length(CodeGen&, values::RawValue v, Type) { return P::CcharacterLength::call(v).value; }
IRValue ascii(CodeGen&, values::RawValue v, Type) { return P::Cascii::call(v).value; }

// The bytes of the value as the type stores it: character(n) and character(1) values are padded with blanks
// to their declared length, which their values here lack.
IRValue storedBytes(CodeGen& c, values::RawValue v, Type type) {
   ir::IRCodegen& builder = c.getIRBuilder();
   IRValue bytes = values::RuntimeStringValue(&c, v.value).getLength().value;
   // Zero stands for no padding: varchar, clob and a character type without a declared length. A
   // character(1) value always counts as one declared character, so a blank one, whose string is
   // empty, still takes one byte.
   uint32_t declared = type.getTag() == TypeTag::Char1 ? 1 : type.getTag() == TypeTag::Char ? type.getFirstModifier() : 0;
   if (declared == 0) return bytes;
   IRValue n = builder.constInt32(static_cast<int32_t>(declared));
   // The declared length counts characters, so the missing blanks must be found from the character
   // count; each then adds one byte. For 'é' in character(4) that is 2 bytes and 1 character, so 2
   // + (4 - 1) = 5. Subtracting the bytes instead would give 4.
   IRValue characters = P::CcharacterLength::call(v).value;
   // The padding never goes below zero, so a value with as many characters as declared, or more,
   // keeps its plain byte count.
   IRValue padding = builder.select(builder.sgt(n, characters), builder.sub(n, characters), builder.constInt32(0));
   return builder.add(bytes, padding);
}
IRValue octetLength(CodeGen& c, values::RawValue v, Type type) { return storedBytes(c, v, type); }
// Bits count the bytes without the padding, as of the value cast to text.
IRValue bitLength(CodeGen& c, values::RawValue v, Type) { return Bytea::bitsOf(c, v.value); }

// The korvane ascii: NULL for the empty string, whose first character there is none of.
struct KorvaneAscii final : TypeLogic::UnaryFunctionLogic {
   // This is not a UnaryString because its null indicator differs from the operand's: a present
   // but empty string gives NULL. The result type is therefore nullable even for an operand that
   // is not.
   Value emitUnary(CodeGen& codegen, const Value& operand) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      Type type(TypeTag::Integer, true);
      // The length of a NULL's arbitrary data only joins its null indicator. A blank character(1) value, held as
      // 0, reads as the empty string.
      IRValue empty = operand.type.getTag() == TypeTag::Char1 ? builder.isZero(operand.value) : builder.isZero(values::RuntimeStringValue(&codegen, operand.value).getLength().value);
      // The joined indicator also guards the call, so the run-time function sees only strings with
      // a first character. 'A' gives 65; for '' the indicator is set and the call is skipped.
      IRValue null = values::UInt1(&codegen, operand.null).orOfPresent(values::UInt1(&codegen, empty)).value;
      IRValue value = emitWhereNotNull(codegen, null, type, [&] { return P::Cascii::call(textOf(codegen, operand)).value; });
      return {value, null, type};
   }
};

// character(1) maps to character(1) under the simple case mappings of its code point.
struct Char1Case final : TypeLogic::SimpleUnaryFunction {
   explicit constexpr Char1Case(bool toUpper) : toUpper(toUpper) {}
   // The operand is the code point itself and not a string, so neither textOf nor an allocator is
   // needed. One code point maps to one code point: a mapping that needs two, as 'ß' to 'SS',
   // would not fit into a character(1) value.
   IRValue emitValue(CodeGen& codegen, IRValue operand) const override {
      return (toUpper ? P::CtoUpperChar::call(raw(codegen, operand)) : P::CtoLowerChar::call(raw(codegen, operand))).value;
   }
   // The result keeps the operand's type with its nullability, where the UnaryString functions
   // turn a character(1) operand into a varchar.
   Type getResultType(Type operand) const override { return operand; }

   bool toUpper;
};

// One object serves each function, and the lists below hold its address. Apart from the case
// mappings, the same objects serve character(1) too, because textOf picks the conversion from the
// type in the operand.
const UnaryString upperFunction{upper, Gives::Text}, lowerFunction{lower, Gives::Text};
const UnaryString initCapFunction{initCap, Gives::Text}, reverseFunction{reverse, Gives::Text};
const UnaryString quoteLiteralFunction{quoteLiteral, Gives::Text}, quoteIdentFunction{quoteIdent, Gives::Text};
const UnaryString md5Function{md5, Gives::Text};
const UnaryString lengthFunction{length, Gives::Integer}, octetLengthFunction{octetLength, Gives::Integer};
const UnaryString bitLengthFunction{bitLength, Gives::Integer}, asciiFunction{ascii, Gives::Integer};
const Char1Case upperChar1{true}, lowerChar1{false};
const KorvaneAscii kvAsciiFunction;

// This list and the one for character(1) differ only in the entries of ToUpper and ToLower. A new
// unary function has to be entered in both, or it is not found for one of the operand types.
const TypeLogic::UnaryEntry stringUnaryList[] = {
   {ToUpper, &upperFunction},       {ToLower, &lowerFunction},     {Initcap, &initCapFunction},
   {Reverse, &reverseFunction},     {QuoteLiteral, &quoteLiteralFunction}, {QuoteIdent, &quoteIdentFunction},
   {Length, &lengthFunction},       {OctetLength, &octetLengthFunction}, {BitLength, &bitLengthFunction},
   {Ascii, &asciiFunction},         {KvAscii, &kvAsciiFunction},   {Md5, &md5Function},
   {CurrentSetting, &sessionfunctions::currentSetting()}, {KvDate, &korvaneDate()}, {KvDateTime, &korvaneDateTime()},
   {IsDate, &korvaneIsDate()}, {KvDumpSQLAst, &korvaneDumpSQLAst()}};

// The same functions of character(1), which maps its case by its code point.
const TypeLogic::UnaryEntry char1UnaryList[] = {
   {ToUpper, &upperChar1},          {ToLower, &lowerChar1},        {Initcap, &initCapFunction},
   {Reverse, &reverseFunction},     {QuoteLiteral, &quoteLiteralFunction}, {QuoteIdent, &quoteIdentFunction},
   {Length, &lengthFunction},       {OctetLength, &octetLengthFunction}, {BitLength, &bitLengthFunction},
   {Ascii, &asciiFunction},         {KvAscii, &kvAsciiFunction},   {Md5, &md5Function},
   {CurrentSetting, &sessionfunctions::currentSetting()}, {KvDate, &korvaneDate()}, {KvDateTime, &korvaneDateTime()},
   {IsDate, &korvaneIsDate()}, {KvDumpSQLAst, &korvaneDumpSQLAst()}};

// Binary functions of a string and an integer count, or of two strings; either string may be character(1).
using BinaryBody = IRValue (*)(CodeGen&, values::RawValue, values::RawValue);

// Emits a binary function whose result is a varchar. emitValue gets bare values without their
// types, so whether an operand is a code point or a string has to be fixed when the object is
// built; that is why the lists need separate objects for character(1).
struct BinaryString final : TypeLogic::SimpleBinaryFunction {
   constexpr BinaryString(BinaryBody body, bool leftChar1, bool rightChar1) : body(body), leftChar1(leftChar1), rightChar1(rightChar1) {}
   IRValue emitValue(CodeGen& codegen, IRValue left, IRValue right) const override {
      // An integer count takes this path as well, with rightChar1 false. The conversion must
      // therefore leave a value as it is when its flag is false.
      return body(codegen, textOf(codegen, left, leftChar1), textOf(codegen, right, rightChar1));
   }
   // NULL comes only from the operands: the result is nullable when either of them is. A function
   // that adds a NULL of its own, as the korvane left does, needs a class like KvPart.
   Type getResultType(Type left, Type right) const override { return Type(TypeTag::Varchar, left.isNullable() || right.isNullable()); }

   BinaryBody body;
   bool leftChar1;
   bool rightChar1;
};

// The left, right and trim bodies hand over no allocator, since their result is never longer than
// the string they are given. Repeat can make a longer one and so takes the allocator and the
// lifetime.
IRValue leftPart(CodeGen&, values::RawValue v, values::RawValue n) { return P::Cleft::call(v, n).value; }
IRValue rightPart(CodeGen&, values::RawValue v, values::RawValue n) { return P::Cright::call(v, n).value; }
IRValue repeat(CodeGen& c, values::RawValue v, values::RawValue n) { return P::Crepeat::call(c.emitStringAllocator(), v, n, lifetime(c)).value; }
IRValue trimBoth(CodeGen&, values::RawValue v, values::RawValue s) { return P::CtrimBoth::call(v, s).value; }
IRValue trimLeading(CodeGen&, values::RawValue v, values::RawValue s) { return P::CtrimLeading::call(v, s).value; }
IRValue trimTrailing(CodeGen&, values::RawValue v, values::RawValue s) { return P::CtrimTrailing::call(v, s).value; }

// The korvane left and right: NULL for a negative count instead of dropping characters.
struct KvPart final : TypeLogic::BinaryFunctionLogic {
   constexpr KvPart(BinaryBody body, bool leftChar1) : body(body), leftChar1(leftChar1) {}
   // Shares leftPart and rightPart with the plain functions; only the null indicator differs. It
   // is computed before the call, so the bodies never see a negative count from here.
   Value emitBinary(CodeGen& codegen, const Value& left, const Value& right) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      Type type(TypeTag::Varchar, true);
      // The result is NULL when the string is, when the count is, or when the count is below zero:
      // -1 gives NULL, while 0 still makes the call. The test may read the arbitrary data of a
      // NULL count, which is harmless because that row is NULL already.
      IRValue null = values::UInt1(&codegen, values::UInt1(&codegen, left.null).orOfPresent(values::UInt1(&codegen, right.null)).value).orOfPresent(values::UInt1(&codegen, builder.slt(right.value, builder.constInt32(0)))).value;
      // The count is known to be an integer and is passed raw; only the string needs converting
      // from a possible code point.
      IRValue value = emitWhereNotNull(codegen, null, type, [&] { return body(codegen, textOf(codegen, left.value, leftChar1), raw(codegen, right.value)); });
      return {value, null, type};
   }

   BinaryBody body;
   bool leftChar1;
};

// Instantiated twice, for a string and for a character(1) value as the left operand. The entries
// are found by the function and the tag of the right operand. Each trim lists four tags but needs
// only two objects, since character(n), varchar and clob share one representation. The regex and
// timestamp entries are the same objects in both instantiations, so they have to work out the left
// operand's representation themselves.
template <bool leftChar1>
struct BinaryFunctions {
   static inline const BinaryString leftFunction{leftPart, leftChar1, false}, rightFunction{rightPart, leftChar1, false};
   static inline const BinaryString repeatFunction{repeat, leftChar1, false};
   static inline const KvPart kvLeftFunction{leftPart, leftChar1}, kvRightFunction{rightPart, leftChar1};
   static inline const BinaryString trimBothFunction{trimBoth, leftChar1, false}, trimBothChar1{trimBoth, leftChar1, true};
   static inline const BinaryString trimLeadingFunction{trimLeading, leftChar1, false}, trimLeadingChar1{trimLeading, leftChar1, true};
   static inline const BinaryString trimTrailingFunction{trimTrailing, leftChar1, false}, trimTrailingChar1{trimTrailing, leftChar1, true};

   // The trims take every string type as the set of characters.
   static inline const TypeLogic::BinaryEntry list[] = {
      {Left, TypeTag::Integer, &leftFunction},          {KvLeft, TypeTag::Integer, &kvLeftFunction},
      {Right, TypeTag::Integer, &rightFunction},        {KvRight, TypeTag::Integer, &kvRightFunction},
      {Repeat, TypeTag::Integer, &repeatFunction},
      {TrimBoth, TypeTag::Char, &trimBothFunction},     {TrimBoth, TypeTag::Varchar, &trimBothFunction},
      {TrimBoth, TypeTag::Clob, &trimBothFunction},     {TrimBoth, TypeTag::Char1, &trimBothChar1},
      {TrimLeading, TypeTag::Char, &trimLeadingFunction}, {TrimLeading, TypeTag::Varchar, &trimLeadingFunction},
      {TrimLeading, TypeTag::Clob, &trimLeadingFunction}, {TrimLeading, TypeTag::Char1, &trimLeadingChar1},
      {TrimTrailing, TypeTag::Char, &trimTrailingFunction}, {TrimTrailing, TypeTag::Varchar, &trimTrailingFunction},
      {TrimTrailing, TypeTag::Clob, &trimTrailingFunction}, {TrimTrailing, TypeTag::Char1, &trimTrailingChar1},
      {RegexFind, TypeTag::Char, &regexfunctions::find(false)}, {RegexFind, TypeTag::Varchar, &regexfunctions::find(false)},
      {RegexFind, TypeTag::Clob, &regexfunctions::find(false)}, {RegexFind, TypeTag::Char1, &regexfunctions::find(false)},
      {RegexFindInsensitive, TypeTag::Char, &regexfunctions::find(true)}, {RegexFindInsensitive, TypeTag::Varchar, &regexfunctions::find(true)},
      {RegexFindInsensitive, TypeTag::Clob, &regexfunctions::find(true)}, {RegexFindInsensitive, TypeTag::Char1, &regexfunctions::find(true)},
      {KvRegexpMatch, TypeTag::Char, &regexfunctions::kvRegexpMatch()}, {KvRegexpMatch, TypeTag::Varchar, &regexfunctions::kvRegexpMatch()},
      {KvRegexpMatch, TypeTag::Clob, &regexfunctions::kvRegexpMatch()}, {KvRegexpMatch, TypeTag::Char1, &regexfunctions::kvRegexpMatch()},
      {ToTimestamp, TypeTag::Char, &textToTimestamp()}, {ToTimestamp, TypeTag::Varchar, &textToTimestamp()},
      {ToTimestamp, TypeTag::Clob, &textToTimestamp()}};
};

// Shorthands for the n-ary bodies: the argument at position i as a string, or as an untouched
// integer. The position is not checked, so a body relies on the call carrying every argument it
// names.
values::RawValue text(CodeGen& c, std::span<const Value> a, size_t i) { return textOf(c, a[i]); }
values::RawValue integer(CodeGen& c, std::span<const Value> a, size_t i) { return raw(c, a[i].value); }

IRValue concat(CodeGen& c, std::span<const Value> a) { return concatenate(c, a); }
// concat and concat_ws: the values that are not NULL, in order, gathered into a stack array. A NULL value is
// stored too (as the empty string) but not counted, so that the next value overwrites it. character(n) values
// keep the blanks that pad them, as their text form shows them.
struct GatheredValues {
   // The address of the stack array. Only the first count slots hold values to join; a slot behind
   // them may hold the empty string left by a trailing NULL.
   IRValue array;
   // Known only at run time when some value may be NULL, and never more than the number of values
   // gathered.
   IRValue count;
};

GatheredValues gatherNonNull(CodeGen& c, std::span<const Value> values) {
   ir::IRCodegen& builder = c.getIRBuilder();
   // One slot for each value is enough, as the index never runs ahead of the values already seen.
   // The minimum of one avoids an array without elements, for instance when concat_ws has nothing
   // but its separator.
   ir::Type parts = ir::Type(ir::Type::Data128).arrayOf(static_cast<uint32_t>(std::max<size_t>(values.size(), 1)));
   const values::RTPtr array = c.createAlloca(parts, "concatStrs", 16);
   IRValue count = builder.constInt32(0);
   for (const Value& value : values) {
      IRValue text = emitWhereNotNull(c, value.null, Type(TypeTag::Varchar, true), [&] { return matchedText(c, value).value; });
      // The slot index is the running count and not the position of the argument. For ('a', NULL,
      // 'b'), 'a' goes to slot 0 and the count becomes 1; the NULL puts an empty string into slot
      // 1 and the count stays 1; 'b' overwrites slot 1 and the count becomes 2.
      builder.store(ir::Type(ir::Type::Data128), array.arrayElementPtr({&c, count}).value, text, {});
      IRValue next = builder.add(count, builder.constInt32(1));
      // A value without a null indicator cannot be NULL, so its step needs no select. Otherwise
      // the select keeps the old count for a NULL. Moving this before the store would shift all
      // the values by one slot.
      count = value.null == IRValue::None ? next : builder.select(value.null, count, next);
   }
   return {array.value, count};
}

struct ConcatNonNull final : TypeLogic::NaryFunctionLogic {
   // The result is never NULL, whatever the arguments are. When all of them are NULL the call
   // still runs, with a count of 0. No guard is needed around it, because gatherNonNull guards
   // each value on its own.
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override {
      GatheredValues values = gatherNonNull(codegen, arguments);
      IRValue text = P::Cconcat::call(codegen.emitStringAllocator(), raw(codegen, values.count), raw(codegen, values.array), lifetime(codegen)).value;
      return {text, IRValue::None, Type(TypeTag::Varchar, false)};
   }
};

// The separator is the last argument; NULL when it is.
struct ConcatWithSeparator final : TypeLogic::NaryFunctionLogic {
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override {
      // There must be at least one argument, as the last is taken without a check. The other
      // arguments have no say in the nullability of the result.
      const Value& separator = arguments.back();
      Type type(TypeTag::Varchar, separator.null != IRValue::None);
      IRValue text = emitWhereNotNull(codegen, separator.null, type, [&] {
         // Gathering happens inside the guard, so the values are converted and stored only where
         // the separator is present. The separator is left out of the span; otherwise it would be
         // joined as a value too.
         GatheredValues values = gatherNonNull(codegen, arguments.first(arguments.size() - 1));
         return P::CconcatWS::call(codegen.emitStringAllocator(), textOf(codegen, separator), raw(codegen, values.count), raw(codegen, values.array),
                                   lifetime(codegen))
            .value;
      });
      return {text, separator.null, type};
   }
};

// The text to be matched goes through matchedText, which keeps the blanks that pad a character(n)
// value, whereas the pattern and the escape go without padding. A character(5) value 'ab' is thus
// matched with its three blanks.
IRValue like(CodeGen& c, std::span<const Value> a) { return P::ClikeWithEscape::call(matchedText(c, a[0]), text(c, a, 1), text(c, a, 2)).value; }
}

namespace {

// The form without a collation. emitCollatedString also falls back to it when there is no
// case-insensitive form of the collator.
IRValue likeInsensitive(CodeGen& c, std::span<const Value> a) { return P::ClikeInsensitive::call(matchedText(c, a[0]), text(c, a, 1), text(c, a, 2)).value; }
IRValue contains(CodeGen& c, std::span<const Value> a) { return P::CcontainsSubstring::call(matchedText(c, a[0]), text(c, a, 1)).value; }
IRValue startsWith(CodeGen& c, std::span<const Value> a) { return P::CbeginsWith::call(matchedText(c, a[0]), text(c, a, 1)).value; }
IRValue endsWith(CodeGen& c, std::span<const Value> a) { return P::CendsWith::call(matchedText(c, a[0]), text(c, a, 1)).value; }
// Unlike the matching functions above, this one takes both strings without the padding of
// character(n). The third and fourth arguments are integers.
IRValue position(CodeGen& c, std::span<const Value> a) { return P::Cposition::call(text(c, a, 0), text(c, a, 1), integer(c, a, 2), integer(c, a, 3)).value; }
IRValue substring(CodeGen& c, std::span<const Value> a) {
   // SUBSTRING by a SIMILAR pattern and its escape has strings where the positions are.
   if (a[1].type.getTag() != TypeTag::Integer) return regexfunctions::substringSimilar(c, textOf(c, a[0]), text(c, a, 1), text(c, a, 2));
   // The choice between the two forms is made while code is generated, from the type of the second
   // argument, so the generated code holds only one of the calls. The registry finds n-ary
   // functions by number alone, which is why the types must be told apart here.
   return P::CsubstringUtf8::call(text(c, a, 0), integer(c, a, 1), integer(c, a, 2)).value;
}
// The korvane mid: substring by positions, NULL for a negative length.
struct MidFunction final : TypeLogic::NaryFunctionLogic {
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      Type type(TypeTag::Varchar, true);
      // A length below zero makes the result NULL before the call, while 0 is passed on. The
      // length of a NULL may be arbitrary data; the loop below joins its indicator, so the outcome
      // of this test does not matter there.
      IRValue null = builder.slt(arguments[2].value, builder.constInt32(0));
      for (const Value& argument : arguments) null = values::UInt1(&codegen, null).orOfPresent(values::UInt1(&codegen, argument.null)).value;
      IRValue value = emitWhereNotNull(codegen, null, type, [&] {
         // Calls the run-time function directly instead of the substring body above, as mid has
         // only the form with positions.
         return P::CsubstringUtf8::call(text(codegen, arguments, 0), integer(codegen, arguments, 1), integer(codegen, arguments, 2)).value;
      });
      return {value, null, type};
   }
};

// s[i]: the character at the 0-based position i as a character(1) value; NULL where there is none (a negative
// position, or one at or past the end). A character(n) value reads as padded to its n with blanks. Only the string
// and the first subscript count.
struct StringAccess final : TypeLogic::NaryFunctionLogic {
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      const Type type(TypeTag::Char1, true);
      // Later subscripts are deliberately not joined: a NULL among them does not make the result
      // NULL.
      IRValue null = values::UInt1(&codegen, arguments[0].null).orOfPresent(values::UInt1(&codegen, arguments[1].null)).value;
      // The run-time function learns the padded length as a plain number, and 0 stands for a
      // string that is not padded. The value itself holds no trailing blanks, so without this
      // number a position in the padding would look like one past the end.
      const uint32_t padded = arguments[0].type.getTag() == TypeTag::Char ? arguments[0].type.getFirstModifier() : 0;
      IRValue value = emitWhereNotNull(codegen, null, type, [&] {
         return P::CaccessStringUtf8::call(text(codegen, arguments, 0), integer(codegen, arguments, 1),
                                           raw(codegen, builder.constInt32(static_cast<int32_t>(padded))))
            .value;
      });
      // The code point 0 is the answer for no character. In a character(5) value 'ab', position 1
      // gives 'b', position 3 falls into the padding and gives a blank, and position 5 gives 0 and
      // so NULL. The test has to follow the call, as only the call knows where the string ends.
      IRValue missing = builder.eq(value, builder.constInt32(0), "noCharacter");
      return {value, values::UInt1(&codegen, null).orOfPresent(values::UInt1(&codegen, missing)).value, type};
   }
};

IRValue overlay(CodeGen& c, std::span<const Value> a) {
   return P::Coverlay::call(c.emitStringAllocator(), text(c, a, 0), text(c, a, 1), integer(c, a, 2), integer(c, a, 3), lifetime(c)).value;
}
IRValue replace(CodeGen& c, std::span<const Value> a) {
   // The last argument selects byte-wise search; collatedReplace makes the same call with a
   // collator there.
   return P::Creplace::call(c.emitStringAllocator(), text(c, a, 0), text(c, a, 1), text(c, a, 2), lifetime(c), noCollation(c)).value;
}
IRValue lPad(CodeGen& c, std::span<const Value> a) { return P::ClPad::call(c.emitStringAllocator(), text(c, a, 0), integer(c, a, 1), text(c, a, 2), lifetime(c)).value; }
IRValue rPad(CodeGen& c, std::span<const Value> a) { return P::CrPad::call(c.emitStringAllocator(), text(c, a, 0), integer(c, a, 1), text(c, a, 2), lifetime(c)).value; }
// The split functions take no allocator, as the result is a part of the first string. The korvane
// form has a run-time function of its own, and its object below is built to allow a NULL result
// from arguments that are present.
IRValue splitPart(CodeGen& c, std::span<const Value> a) { return P::CsplitPart::call(text(c, a, 0), text(c, a, 1), integer(c, a, 2), noCollation(c)).value; }
IRValue kvSplitPart(CodeGen& c, std::span<const Value> a) { return P::CkvSplitPart::call(text(c, a, 0), text(c, a, 1), integer(c, a, 2), noCollation(c)).value; }

// The full case mappings, under the byte-wise collation.
IRValue initCapFull(CodeGen& c, std::span<const Value> a) {
   return P::CinitCapFull::call(c.emitStringAllocator(), text(c, a, 0), lifetime(c), noCollation(c)).value;
}
IRValue upperFull(CodeGen& c, std::span<const Value> a) {
   return P::CtoUpperFull::call(c.emitStringAllocator(), text(c, a, 0), lifetime(c), noCollation(c)).value;
}
IRValue lowerFull(CodeGen& c, std::span<const Value> a) {
   return P::CtoLowerFull::call(c.emitStringAllocator(), text(c, a, 0), lifetime(c), noCollation(c)).value;
}

// Each object joins a body with the tag of its result.
const NaryString initCapFullFunction{initCapFull, TypeTag::Varchar}, upperFullFunction{upperFull, TypeTag::Varchar};
const NaryString lowerFullFunction{lowerFull, TypeTag::Varchar};
const ConcatNonNull concatNonNullFunction;
const MidFunction midFunction;
const StringAccess stringAccessFunction;
const ConcatWithSeparator concatWithSeparatorFunction;
const NaryString concatFunction{concat, TypeTag::Varchar}, likeFunction{like, TypeTag::Bool}, likeInsensitiveFunction{likeInsensitive, TypeTag::Bool};
const NaryString containsFunction{contains, TypeTag::Bool}, startsWithFunction{startsWith, TypeTag::Bool}, endsWithFunction{endsWith, TypeTag::Bool};
// The extra flag of substring here, and of the korvane split below, marks a function whose result
// can be NULL although no argument is.
const NaryString positionFunction{position, TypeTag::Integer}, substringFunction{substring, TypeTag::Varchar, true};
const NaryString overlayFunction{overlay, TypeTag::Varchar}, replaceFunction{replace, TypeTag::Varchar};
const NaryString lPadFunction{lPad, TypeTag::Varchar}, rPadFunction{rPad, TypeTag::Varchar};
const NaryString splitPartFunction{splitPart, TypeTag::Varchar}, kvSplitPartFunction{kvSplitPart, TypeTag::Varchar, true};

// The n-ary functions of character(n), varchar and clob, found by number without regard to the
// argument types. Character(1) does not get this list: its logic registers only the string access
// and the session functions.
const TypeLogic::NaryEntry naryList[] = {
   {Concat, &concatFunction},       {ConcatVar, &concatNonNullFunction}, {ConcatWS, &concatWithSeparatorFunction},
   {Like, &likeFunction},           {LikeInsensitive, &likeInsensitiveFunction},
   {Contains, &containsFunction},   {StartsWith, &startsWithFunction}, {EndsWith, &endsWithFunction},
   {InitCapFull, &initCapFullFunction}, {ToUpperFull, &upperFullFunction}, {ToLowerFull, &lowerFullFunction},
   {Position, &positionFunction},   {Substring, &substringFunction}, {Mid, &midFunction},
   {ArrayAccess, &stringAccessFunction},
   {Overlay, &overlayFunction},
   {Replace, &replaceFunction},     {Lpad, &lPadFunction},           {Rpad, &rPadFunction},
   {SplitPart, &splitPartFunction}, {KvSplitPart, &kvSplitPartFunction},
   {SimilarTo, &regexfunctions::similarTo()}, {RegexpLike, &regexfunctions::regexpLike()},
   {SubstringRegexp, &regexfunctions::substringRegexp()}, {RegexpReplace, &regexfunctions::regexpReplace()},
   {RegexpCount, &regexfunctions::regexpCount()}, {RegexpInstr, &regexfunctions::regexpInstr()},
   {RegexpSubstr, &regexfunctions::regexpSubstr()}, {RegexpMatch, &regexfunctions::regexpMatch()},
   {RegexpSplitToArray, &regexfunctions::regexpSplitToArray()}, {KvRegexpExtractNth, &regexfunctions::kvRegexpExtractNth()},
   {KvRegexpReplace, &regexfunctions::kvRegexpReplace()}, {ToDate, &textToDate()},
   {DateParse, &korvaneDateParse()}, {DateDiff, &korvaneDateDiff()}};

// The functions that take a collator comparing by collation elements: each body receives it as its last
// argument.
using CollatedBody = IRValue (*)(CodeGen&, std::span<const Value>, values::RawValue);

// The collated bodies treat their arguments as the plain ones do, with matchedText for the same
// first arguments. The two sets have to be kept in step, or the padding of character(n) would
// count under one collation and not under another.
IRValue collatedLike(CodeGen& c, std::span<const Value> a, values::RawValue k) {
   return P::ClikeWithCollation::call(matchedText(c, a[0]), text(c, a, 1), text(c, a, 2), k).value;
}
IRValue collatedContains(CodeGen& c, std::span<const Value> a, values::RawValue k) {
   return P::CcontainsSubstringWithCollation::call(matchedText(c, a[0]), text(c, a, 1), k).value;
}
IRValue collatedStartsWith(CodeGen& c, std::span<const Value> a, values::RawValue k) {
   return P::CbeginsWithWithCollation::call(matchedText(c, a[0]), text(c, a, 1), k).value;
}
IRValue collatedEndsWith(CodeGen& c, std::span<const Value> a, values::RawValue k) {
   return P::CendsWithWithCollation::call(matchedText(c, a[0]), text(c, a, 1), k).value;
}
IRValue collatedPosition(CodeGen& c, std::span<const Value> a, values::RawValue k) {
   return P::CpositionWithCollation::call(text(c, a, 0), text(c, a, 1), integer(c, a, 2), integer(c, a, 3), k).value;
}
IRValue collatedReplace(CodeGen& c, std::span<const Value> a, values::RawValue k) {
   // The same run-time function as in the plain replace, told apart only by the collator. The
   // split functions below work likewise, whereas the matching functions and position have
   // separate collated entry points.
   return P::Creplace::call(c.emitStringAllocator(), text(c, a, 0), text(c, a, 1), text(c, a, 2), lifetime(c), k).value;
}
IRValue collatedSplitPart(CodeGen& c, std::span<const Value> a, values::RawValue k) {
   return P::CsplitPart::call(text(c, a, 0), text(c, a, 1), integer(c, a, 2), k).value;
}
IRValue collatedKvSplitPart(CodeGen& c, std::span<const Value> a, values::RawValue k) {
   return P::CkvSplitPart::call(text(c, a, 0), text(c, a, 1), integer(c, a, 2), k).value;
}

// What emitCollatedString needs to know to emit a function: its body, the tag of its result, and
// whether the result itself can signal NULL.
struct CollatedEntry {
   uint32_t function;
   CollatedBody body;
   TypeTag result;
   // The result may be the null marker, which reads as NULL.
   bool nullMarker;
};

// LikeInsensitive is absent because emitCollatedString turns it into Like under another collator.
// A function added here is at once accepted by comparesByCollation.
constexpr CollatedEntry collatedList[] = {
   {Like, collatedLike, TypeTag::Bool, false},           {Contains, collatedContains, TypeTag::Bool, false},
   {StartsWith, collatedStartsWith, TypeTag::Bool, false}, {EndsWith, collatedEndsWith, TypeTag::Bool, false},
   {Position, collatedPosition, TypeTag::Integer, false}, {Replace, collatedReplace, TypeTag::Varchar, false},
   {SplitPart, collatedSplitPart, TypeTag::Varchar, false}, {KvSplitPart, collatedKvSplitPart, TypeTag::Varchar, true}};

// The search runs only while code is generated, over a handful of entries. A null pointer means
// that the function has no collated form, which comparesByCollation uses as its answer.
const CollatedEntry* collatedEntry(uint32_t function) {
   for (const CollatedEntry& entry : collatedList)
      if (entry.function == function) return &entry;
   return nullptr;
}

// Strings made of an integer; space answers NULL for a negative count with the null marker.
using IntegerBody = IRValue (*)(CodeGen&, const Value&);

// The frame of the functions from an integer to a string, shaped like UnaryString except that the
// body takes the whole operand, since hexOf needs its type.
struct IntegerToText final : TypeLogic::UnaryFunctionLogic {
   constexpr IntegerToText(IntegerBody body, bool nullMarker) : body(body), nullMarker(nullMarker) {}
   Value emitUnary(CodeGen& codegen, const Value& operand) const override {
      // With the null marker the type must be nullable even for an operand that is not, because
      // the call itself may answer NULL.
      Type type(TypeTag::Varchar, operand.type.isNullable() || nullMarker);
      IRValue value = emitWhereNotNull(codegen, operand.null, type, [&] { return body(codegen, operand); });
      // The marker is looked up in the header of the returned string and joined with the operand's
      // indicator. Without this step, space of a negative count would pass the marker on as if it
      // were an ordinary string. Functions without the marker keep the operand's indicator as it
      // is.
      IRValue null = nullMarker ? values::UInt1(&codegen, operand.null).orOfPresent(values::UInt1(&codegen, values::RuntimeStringValue(&codegen, value).hasMarkerHeader().value)).value : operand.null;
      return {value, null, type};
   }

   IntegerBody body;
   bool nullMarker;
};

// A single code point takes at most four bytes in UTF-8, so no allocator is passed. The call may
// raise for a code point it refuses; KorvaneChr reuses this body behind its own test.
IRValue chrOf(CodeGen& c, const Value& v) { return P::Cchr::call(raw(c, v.value)).value; }
IRValue spaceOf(CodeGen& c, const Value& v) { return P::Cspace::call(c.emitStringAllocator(), raw(c, v.value), lifetime(c)).value; }
// A 32-bit argument is read as its unsigned bits.
IRValue hexOf(CodeGen& c, const Value& v) {
   // Zero extension keeps the 32 bits of a negative integer and adds no more: -1 becomes
   // 4294967295, which is eight hexadecimal digits. Sign extension would give sixteen. A bigint is
   // already as wide as the call expects.
   IRValue word = v.type.getTag() == TypeTag::BigInt ? v.value : c.getIRBuilder().zext(v.value, ir::Type::Int64);
   return P::Chex::call(c.emitStringAllocator(), raw(c, word), lifetime(c)).value;
}

const IntegerToText chrFunction{chrOf, false}, spaceFunction{spaceOf, true}, toHexFunction{hexOf, false};

// The korvane chr: NULL where chr refuses the code point (0, a surrogate, beyond U+10FFFF), tested before the
// call so that chr never raises.
struct KorvaneChr final : TypeLogic::UnaryFunctionLogic {
   Value emitUnary(CodeGen& codegen, const Value& operand) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      Type type(TypeTag::Varchar, true);
      IRValue code = operand.value;
      // Both bounds belong to the surrogates: 0xD800 and 0xDFFF are refused, while 0xD7FF and
      // 0xE000 pass.
      IRValue surrogate = builder.bitAnd(builder.uge(code, builder.constInt32(0xD800)), builder.ule(code, builder.constInt32(0xDFFF)));
      // The comparisons are unsigned, so a negative argument needs no test of its own: -1 reads as
      // 0xFFFFFFFF, which lies above 0x10FFFF.
      IRValue refused = builder.bitOr(builder.bitOr(builder.isZero(code), builder.ugt(code, builder.constInt32(0x10FFFF))), surrogate);
      // The refusal joins the indicator that guards the call, so chrOf runs only for code points
      // it accepts.
      IRValue null = values::UInt1(&codegen, operand.null).orOfPresent(values::UInt1(&codegen, refused)).value;
      IRValue value = emitWhereNotNull(codegen, null, type, [&] { return chrOf(codegen, operand); });
      return {value, null, type};
   }
};

const KorvaneChr kvChrFunction;

// The data word of a value of at most 8 bytes as the text cast reads it: integers sign-extended, code points
// and dates zero-extended, a double by its bits.
IRValue dataWord(CodeGen& codegen, const Value& value) {
   // The run-time function takes one 64-bit word whatever the source type is, so narrower values
   // have to be widened in the way it reads them back.
   ir::IRCodegen& builder = codegen.getIRBuilder();
   switch (value.type.getBasicType()) {
      case BasicType::Bool:
      // True becomes 1, and the upper half of an unsigned value is zero.
      case BasicType::UInt32: return builder.zext(value.value, ir::Type::Int64);
      case BasicType::Int16:
      // The sign has to survive: -1 stays -1 as a 64-bit word, where zero extension would make it
      // 4294967295.
      case BasicType::Int32: return builder.sext(value.value, ir::Type::Int64);
      // The bits are moved and not converted to an integer, so 1.5 keeps its fraction.
      case BasicType::Double: return builder.fpBitcast(value.value, ir::Type::Int64);
      // The remaining types are passed on as they are and must already be a 64-bit word. An
      // interval must not come here, which is why CastToText handles it first.
      default: return value.value;
   }
}

// The text of the value, then cut to the target's declared length as a cast between strings cuts.
struct CastToText final : TypeLogic::CastLogic {
   // One object serves every source type: it looks at the type in the request while code is
   // generated, so each cast ends up with a single run-time call.
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue& failure) const override {
      // The text is first made as a varchar without a length, and the target's type is applied
      // only at the end. The declared length thus cuts the finished text and does not influence
      // how it is written.
      Type text(TypeTag::Varchar, request.source.type.isNullable());
      IRValue value = emitWhereNotNull(codegen, request.source.null, text, [&] {
         // An interval does not fit the single data word of the general call, so it has a run-time
         // function of its own.
         if (request.source.type.getTag() == TypeTag::Interval)
            return proxy::ValueText::CcastIntervalToText::call(codegen.emitStringAllocator(), raw(codegen, request.source.value), lifetime(codegen))
               .value;
         // The type goes by its word.
         auto word = std::bit_cast<int64_t>(request.source.type.withNullable(false));
         // The word of the type tells the run-time how to read the data word, as the same 64 bits
         // mean different things in a bigint and a timestamp. Nullability is removed first, so
         // that a nullable and a non-nullable column pass the same word. The bit_cast compiles
         // only while Type is exactly eight bytes wide and trivially copyable.
         return proxy::ValueText::CcastToText::call(codegen.emitStringAllocator(), raw(codegen, codegen.getIRBuilder().constInt64(word)),
                                                    raw(codegen, dataWord(codegen, request.source)), lifetime(codegen))
            .value;
      });
      // The cut comes after the guarded part and receives the source's null indicator along with
      // the text. The failure indicator is only handed through to it; the calls above do not set
      // it.
      return cutToTarget(codegen, request, {value, request.source.null, text}, failure);
   }
};

const CastToText castToTextLogic;

}

std::span<const TypeLogic::UnaryEntry> unaryFunctions() { return stringUnaryList; }
std::span<const TypeLogic::UnaryEntry> char1UnaryFunctions() { return char1UnaryList; }
// The template argument says whether the left operand is character(1). The wrong list would have
// code points read as strings, or strings as code points.
std::span<const TypeLogic::BinaryEntry> binaryFunctions() { return BinaryFunctions<false>::list; }
std::span<const TypeLogic::BinaryEntry> char1BinaryFunctions() { return BinaryFunctions<true>::list; }
// Answers whether emitCollatedString may be called for the function. LikeInsensitive has to be
// named here separately, since it has no entry in collatedList.
bool comparesByCollation(uint32_t function) { return function == LikeInsensitive || collatedEntry(function) != nullptr; }

// Only for functions that comparesByCollation accepts. The arguments are those of the plain n-ary
// form in the same order; the collator is passed separately and reaches the body as its last
// parameter.
Value emitCollatedString(CodeGen& codegen, uint32_t function, std::span<const Value> arguments, const Collator* collator) {
   // ILIKE under a collation is LIKE under its case-insensitive form.
   if (function == LikeInsensitive) {
      // This must come before the entry is looked up, because the lookup would find nothing for
      // LikeInsensitive. From here on the collator is the case-insensitive one, and the function
      // number is switched to Like to match it.
      collator = StringRuntime::caseInsensitiveCollation(collator);
      // Without a case-insensitive form the plain function does the work, and the rest of this
      // method is skipped.
      if (!collator) return likeInsensitiveFunction.emitNary(codegen, arguments);
      function = Like;
   }
   // The result of the lookup is dereferenced without a test, so a function outside collatedList
   // must not get this far.
   const CollatedEntry& entry = *collatedEntry(function);
   IRValue null = IRValue::None;
   // One NULL argument is enough to make the result NULL. Where no argument has an indicator, the
   // joined one stays None and the call is emitted without a test.
   for (const Value& argument : arguments) null = values::UInt1(&codegen, null).orOfPresent(values::UInt1(&codegen, argument.null)).value;
   Type type(entry.result, null != IRValue::None || entry.nullMarker);
   // The collator's address becomes a constant in the generated code, so the collator has to live
   // at least as long as that code runs.
   IRValue value = emitWhereNotNull(codegen, null, type, [&] { return entry.body(codegen, arguments, values::Ptr<values::UInt8>::constant(codegen, collator)); });
   // The marker can be read only after the call, and only for a function whose result is a string.
   // Of the listed ones this concerns the korvane split; the others keep the indicator joined from
   // the arguments.
   if (entry.nullMarker) null = values::UInt1(&codegen, null).orOfPresent(values::UInt1(&codegen, values::RuntimeStringValue(&codegen, value).hasMarkerHeader().value)).value;
   return {value, null, type};
}

std::span<const TypeLogic::NaryEntry> naryFunctions() { return naryList; }
// Offered on its own because character(1) registers this function without the rest of naryList.
const TypeLogic::NaryFunctionLogic& stringAccess() { return stringAccessFunction; }
// The string types enter this one object for each source type that it converts.
const TypeLogic::CastLogic& castToText() { return castToTextLogic; }
// This function and the next three take an integer, so they are missing from the lists of the
// string types above and are handed out one by one.
const TypeLogic::UnaryFunctionLogic& chr() { return chrFunction; }
const TypeLogic::UnaryFunctionLogic& kvChr() { return kvChrFunction; }
const TypeLogic::UnaryFunctionLogic& space() { return spaceFunction; }
const TypeLogic::UnaryFunctionLogic& toHex() { return toHexFunction; }

}
