// The date/time functions of generated code: fields of the time of day computed inline and the others by the
// run time's function of each calendar field of a day, on the wall clock of the transaction's zone for a
// timestamptz (its epoch and zone fields from the instant); arithmetic through the run time's checked sums,
// which raise for results out of range; age by the run time. The functions of intervals and time fields:
// IntervalFunctions.
#include "cts/codegen/typelogic/DateTimeFunctions.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/proxy/DateTimeRuntimeProxy.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/typelogic/DateTimeTextFunctions.hpp"
#include "cts/codegen/typelogic/IntervalFunctions.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/datetime/DateTimeFields.hpp"

#include <array>
#include <bit>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <vector>

namespace norda::codegen {

namespace {

using ir::IRValue;
using P = proxy::DateTimeRuntime;
using Unit = DateTimeFieldFunctions::Unit;
using namespace functionnumbers;

constexpr int64_t usPerDay = static_cast<int64_t>(DateTimeRuntime::microsecondsPerDay);

values::RawValue raw(CodeGen& codegen, IRValue value) { return {&codegen, value}; }
values::RawValue unitCode(CodeGen& codegen, Unit unit) { return raw(codegen, codegen.getIRBuilder().constInt32(static_cast<int32_t>(unit))); }

bool isZoneUnit(Unit unit) { return unit == Unit::Timezone || unit == Unit::TimezoneHour || unit == Unit::TimezoneMinute; }

// The shown year (1 BC is -1), month, day and quarter of a timestamp's day number, by the Julian-day conversion in
// integer arithmetic (the run time's calendar), so that these fields cost a few integer operations per row.
IRValue calendarField(ir::IRCodegen& b, IRValue timestamp, Unit unit) {
   auto c = [&](int64_t value) { return b.constInt64(value); };
   IRValue day = b.udiv(timestamp, c(usPerDay));
   IRValue a = b.add(day, c(32044));
   IRValue centuries = b.udiv(b.add(b.mul(a, c(4)), c(3)), c(146097));
   IRValue inCentury = b.sub(a, b.udiv(b.mul(centuries, c(146097)), c(4)));
   IRValue years = b.udiv(b.add(b.mul(inCentury, c(4)), c(3)), c(1461));
   IRValue inYear = b.sub(inCentury, b.udiv(b.mul(years, c(1461)), c(4)));
   IRValue m = b.udiv(b.add(b.mul(inYear, c(5)), c(2)), c(153));
   IRValue tenth = b.udiv(m, c(10));
   switch (unit) {
      case Unit::Day: return b.add(b.sub(inYear, b.udiv(b.add(b.mul(m, c(153)), c(2)), c(5))), c(1));
      case Unit::Month: return b.sub(b.add(m, c(3)), b.mul(tenth, c(12)));
      case Unit::Quarter: return b.udiv(b.add(b.sub(b.add(m, c(3)), b.mul(tenth, c(12))), c(2)), c(3));
      default: {
         IRValue year = b.add(b.sub(b.add(b.mul(centuries, c(100)), years), c(4800)), tenth);
         return b.select(b.sgt(year, c(0)), year, b.sub(year, c(1)));
      }
   }
}

// A calendar field that the run time computes from the day number, by its own function, widened as its
// sign says.
IRValue dayField(CodeGen& codegen, IRValue day, Unit unit) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   values::RawValue d = raw(codegen, day);
   auto widen = [&](values::RawValue field, bool isSigned) {
      return isSigned ? builder.sext(field.value, ir::Type::Int64) : builder.zext(field.value, ir::Type::Int64);
   };
   switch (unit) {
      case Unit::Century: return widen(P::CextractCentury::call(d), true);
      case Unit::Decade: return widen(P::CextractDecade::call(d), true);
      case Unit::Millennium: return widen(P::CextractMillennium::call(d), true);
      case Unit::IsoYear: return widen(P::CextractIsoYear::call(d), true);
      case Unit::DayOfWeek: return widen(P::CextractDow::call(d), false);
      case Unit::IsoDayOfWeek: return widen(P::CextractIsoDow::call(d), false);
      case Unit::DayOfYear: return widen(P::CextractDoy::call(d), false);
      default: return widen(P::CextractIsoWeek::call(d), false);
   }
}

// The microseconds of a timestamp since 1970-01-01, raising 22003 for the range's last 30 years, whose count
// leaves 64 signed bits: flipping the sign bit makes the unsigned timestamp a signed value 2^63 lower, so the
// signed sum's overflow check is exact.
IRValue epochMicroseconds(CodeGen& codegen, IRValue timestamp) {
   constexpr uint64_t signBit = uint64_t{1} << 63;
   values::Int64 shifted = values::Int64(&codegen, timestamp).bitXor(values::Int64::constant(codegen, static_cast<int64_t>(signBit)));
   return shifted.addChecked(values::Int64::constant(codegen, static_cast<int64_t>(signBit - DateTimeRuntime::unixEpoch))).value;
}

// EXTRACT of a date, timestamp or timestamptz (by the tag) as the numeric the semantic analysis types it: the
// fields of the time of day, the epoch, year, quarter, month and day inline, the other calendar fields by the
// run time.
struct ExtractField final : TypeLogic::SimpleUnaryFunction {
   ExtractField(TypeTag tag, Unit unit) : tag(tag), unit(unit) {}

