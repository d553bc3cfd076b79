// Interval functions of generated code. An interval's three parts stay apart: the fields of months and days are read
// from their own parts, those of the clock from the microseconds (an hour field counts every hour of them, not those
// of a day). The EXTRACT fields are the numerics the semantic analysis types them as (DateTimeFieldFunctions).
#include "cts/codegen/typelogic/IntervalFunctions.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/typelogic/DateTimeFunctions.hpp"
#include "cts/codegen/proxy/DateTimeRuntimeProxy.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/datetime/DateTimeFields.hpp"

#include <array>
#include <iterator>
#include <memory>
#include <vector>

namespace norda::codegen {

namespace {

using ir::IRValue;
using P = proxy::DateTimeRuntime;
using Unit = DateTimeFieldFunctions::Unit;
using namespace functionnumbers;

values::RawValue raw(CodeGen& codegen, IRValue value) { return {&codegen, value}; }

// The three parts of an interval: 64-bit microseconds, 32-bit days and months.
struct Parts {
   IRValue microseconds, days, months;
};

Parts partsOf(ir::IRCodegen& builder, IRValue interval) {
   IRValue high = builder.extractD128(interval, 1);
   return {builder.extractD128(interval, 0), builder.trunc(high, ir::Type::Int32),
           builder.trunc(builder.lshr(high, builder.constInt64(32)), ir::Type::Int32)};
}

// A field of an interval's parts as a 64-bit whole number: the years, decades, centuries and millennia of the
// months, the month of the year and its quarter, the days, all hours of the microseconds, the minute of the hour;
// for the second and its fractions the microseconds within the minute.
IRValue wholeField(ir::IRCodegen& builder, const Parts& parts, Unit unit) {
   auto wide = [&](IRValue part) { return builder.sext(part, ir::Type::Int64); };
   auto months = [&](int32_t divisor) { return wide(builder.sdiv(parts.months, builder.constInt32(divisor))); };
   IRValue monthOfYear = builder.srem(parts.months, builder.constInt32(12));
   switch (unit) {
      case Unit::Year: return months(12);
      case Unit::Decade: return months(120);
      case Unit::Century: return months(1200);
      case Unit::Millennium: return months(12000);
      case Unit::Month: return wide(monthOfYear);
      case Unit::Quarter: return wide(builder.add(builder.sdiv(monthOfYear, builder.constInt32(3)), builder.constInt32(1)));
      case Unit::Day: return wide(parts.days);
      case Unit::Hour: return builder.sdiv(parts.microseconds, builder.constInt64(3600000000));
      case Unit::Minute: return builder.srem(builder.sdiv(parts.microseconds, builder.constInt64(60000000)), builder.constInt64(60));
      default: return builder.srem(parts.microseconds, builder.constInt64(60000000));
   }
}

// The units whose field and truncation generated code computes itself: all up to the millennium but the week,
// which intervals do not have.
bool isInlineUnit(Unit unit) { return unit <= Unit::Millennium && unit != Unit::Week; }

// EXTRACT of an interval: whole numbers of the months, the days or the microseconds, the seconds with six places
// (the microseconds within the minute), the epoch by the run time (which raises beyond 64 bits).
struct IntervalField final : TypeLogic::SimpleUnaryFunction {
   explicit IntervalField(Unit unit) : unit(unit) {}

   IRValue emitValue(CodeGen& codegen, IRValue operand) const override {
      if (unit == Unit::Epoch) return P::CextractIntervalEpoch::call(raw(codegen, operand)).value;
      ir::IRCodegen& builder = codegen.getIRBuilder();
      return wholeField(builder, partsOf(builder, operand), unit);
   }
   Type getResultType(Type operand) const override { return DateTimeFieldFunctions::extractResultType(unit, TypeTag::Interval, operand.isNullable()); }
   bool canRaise() const override { return unit == Unit::Epoch; }

