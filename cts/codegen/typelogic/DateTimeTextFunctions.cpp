// to_char as calls of the formatter of the run time, to_timestamp and to_date as calls of its parser. A date is
// formatted as the instant of its midnight in the session's zone and a time as the interval of its microseconds, as
// PostgreSQL converts them; the calls run only where no operand is NULL.
#include "cts/codegen/typelogic/DateTimeTextFunctions.hpp"

#include "cts/codegen/typelogic/DateTimeFunctions.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/StringAllocatorProxy.hpp"
#include "cts/codegen/typelogic/StringOperands.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/datetime/DateTimeFormatting.hpp"

namespace norda::codegen {

namespace {

using ir::IRValue;
using stringoperands::raw;
using stringoperands::textOf;
using Value = TypeLogic::Value;

// Proxies through which generated code calls the run time's formatter and parser. ToChar uses the
// first two, which build strings and therefore take the string allocator as first argument; the
// parsers return plain values and are called without one.
struct Formatting {
   using T = norda::DateTimeFormatting;
   // Raise for patterns they refuse and allocate: no flags.
   NORDA_RUNTIME_FUNCTION_PROXY(CtimestampToChar, &T::timestampToChar, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CintervalToChar, &T::intervalToChar, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CtextToTimestamp, &T::textToTimestamp, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CtextToDate, &T::textToDate, 0);
};

// One instance per type of the first operand. The tag is a template parameter, so the choice of
// formatter and conversion is made when this file is compiled and the generated code has no branch
// for it.
template <TypeTag tag>
struct ToChar final : TypeLogic::BinaryFunctionLogic {
   Value emitBinary(CodeGen& codegen, const Value& left, const Value& right) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      // NULL if either operand is. The result decides both whether the formatter runs and, further
      // down, the null indicator of the answer.
      IRValue null = values::UInt1(&codegen, left.null).orOfPresent(values::UInt1(&codegen, right.null)).value;
      Type type(TypeTag::Varchar, left.type.isNullable() || right.type.isNullable());
      IRValue value = emitWhereNotNull(codegen, null, type, [&] {
         // The pattern is read inside the guard, so its string is touched only in rows where both
         // operands are present. Both formatters take the constant false as their last argument.
         values::RawValue pattern = textOf(codegen, right), temporary = raw(codegen, builder.constInt1(false));
         if constexpr (tag == TypeTag::Interval || tag == TypeTag::Time) {
            // An interval is a 128-bit value, so a time is widened: its microseconds go in one
            // half and zero in the other. 01:00:00 becomes 3600000000 with a zero second half.
            IRValue interval = tag == TypeTag::Interval ? left.value : builder.constructD128(left.value, builder.constInt64(0));
            return Formatting::CintervalToChar::call(codegen.emitStringAllocator(), raw(codegen, interval), pattern, temporary).value;
         } else {
            // A date takes two steps, day number to local midnight and local midnight to UTC. The
            // second step raises where the result leaves the range, which is one more reason to
            // stay inside the guard. Timestamps of both kinds pass unchanged.
            IRValue instant = tag == TypeTag::Date ? datetime::localToUtc(codegen, datetime::midnightOf(codegen, left.value)) : left.value;
            // False only for a timestamp without time zone. A date counts as zoned because the
            // line above has turned it into a UTC instant.
            IRValue zoned = builder.constInt1(tag != TypeTag::Timestamp);
            return Formatting::CtimestampToChar::call(codegen.emitStringAllocator(), raw(codegen, instant), pattern, raw(codegen, zoned), temporary)
               .value;
         }
      });
      // An empty pattern gives NULL.
      type = type.withNullable(true);
      // The formatter has no separate flag for a NULL answer; it shows in the header of the
      // returned string. That test is combined with the operands' indicator, so a NULL operand
      // gives NULL whatever the string holds.
      return {value, values::UInt1(&codegen, null).orOfPresent(values::UInt1(&codegen, values::RuntimeStringValue(&codegen, value).hasMarkerHeader().value)).value, type};
   }
};

// The entry tables below store the addresses of these objects, so they need static lifetime. They
// have no state and can serve any number of generated expressions.
template <TypeTag tag>
const ToChar<tag> toChar;

// The result is nullable only if an operand is: unlike to_char, the parser's answer is not
// examined for a NULL of its own.
struct TextToTimestamp final : TypeLogic::BinaryFunctionLogic {
   Value emitBinary(CodeGen& codegen, const Value& left, const Value& right) const override {
      IRValue null = values::UInt1(&codegen, left.null).orOfPresent(values::UInt1(&codegen, right.null)).value;
      Type type(TypeTag::TimestampTZ, left.type.isNullable() || right.type.isNullable());
      IRValue value = emitWhereNotNull(codegen, null, type, [&] {
         return Formatting::CtextToTimestamp::call(textOf(codegen, left), textOf(codegen, right)).value;
      });
      return {value, null, type};
   }
};

// Works as TextToTimestamp does but gets its operands as a span. Elements 0 and 1 are read without
// a check of the length, so the caller has to pass at least the text and the pattern.
struct TextToDate final : TypeLogic::NaryFunctionLogic {
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override {
      IRValue null = values::UInt1(&codegen, arguments[0].null).orOfPresent(values::UInt1(&codegen, arguments[1].null)).value;
      Type type(TypeTag::Date, arguments[0].type.isNullable() || arguments[1].type.isNullable());
      IRValue value = emitWhereNotNull(codegen, null, type, [&] {
         return Formatting::CtextToDate::call(textOf(codegen, arguments[0]), textOf(codegen, arguments[1])).value;
      });
      return {value, null, type};
   }
};

const TextToTimestamp textToTimestampFunction;
const TextToDate textToDateFunction;

// The four entries of a tag differ only in the string type of the pattern and share one object,
// because textOf reads the pattern according to its own type.
template <TypeTag tag>
constexpr TypeLogic::BinaryEntry entries[] = {{functionnumbers::ToChar, TypeTag::Char, &toChar<tag>},
                                              {functionnumbers::ToChar, TypeTag::Varchar, &toChar<tag>},
                                              {functionnumbers::ToChar, TypeTag::Clob, &toChar<tag>},
                                              {functionnumbers::ToChar, TypeTag::Char1, &toChar<tag>}};

}

const TypeLogic::BinaryFunctionLogic& textToTimestamp() { return textToTimestampFunction; }
const TypeLogic::NaryFunctionLogic& textToDate() { return textToDateFunction; }

// The spans refer to constant arrays and stay valid for the whole run. A further tag needs a look
// at ToChar first: its else branch would treat the value as an instant and format it as zoned.
std::span<const TypeLogic::BinaryEntry> getToCharFunctions(TypeTag tag) {
   switch (tag) {
      case TypeTag::Date: return entries<TypeTag::Date>;
      case TypeTag::Time: return entries<TypeTag::Time>;
      case TypeTag::Timestamp: return entries<TypeTag::Timestamp>;
      case TypeTag::TimestampTZ: return entries<TypeTag::TimestampTZ>;
      case TypeTag::Interval: return entries<TypeTag::Interval>;
      default: return {};
   }
}

}