   IRValue emitValue(CodeGen& codegen, IRValue operand) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      bool zoned = tag == TypeTag::TimestampTZ;
      if (zoned && isZoneUnit(unit)) {
         IRValue offset = P::CzoneOffset::call(raw(codegen, operand)).value;
         if (unit == Unit::TimezoneHour) offset = builder.sdiv(offset, builder.constInt32(3600));
         if (unit == Unit::TimezoneMinute) offset = builder.srem(builder.sdiv(offset, builder.constInt32(60)), builder.constInt32(60));
         return builder.sext(offset, ir::Type::Int64);
      }
      if (unit == Unit::Epoch) {
         // Whole seconds of a date; microseconds (six places) of a timestamp, of a timestamptz's instant.
         if (tag != TypeTag::Date) return epochMicroseconds(codegen, operand);
         IRValue days = builder.sub(builder.zext(operand, ir::Type::Int64), builder.constInt64(DateTimeRuntime::unixEpochDay));
         return builder.mul(days, builder.constInt64(86400));
      }
      IRValue timestamp = tag == TypeTag::Date ? datetime::midnightOf(codegen, operand) : operand;
      if (zoned) timestamp = P::CwallClock::call(raw(codegen, timestamp)).value;
      auto within = [&](int64_t divisor, int64_t modulus) {
         IRValue value = divisor == 1 ? timestamp : builder.udiv(timestamp, builder.constInt64(divisor));
         return builder.urem(value, builder.constInt64(modulus));
      };
      switch (unit) {
         case Unit::Hour: return within(3600000000, 24);
         case Unit::Minute: return within(60000000, 60);
         // The microseconds within the minute are the seconds with six places, the milliseconds with three and
         // the microseconds without any.
         case Unit::Second:
         case Unit::Millisecond:
         case Unit::Microsecond: return within(1, 60000000);
         case Unit::Year:
         case Unit::Quarter:
         case Unit::Month:
         case Unit::Day: return calendarField(builder, timestamp, unit);
         default: return dayField(codegen, tag == TypeTag::Date ? operand : datetime::dayOf(codegen, timestamp), unit);
      }
   }
   Type getResultType(Type operand) const override { return DateTimeFieldFunctions::extractResultType(unit, tag, operand.isNullable()); }

   private:
   TypeTag tag;
   Unit unit;
};