   private:
   Unit unit;
};

// date_part(unit, interval), the interval first as the call is typed: a constant unit's field as a double
// computed here; the epoch, other units and units of a column by the run time, which matches the text per row
// and raises for units without a field.
struct IntervalDatePart final : TypeLogic::SimpleBinaryFunction {
   IRValue emitValue(CodeGen& codegen, IRValue interval, IRValue text) const override {
      Unit unit = datetime::constantUnit(codegen, text);
      if (!isInlineUnit(unit)) return P::CdatePartInterval::call(raw(codegen, interval), raw(codegen, text)).value;
      ir::IRCodegen& builder = codegen.getIRBuilder();
      IRValue value = builder.sint2fp(wholeField(builder, partsOf(builder, interval), unit));
      if (unit == Unit::Second) return builder.fdiv(value, builder.constFloat64(1e6));
      if (unit == Unit::Millisecond) return builder.fdiv(value, builder.constFloat64(1e3));
      return value;
   }
   Type getResultType(Type left, Type right) const override { return Type(TypeTag::Double, left.isNullable() || right.isNullable()); }
};

// date_trunc(unit, interval): the parts below a constant unit cleared here (a clock unit cuts the microseconds
// toward zero, a calendar unit keeps the months down to it), other units by the run time as date_part's.
struct IntervalDateTrunc final : TypeLogic::SimpleBinaryFunction {
   IRValue emitValue(CodeGen& codegen, IRValue interval, IRValue text) const override {
      Unit unit = datetime::constantUnit(codegen, text);
      if (!isInlineUnit(unit)) return P::CdateTruncInterval::call(raw(codegen, interval), raw(codegen, text)).value;
      ir::IRCodegen& builder = codegen.getIRBuilder();
      Parts parts = partsOf(builder, interval);
      auto clock = [&](int64_t step) {
         IRValue cut = builder.sub(parts.microseconds, builder.srem(parts.microseconds, builder.constInt64(step)));
         return builder.constructD128(cut, builder.extractD128(interval, 1));
      };
      auto onlyMonths = [&](IRValue months) {
         return builder.constructD128(builder.constInt64(0), builder.shl(builder.zext(months, ir::Type::Int64), builder.constInt64(32)));
      };
      auto wholeMonths = [&](int32_t step) { return onlyMonths(builder.mul(builder.sdiv(parts.months, builder.constInt32(step)), builder.constInt32(step))); };
      IRValue monthOfYear = builder.srem(parts.months, builder.constInt32(12));
      switch (unit) {
         case Unit::Microsecond: return interval;
         case Unit::Millisecond: return clock(1000);
         case Unit::Second: return clock(1000000);
         case Unit::Minute: return clock(60000000);
         case Unit::Hour: return clock(3600000000);
         case Unit::Day: return builder.constructD128(builder.constInt64(0), builder.extractD128(interval, 1));
         case Unit::Month: return onlyMonths(parts.months);
         case Unit::Quarter: return onlyMonths(builder.sub(parts.months, builder.srem(monthOfYear, builder.constInt32(3))));
         case Unit::Year: return wholeMonths(12);
         case Unit::Decade: return wholeMonths(120);
         case Unit::Century: return wholeMonths(1200);
         default: return wholeMonths(12000);
      }
   }
   Type getResultType(Type left, Type right) const override { return left.withNullable(left.isNullable() || right.isNullable()); }
};

// EXTRACT of a time of day: the hours (24 of 24:00:00), the minutes, and the microseconds within the minute as
// seconds with six places, milliseconds with three or microseconds.
struct TimeField final : TypeLogic::SimpleUnaryFunction {
   explicit TimeField(Unit unit) : unit(unit) {}

   IRValue emitValue(CodeGen& codegen, IRValue operand) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      switch (unit) {
         case Unit::Hour: return builder.udiv(operand, builder.constInt64(3600000000));
         case Unit::Minute: return builder.urem(builder.udiv(operand, builder.constInt64(60000000)), builder.constInt64(60));
         default: return builder.urem(operand, builder.constInt64(60000000));
      }
   }
   Type getResultType(Type operand) const override { return DateTimeFieldFunctions::extractResultType(unit, TypeTag::Time, operand.isNullable()); }

   private:
   Unit unit;
};

// date_part(unit, time), the time first as the call is typed: by the run time, which takes the time as the
// interval since midnight and refuses the units of the calendar and the zone.
struct TimeDatePart final : TypeLogic::SimpleBinaryFunction {
   IRValue emitValue(CodeGen& codegen, IRValue time, IRValue text) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      IRValue sinceMidnight = builder.constructD128(time, builder.constInt64(0));
      return P::CdatePartTime::call(raw(codegen, sinceMidnight), raw(codegen, text)).value;
   }
   Type getResultType(Type left, Type right) const override { return Type(TypeTag::Double, left.isNullable() || right.isNullable()); }
};

// An interval function of the run time with an interval result.
template <class Call>
struct IntervalCall final : TypeLogic::SimpleUnaryFunction {
   IRValue emitValue(CodeGen& codegen, IRValue operand) const override { return Call::call(raw(codegen, operand)).value; }
   Type getResultType(Type operand) const override { return operand; }
   bool canRaise() const override { return true; }
};

