// Generated code of the korvane date readings and constructors. Each call runs only where its operands are not
// NULL and reports a text that is no date, or parts that make none, through a flag that becomes the result's
// NULL; isdate of a NULL is false.
#include "cts/codegen/typelogic/KorvaneDateFunctions.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/proxy/KorvaneDatesProxy.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/typelogic/StringOperands.hpp"
#include "ir/IRCodegen.hpp"

#include <functional>

namespace norda::codegen {

namespace {

using ir::IRValue;
using Value = TypeLogic::Value;
using P = proxy::KorvaneDates;

// The value call computes where null is false, given the flag slot it sets for a NULL result; the result is NULL
// where null is or the flag was set. The slot stays false on the path that does not call.
Value emitFlagged(CodeGen& codegen, IRValue null, Type type, const std::function<IRValue(values::RawValue flag)>& call) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ir::Type flagType(ir::Type::Int1);
   IRValue failed = codegen.createAlloca(flagType, "noValue").value;
   builder.store(flagType, failed, builder.constInt1(false), {});
   IRValue value = emitWhereNotNull(codegen, null, type, [&] { return call({&codegen, failed}); });
   return {value, values::UInt1(&codegen, null).orOfPresent(values::UInt1(&codegen, builder.load(flagType, failed, {}))).value, type};
}

struct Reading final : TypeLogic::UnaryFunctionLogic {
   explicit constexpr Reading(TypeTag tag) : tag(tag) {}
   Value emitUnary(CodeGen& codegen, const Value& operand) const override {
      return emitFlagged(codegen, operand.null, Type(tag, true), [&](values::RawValue flag) {
         values::RawValue text = stringoperands::textOf(codegen, operand);
         return (tag == TypeTag::Date ? P::CkvDate::call(codegen.emitStringAllocator(), text, flag)
                                      : P::CkvDateTime::call(codegen.emitStringAllocator(), text, flag))
            .value;
      });
   }

   TypeTag tag;
};

struct IsDate final : TypeLogic::UnaryFunctionLogic {
   Value emitUnary(CodeGen& codegen, const Value& operand) const override {
      Type type(TypeTag::Bool, false);
      IRValue value = emitWhereNotNull(codegen, operand.null, type,
                                       [&] { return P::CkvIsDate::call(stringoperands::textOf(codegen, operand)).value; });
      return {value, IRValue::None, type};
   }
};

IRValue anyNull(CodeGen& codegen, std::span<const Value> arguments) {
   IRValue null = IRValue::None;
   for (const Value& argument : arguments) null = values::UInt1(&codegen, null).orOfPresent(values::UInt1(&codegen, argument.null)).value;
   return null;
}

// Without a collation: the session's names.
struct DateParseFunction final : TypeLogic::NaryFunctionLogic {
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override { return emitKorvaneDateParse(codegen, arguments, nullptr); }
};

// make_date and make_time of three integers.
struct Construction final : TypeLogic::NaryFunctionLogic {
   explicit constexpr Construction(TypeTag tag) : tag(tag) {}
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override {
      return emitFlagged(codegen, anyNull(codegen, arguments), Type(tag, true), [&](values::RawValue flag) {
         auto part = [&](size_t i) { return stringoperands::raw(codegen, arguments[i].value); };
         return (tag == TypeTag::Date ? P::CkvMakeDate::call(part(0), part(1), part(2), flag) : P::CkvMakeTime::call(part(0), part(1), part(2), flag))
            .value;
      });
   }

   TypeTag tag;
};

// date_diff(unit, t1, t2) of two timestamps; the unit's text is matched at run time.
struct DateDiffFunction final : TypeLogic::NaryFunctionLogic {
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override {
      IRValue null = anyNull(codegen, arguments);
      bool nullable = false;
      for (const Value& argument : arguments) nullable = nullable || argument.type.isNullable();
      Type type(TypeTag::BigInt, nullable);
      IRValue value = emitWhereNotNull(codegen, null, type, [&] {
         ir::IRCodegen& builder = codegen.getIRBuilder();
         values::RawValue unresolved{&codegen, builder.constInt16(static_cast<int16_t>(0xFFFF))};
         return P::CdateDiff::call(stringoperands::textOf(codegen, arguments[0]), stringoperands::raw(codegen, arguments[1].value),
                                   stringoperands::raw(codegen, arguments[2].value), unresolved)
            .value;
      });
      return {value, null, type};
   }
};

const Reading dateReading{TypeTag::Date}, dateTimeReading{TypeTag::Timestamp};
const DateDiffFunction dateDiff;
const IsDate isDate;
const DateParseFunction dateParse;
const Construction makeDate{TypeTag::Date}, makeTime{TypeTag::Time};

}

const TypeLogic::UnaryFunctionLogic& korvaneDate() { return dateReading; }
const TypeLogic::UnaryFunctionLogic& korvaneDateTime() { return dateTimeReading; }
const TypeLogic::UnaryFunctionLogic& korvaneIsDate() { return isDate; }
const TypeLogic::NaryFunctionLogic& korvaneDateParse() { return dateParse; }
const TypeLogic::NaryFunctionLogic& korvaneMakeDate() { return makeDate; }
const TypeLogic::NaryFunctionLogic& korvaneMakeTime() { return makeTime; }
const TypeLogic::NaryFunctionLogic& korvaneDateDiff() { return dateDiff; }

Value emitKorvaneDateParse(CodeGen& codegen, std::span<const Value> arguments, const Locale* locale) {
   return emitFlagged(codegen, anyNull(codegen, arguments), Type(TypeTag::Timestamp, true), [&](values::RawValue flag) {
      values::RawValue pattern = stringoperands::textOf(codegen, arguments[0]);
      values::RawValue text = stringoperands::textOf(codegen, arguments[1]);
      return P::CdateParse::call(pattern, text, values::Ptr<values::UInt8>::constant(codegen, locale), flag).value;
   });
}

}