// The EXTRACT functions of one type, of the fields that apply to it, and their list entries.
struct FieldFunctions {
   explicit FieldFunctions(TypeTag tag) {
      for (uint32_t functionId = ExtractCentury; functionId <= ExtractYear; ++functionId) {
         Unit unit = DateTimeFieldFunctions::unitOfExtraction(functionId);
         if (!DateTimeFieldFunctions::extracts(unit, tag)) continue;
         logic.push_back(std::make_unique<ExtractField>(tag, unit));
         entries.push_back({functionId, logic.back().get()});
      }
   }
   std::vector<std::unique_ptr<ExtractField>> logic;
   std::vector<TypeLogic::UnaryEntry> entries;
};

// A binary function computed by emit from both values, with a result of a fixed tag (Void: the left operand's).
template <class Emit>
struct DateTimeBinary final : TypeLogic::SimpleBinaryFunction {
   constexpr DateTimeBinary(TypeTag result, Emit emit) : result(result), emit(emit) {}
   IRValue emitValue(CodeGen& codegen, IRValue left, IRValue right) const override { return emit(codegen, left, right); }
   Type getResultType(Type left, Type right) const override {
      bool nullable = left.isNullable() || right.isNullable();
      return result == TypeTag::Void ? left.withNullable(nullable) : Type(result, nullable);
   }

   private:
   TypeTag result;
   Emit emit;
};

template <class Emit>
DateTimeBinary<Emit> binary(TypeTag result, Emit emit) {
   return DateTimeBinary<Emit>(result, emit);
}

IRValue flag(CodeGen& codegen, bool value) { return codegen.getIRBuilder().constInt1(value); }

// date ± integer: the days through the checked sum.
template <bool negate>
IRValue addDays(CodeGen& codegen, IRValue date, IRValue days) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   IRValue wide = builder.sext(days, ir::Type::Int64);
   return P::CaddDays::call(raw(codegen, date), raw(codegen, negate ? builder.neg(wide) : wide)).value;
}

// The timestamp moved by the interval: months, then days, then microseconds; a timestamptz on the wall
// clock of the transaction's zone.
template <bool zoned, bool negate>
IRValue addInterval(CodeGen& codegen, IRValue timestamp, IRValue interval) {
   using Call = std::conditional_t<zoned, std::conditional_t<negate, P::CsubtractIntervalInZone, P::CaddIntervalInZone>,
                                   std::conditional_t<negate, P::CsubtractInterval, P::CaddInterval>>;
   return Call::call(raw(codegen, timestamp), raw(codegen, interval)).value;
}

template <bool negate>
IRValue addIntervalToDate(CodeGen& codegen, IRValue date, IRValue interval) {
   return addInterval<false, negate>(codegen, datetime::midnightOf(codegen, date), interval);
}

// A timestamp or timestamptz ± a time of day: the time counts as an interval of its microseconds, so the
// sum is checked as such.
template <bool zoned, bool negate>
IRValue addTime(CodeGen& codegen, IRValue timestamp, IRValue time) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   return addInterval<zoned, negate>(codegen, timestamp, builder.constructD128(time, builder.constInt64(0)));
}

// date ± time: from the date's midnight.
template <bool negate>
IRValue addTimeToDate(CodeGen& codegen, IRValue date, IRValue time) {
   return addTime<false, negate>(codegen, datetime::midnightOf(codegen, date), time);
}

template <bool negate>
IRValue addIntervalToTime(CodeGen& codegen, IRValue time, IRValue interval) {
   using Call = std::conditional_t<negate, P::CsubtractIntervalFromTime, P::CaddIntervalToTime>;
   return Call::call(raw(codegen, time), raw(codegen, interval)).value;
}

template <bool negate>
IRValue addIntervals(CodeGen& codegen, IRValue left, IRValue right) {
   return P::CaddIntervals::call(raw(codegen, left), raw(codegen, right), raw(codegen, flag(codegen, negate))).value;
}