// -1 when a part is negative, else 1 when one is positive, else 0: an integer.
struct IntervalSign final : TypeLogic::SimpleUnaryFunction {
   IRValue emitValue(CodeGen& codegen, IRValue operand) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      Parts parts = partsOf(builder, operand);
      IRValue zero64 = builder.constInt64(0), zero32 = builder.constInt32(0);
      IRValue negative = builder.bitOr(builder.slt(parts.microseconds, zero64),
                                       builder.bitOr(builder.slt(parts.days, zero32), builder.slt(parts.months, zero32)));
      IRValue positive = builder.bitOr(builder.sgt(parts.microseconds, zero64),
                                       builder.bitOr(builder.sgt(parts.days, zero32), builder.sgt(parts.months, zero32)));
      return builder.select(negative, builder.constInt32(-1), builder.zext(positive, ir::Type::Int32));
   }
   Type getResultType(Type operand) const override { return Type(TypeTag::Integer, operand.isNullable()); }
};

// An interval times a bigint, each part exactly by the run time.
struct IntervalTimesInteger final : TypeLogic::SimpleBinaryFunction {
   IRValue emitValue(CodeGen& codegen, IRValue left, IRValue right) const override {
      return P::CmultiplyIntervalByInteger::call(raw(codegen, left), raw(codegen, right)).value;
   }
   Type getResultType(Type left, Type right) const override { return left.withNullable(left.isNullable() || right.isNullable()); }
};

template <class Field, size_t N>
struct FieldList {
   FieldList(const uint32_t (&functions)[N]) {
      for (size_t i = 0; i < N; ++i) {
         logic[i] = std::make_unique<Field>(DateTimeFieldFunctions::unitOfExtraction(functions[i]));
         entries[i] = {functions[i], logic[i].get()};
      }
   }
   std::array<std::unique_ptr<Field>, N> logic;
   std::array<TypeLogic::UnaryEntry, N> entries;
};

const IntervalCall<P::CnegateInterval> negateInterval;
const IntervalCall<P::CabsInterval> absInterval;
const IntervalCall<P::CjustifyDays> justifyDays;
const IntervalCall<P::CjustifyHours> justifyHours;
const IntervalCall<P::CjustifyInterval> justifyInterval;
const IntervalSign signOfInterval;

const IntervalDatePart datePartInterval;
const TimeDatePart datePartTime;
const IntervalDateTrunc dateTruncInterval;
const IntervalTimesInteger multiplyByInteger;

}

std::span<const TypeLogic::UnaryEntry> getIntervalUnaryFunctions() {
   static const uint32_t fields[] = {ExtractYear, ExtractMonth, ExtractDay, ExtractHour, ExtractMinute, ExtractSecond, ExtractEpoch};
   static const std::vector<TypeLogic::UnaryEntry> entries = [] {
      static const FieldList<IntervalField, std::size(fields)> extraction(fields);
      std::vector<TypeLogic::UnaryEntry> all{{Neg, &negateInterval},
                                             {Abs, &absInterval},
                                             {Sign, &signOfInterval},
                                             {JustifyDays, &justifyDays},
                                             {JustifyHours, &justifyHours},
                                             {JustifyInterval, &justifyInterval}};
      all.insert(all.end(), extraction.entries.begin(), extraction.entries.end());
      return all;
   }();
   return entries;
}

std::span<const TypeLogic::UnaryEntry> getTimeUnaryFunctions() {
   static const uint32_t fields[] = {ExtractHour, ExtractMinute, ExtractSecond, ExtractMilliseconds, ExtractMicroseconds};
   static const FieldList<TimeField, std::size(fields)> extraction(fields);
   return extraction.entries;
}

std::span<const TypeLogic::BinaryEntry> getIntervalBinaryFunctions() {
   // date_part and date_trunc take the unit as any of the string types.
   static const TypeLogic::BinaryEntry entries[] = {
      {DatePart, TypeTag::Char, &datePartInterval},   {DatePart, TypeTag::Varchar, &datePartInterval},   {DatePart, TypeTag::Clob, &datePartInterval},
      {DateTrunc, TypeTag::Char, &dateTruncInterval}, {DateTrunc, TypeTag::Varchar, &dateTruncInterval}, {DateTrunc, TypeTag::Clob, &dateTruncInterval},
      {Mul, TypeTag::BigInt, &multiplyByInteger}};
   return entries;
}

std::span<const TypeLogic::BinaryEntry> getTimeBinaryFunctions() {
   static const TypeLogic::BinaryEntry entries[] = {
      {DatePart, TypeTag::Char, &datePartTime}, {DatePart, TypeTag::Varchar, &datePartTime}, {DatePart, TypeTag::Clob, &datePartTime}};
   return entries;
}

}