IRValue subtractDates(CodeGen& codegen, IRValue left, IRValue right) { return codegen.getIRBuilder().sub(left, right); }
IRValue subtractTimestamps(CodeGen& codegen, IRValue left, IRValue right) {
   return P::CsubtractTimestamps::call(raw(codegen, left), raw(codegen, right)).value;
}
template <bool zoned>
IRValue age(CodeGen& codegen, IRValue left, IRValue right) {
   return P::Cage::call(raw(codegen, left), raw(codegen, right), raw(codegen, flag(codegen, zoned))).value;
}
IRValue subtractTimes(CodeGen& codegen, IRValue left, IRValue right) { return P::CsubtractTimes::call(raw(codegen, left), raw(codegen, right)).value; }
IRValue multiplyInterval(CodeGen& codegen, IRValue interval, IRValue factor) {
   return P::CmultiplyInterval::call(raw(codegen, interval), raw(codegen, factor)).value;
}
IRValue divideInterval(CodeGen& codegen, IRValue interval, IRValue divisor) {
   return P::CdivideInterval::call(raw(codegen, interval), raw(codegen, divisor)).value;
}

values::RawValue zonedFlag(CodeGen& codegen, TypeTag tag) {
   return raw(codegen, codegen.getIRBuilder().constInt16(tag == TypeTag::TimestampTZ ? 1 : 0));
}

bool truncates(Unit unit) { return unit <= Unit::Millennium; }

// date_part(unit, value) and date_trunc(unit, value), the value first as the calls are typed; a date as its
// midnight (date_trunc takes it as a timestamptz). A timestamptz is read on the wall clock of the transaction's
// zone, but for its epoch.
template <TypeTag tag>
IRValue datePart(CodeGen& codegen, IRValue value, IRValue unit) {
   IRValue timestamp = tag == TypeTag::Date ? datetime::midnightOf(codegen, value) : value;
   bool zoned = tag == TypeTag::TimestampTZ;
   Unit known = datetime::constantUnit(codegen, unit);
   if (known == Unit::None || isZoneUnit(known))
      return P::CdatePart::call(raw(codegen, timestamp), raw(codegen, unit), zonedFlag(codegen, tag)).value;
   if (zoned && known != Unit::Epoch) timestamp = P::CwallClock::call(raw(codegen, timestamp)).value;
   if (known == Unit::Year || known == Unit::Quarter || known == Unit::Month || known == Unit::Day)
      return codegen.getIRBuilder().sint2fp(calendarField(codegen.getIRBuilder(), timestamp, known));
   return P::CdatePartByUnit::call(raw(codegen, timestamp), unitCode(codegen, known)).value;
}
template <TypeTag tag>
IRValue dateTrunc(CodeGen& codegen, IRValue value, IRValue unit) {
   Unit known = datetime::constantUnit(codegen, unit);
   if (known == Unit::None || !truncates(known)) return P::CdateTrunc::call(raw(codegen, value), raw(codegen, unit), zonedFlag(codegen, tag)).value;
   if (tag != TypeTag::TimestampTZ) return P::CdateTruncByUnit::call(raw(codegen, value), unitCode(codegen, known)).value;
   IRValue local = P::CwallClock::call(raw(codegen, value)).value;
   IRValue truncated = P::CdateTruncByUnit::call(raw(codegen, local), unitCode(codegen, known)).value;
   if (DateTimeFieldFunctions::staysWithinTheDay(known)) {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      return builder.sub(value, builder.sub(local, truncated));
   }
   return datetime::localToUtc(codegen, truncated);
}

const auto dateAddDays = binary(TypeTag::Date, addDays<false>);
const auto dateSubDays = binary(TypeTag::Date, addDays<true>);
const auto dateDiff = binary(TypeTag::Integer, subtractDates);
const auto dateAddInterval = binary(TypeTag::Timestamp, addIntervalToDate<false>);
const auto dateSubInterval = binary(TypeTag::Timestamp, addIntervalToDate<true>);
const auto dateAddTime = binary(TypeTag::Timestamp, addTimeToDate<false>);
const auto dateSubTime = binary(TypeTag::Timestamp, addTimeToDate<true>);
const auto timestampAddTime = binary(TypeTag::Void, addTime<false, false>);
const auto timestampSubTime = binary(TypeTag::Void, addTime<false, true>);
const auto zonedAddTime = binary(TypeTag::Void, addTime<true, false>);
const auto zonedSubTime = binary(TypeTag::Void, addTime<true, true>);
const auto timestampAddInterval = binary(TypeTag::Void, addInterval<false, false>);
const auto timestampSubInterval = binary(TypeTag::Void, addInterval<false, true>);
const auto zonedAddInterval = binary(TypeTag::Void, addInterval<true, false>);
const auto zonedSubInterval = binary(TypeTag::Void, addInterval<true, true>);
const auto timestampDiff = binary(TypeTag::Interval, subtractTimestamps);
const auto timestampAge = binary(TypeTag::Interval, age<false>);
const auto zonedAge = binary(TypeTag::Interval, age<true>);
const auto timeAddInterval = binary(TypeTag::Void, addIntervalToTime<false>);
const auto timeSubInterval = binary(TypeTag::Void, addIntervalToTime<true>);
const auto timeDiff = binary(TypeTag::Interval, subtractTimes);
const auto intervalAdd = binary(TypeTag::Void, addIntervals<false>);
const auto intervalSub = binary(TypeTag::Void, addIntervals<true>);
const auto intervalMul = binary(TypeTag::Void, multiplyInterval);
const auto intervalDiv = binary(TypeTag::Void, divideInterval);
template <TypeTag tag>
const auto datePartOf = binary(TypeTag::Double, datePart<tag>);
template <TypeTag tag>
const auto dateTruncOf = binary(TypeTag::Void, dateTrunc<tag>);

// date_part and date_trunc take the unit as any of the string types.
template <TypeTag tag>
constexpr TypeLogic::BinaryEntry datePartEntries[] = {
   {DatePart, TypeTag::Char, &datePartOf<tag>}, {DatePart, TypeTag::Varchar, &datePartOf<tag>}, {DatePart, TypeTag::Clob, &datePartOf<tag>}};
template <TypeTag tag>
constexpr TypeLogic::BinaryEntry dateTruncEntries[] = {
   {DateTrunc, TypeTag::Char, &dateTruncOf<tag>}, {DateTrunc, TypeTag::Varchar, &dateTruncOf<tag>}, {DateTrunc, TypeTag::Clob, &dateTruncOf<tag>}};

using BinaryList = std::vector<TypeLogic::BinaryEntry>;

BinaryList joined(std::initializer_list<std::span<const TypeLogic::BinaryEntry>> lists) {
   BinaryList result;
   for (std::span<const TypeLogic::BinaryEntry> list : lists) result.insert(result.end(), list.begin(), list.end());
   return result;
}

const TypeLogic::BinaryEntry dateArithmetic[] = {
   {Add, TypeTag::Integer, &dateAddDays},       {Sub, TypeTag::Integer, &dateSubDays},      {Sub, TypeTag::Date, &dateDiff},
   {Add, TypeTag::Interval, &dateAddInterval}, {Sub, TypeTag::Interval, &dateSubInterval}, {Add, TypeTag::Time, &dateAddTime},
   {Sub, TypeTag::Time, &dateSubTime}};
const TypeLogic::BinaryEntry timestampArithmetic[] = {
   {Add, TypeTag::Interval, &timestampAddInterval}, {Sub, TypeTag::Interval, &timestampSubInterval}, {Sub, TypeTag::Timestamp, &timestampDiff},
   {Age, TypeTag::Timestamp, &timestampAge}, {Add, TypeTag::Time, &timestampAddTime}, {Sub, TypeTag::Time, &timestampSubTime}};
const TypeLogic::BinaryEntry zonedArithmetic[] = {
   {Add, TypeTag::Interval, &zonedAddInterval}, {Sub, TypeTag::Interval, &zonedSubInterval}, {Sub, TypeTag::TimestampTZ, &timestampDiff},
   {Age, TypeTag::TimestampTZ, &zonedAge}, {Add, TypeTag::Time, &zonedAddTime}, {Sub, TypeTag::Time, &zonedSubTime}};
const TypeLogic::BinaryEntry timeFunctions[] = {
   {Add, TypeTag::Interval, &timeAddInterval}, {Sub, TypeTag::Interval, &timeSubInterval}, {Sub, TypeTag::Time, &timeDiff}};
const TypeLogic::BinaryEntry intervalFunctions[] = {
   {Add, TypeTag::Interval, &intervalAdd}, {Sub, TypeTag::Interval, &intervalSub}, {Mul, TypeTag::Double, &intervalMul}, {Div, TypeTag::Double, &intervalDiv}};


}

namespace datetime {

IRValue midnightOf(CodeGen& codegen, IRValue day) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   return builder.mul(builder.zext(day, ir::Type::Int64), builder.constInt64(usPerDay));
}

IRValue dayOf(CodeGen& codegen, IRValue timestamp) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   return builder.trunc(builder.udiv(timestamp, builder.constInt64(usPerDay)), ir::Type::Int32);
}

IRValue localToUtc(CodeGen& codegen, IRValue timestamp) { return P::ClocalToUtc::call(raw(codegen, timestamp)).value; }

Unit constantUnit(CodeGen& codegen, IRValue text) {
   SqlValue value;
   value.type = Type(TypeTag::Varchar, false);
   value.data = {&codegen, text};
   data128_t bytes;
   if (!value.getConstant(bytes)) return Unit::None;
   auto string = std::bit_cast<RuntimeString>(bytes);
   if (!string.isInline()) return Unit::None;
   return DateTimeFieldFunctions::unitOf(std::string_view(string.data(), string.length()));
}

IRValue utcToLocal(CodeGen& codegen, IRValue timestamp) { return P::CutcToLocal::call(raw(codegen, timestamp)).value; }

}

std::span<const TypeLogic::UnaryEntry> getDateTimeUnaryFunctions(TypeTag tag) {
   static const FieldFunctions date(TypeTag::Date), timestamp(TypeTag::Timestamp), zoned(TypeTag::TimestampTZ);
   switch (tag) {
      case TypeTag::Date: return date.entries;
      case TypeTag::Timestamp: return timestamp.entries;
      case TypeTag::TimestampTZ: return zoned.entries;
      case TypeTag::Time: return getTimeUnaryFunctions();
      case TypeTag::Interval: return getIntervalUnaryFunctions();
      default: return {};
   }
}

std::span<const TypeLogic::BinaryEntry> getDateTimeBinaryFunctions(TypeTag tag) {
   // Built at the first call: the type logic installs its lists during static initialisation.
   static const BinaryList dateFunctions = joined({dateArithmetic, datePartEntries<TypeTag::Date>, getToCharFunctions(TypeTag::Date)});
   static const BinaryList timestampFunctions = joined(
      {timestampArithmetic, datePartEntries<TypeTag::Timestamp>, dateTruncEntries<TypeTag::Timestamp>, getToCharFunctions(TypeTag::Timestamp)});
   static const BinaryList zonedFunctions = joined({zonedArithmetic, datePartEntries<TypeTag::TimestampTZ>, dateTruncEntries<TypeTag::TimestampTZ>,
                                                    getToCharFunctions(TypeTag::TimestampTZ)});
   static const BinaryList timeList = joined({timeFunctions, getTimeBinaryFunctions(), getToCharFunctions(TypeTag::Time)});
   static const BinaryList intervalList = joined({intervalFunctions, getIntervalBinaryFunctions(), getToCharFunctions(TypeTag::Interval)});
   switch (tag) {
      case TypeTag::Date: return dateFunctions;
      case TypeTag::Timestamp: return timestampFunctions;
      case TypeTag::TimestampTZ: return zonedFunctions;
      case TypeTag::Time: return timeList;
      case TypeTag::Interval: return intervalList;
      default: return {};
   }
}

}
