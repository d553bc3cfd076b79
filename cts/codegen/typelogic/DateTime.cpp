// The comparisons and casts of the date and time types and the lists under which the type logic finds them.
// Values of one type compare as unsigned numbers; a date meets a timestamp as its midnight, and a timestamp
// meets a timestamptz as the instant its wall-clock time names in the transaction's zone.
#include "cts/codegen/typelogic/DateTime.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/typelogic/DateTimeConstruction.hpp"
#include "cts/codegen/typelogic/DateTimeFunctions.hpp"
#include "cts/codegen/proxy/DateTimeRuntimeProxy.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

using ComparisonMode = TypeLogic::ComparisonMode;
using Value = TypeLogic::Value;
using ir::IRValue;
using P = proxy::DateTimeRuntime;

constexpr int64_t usPerDay = static_cast<int64_t>(DateTimeRuntime::microsecondsPerDay);

IRValue holds(ir::IRCodegen& builder, ComparisonMode mode, IRValue equal, IRValue less, IRValue lessOrEqual) {
   switch (mode) {
      case ComparisonMode::Equal:
      case ComparisonMode::Is: return equal;
      case ComparisonMode::NotEqual:
      case ComparisonMode::IsNot: return builder.bitNot(equal);
      case ComparisonMode::Less: return less;
      case ComparisonMode::LessOrEqual: return lessOrEqual;
      case ComparisonMode::Greater: return builder.bitNot(lessOrEqual);
      case ComparisonMode::GreaterOrEqual: return builder.bitNot(less);
   }
   throw RuntimeException(makeSqlstate("XX000"), LocalizedString("norda/cts/codegen/DateTime", "unknown comparison mode"));
}

// Day numbers and microsecond counts are never negative: they compare as unsigned numbers.
struct CompareUnsigned final : TypeLogic::SimpleComparison {
   IRValue emitValueComparison(CodeGen& codegen, ComparisonMode mode, IRValue left, IRValue right) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      return holds(builder, mode, builder.eq(left, right), builder.ult(left, right), builder.ule(left, right));
   }
};

const CompareUnsigned compareUnsigned;

// How an operand comes to the scale of the other one.
enum class Rescale : uint8_t {
   None,
   // A date as the timestamp of its midnight.
   Midnight,
   // A date as the instant of its midnight in the transaction's zone.
   MidnightAsInstant,
   // A timestamp as the instant its wall-clock time names in the transaction's zone.
   Instant
};

// A date, timestamp or timestamptz against another of them, both brought to one scale of microseconds.
struct CompareRescaled final : TypeLogic::ComparisonLogic {
   constexpr CompareRescaled(Rescale left, Rescale right) : left(left), right(right) {}
   Value emitComparison(CodeGen& codegen, ComparisonMode mode, const Value& a, const Value& b) const override {
      return compareUnsigned.emitComparison(codegen, mode, rescaled(codegen, a, left), rescaled(codegen, b, right));
   }

   private:
   static Value rescaled(CodeGen& codegen, const Value& value, Rescale how) {
      if (how == Rescale::None) return value;
      Type type(TypeTag::TimestampTZ, value.type.isNullable());
      if (how == Rescale::Midnight) return {datetime::midnightOf(codegen, value.value), value.null, type};
      // The zone's conversion raises at the ends of the range, so it never sees a NULL's bytes.
      IRValue data = emitWhereNotNull(codegen, value.null, type, [&] {
         IRValue local = how == Rescale::MidnightAsInstant ? datetime::midnightOf(codegen, value.value) : value.value;
         return datetime::localToUtc(codegen, local);
      });
      return {data, value.null, type};
   }
   Rescale left, right;
};

// Orders intervals by their lengths, a month as 30 days and a day as 24 hours.
struct CompareIntervals final : TypeLogic::SimpleComparison {
   IRValue emitValueComparison(CodeGen& codegen, ComparisonMode mode, IRValue left, IRValue right) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      IRValue order = P::CcompareInterval::call(values::RawValue{&codegen, left}, values::RawValue{&codegen, right}).value;
      IRValue zero = builder.constInt32(0);
      return holds(builder, mode, builder.eq(order, zero), builder.slt(order, zero), builder.sle(order, zero));
   }
};

// A value of another type whose conversion may raise: it runs only where the source is not NULL.
Value guarded(CodeGen& codegen, const TypeLogic::CastRequest& request, const std::function<IRValue()>& convert) {
   return {emitWhereNotNull(codegen, request.source.null, request.target, convert), request.source.null, request.target};
}

// A date as the timestamp of its midnight, for a timestamptz the instant of that midnight in the transaction's zone.
struct CastDateToInstant final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue&) const override {
      IRValue midnight = datetime::midnightOf(codegen, request.source.value);
      if (request.target.getTag() != TypeTag::TimestampTZ) return {midnight, request.source.null, request.target};
      return guarded(codegen, request, [&] { return datetime::localToUtc(codegen, midnight); });
   }
};

// Between timestamp and timestamptz: the wall-clock time of the transaction's zone and the instant it names.
struct CastBetweenInstants final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue&) const override {
      bool toZoned = request.target.getTag() == TypeTag::TimestampTZ;
      return guarded(codegen, request, [&] {
         return toZoned ? datetime::localToUtc(codegen, request.source.value) : datetime::utcToLocal(codegen, request.source.value);
      });
   }
};

// The wall-clock time of a timestamp or timestamptz, in the transaction's zone for the latter.
IRValue wallClockOf(CodeGen& codegen, const TypeLogic::CastRequest& request) {
   if (request.source.type.getTag() != TypeTag::TimestampTZ) return request.source.value;
   return datetime::utcToLocal(codegen, request.source.value);
}

// The day of a timestamp or timestamptz.
struct CastInstantToDate final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue&) const override {
      return guarded(codegen, request, [&] { return datetime::dayOf(codegen, wallClockOf(codegen, request)); });
   }
};

// The time of day of a timestamp or timestamptz.
struct CastInstantToTime final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue&) const override {
      return guarded(codegen, request, [&] {
         ir::IRCodegen& builder = codegen.getIRBuilder();
         return builder.urem(wallClockOf(codegen, request), builder.constInt64(usPerDay));
      });
   }
};

// A time of day as that time on 1900-01-01; for a timestamptz the instant it names in the transaction's zone.
struct CastTimeToInstant final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue&) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      const auto day = static_cast<int64_t>(DateTimeRuntime::timeOfDayDay * DateTimeRuntime::microsecondsPerDay);
      IRValue local = builder.add(request.source.value, builder.constInt64(day));
      if (request.target.getTag() != TypeTag::TimestampTZ) return {local, request.source.null, request.target};
      return guarded(codegen, request, [&] { return datetime::localToUtc(codegen, local); });
   }
};

// A time of day as the interval of its microseconds.
struct CastTimeToInterval final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue&) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      return {builder.constructD128(request.source.value, builder.constInt64(0)), request.source.null, request.target};
   }
};

// Text read by the literal readers in the request's error mode; a NULL text is not read.
struct CastFromText final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue& failure) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      bool mask = request.mode == InputErrorMode::Mask;
      // In Mask mode the reader's flag leaves the guarded block through a slot that is false for NULL.
      const ir::Type flagType(ir::Type::Int1);
      IRValue failed = IRValue::None;
      if (mask) {
         failed = codegen.createAlloca(flagType, "textFailed").value;
         builder.store(flagType, failed, builder.constInt1(false), {});
      }
      auto read = [&] {
         IRValue allocator = request.stringAllocator != IRValue::None ? request.stringAllocator : values::Ptr<values::UInt8>::null(codegen).value;
         const values::RawValue arguments[] = {{&codegen, allocator}, codegen.getTypeConstant(request.target), {&codegen, request.source.value}};
         values::RawValue flag;
         values::RawValue value;
         switch (request.target.getTag()) {
            case TypeTag::Date:
               value = codegen.callWithInputMode(P::CinputDate::object(), P::CinputDateMask::object(), P::CinputDateKnownSafe::object(), arguments,
                                                 request.mode, flag);
               break;
            case TypeTag::Interval:
               value = codegen.callWithInputMode(P::CinputInterval::object(), P::CinputIntervalMask::object(), P::CinputIntervalKnownSafe::object(),
                                                 arguments, request.mode, flag);
               break;
            default:
               value = codegen.callWithInputMode(P::CinputInstant::object(), P::CinputInstantMask::object(), P::CinputInstantKnownSafe::object(),
                                                 arguments, request.mode, flag);
               break;
         }
         if (mask) builder.store(flagType, failed, flag.value, {});
         return value.value;
      };
      IRValue value = emitWhereNotNull(codegen, request.source.null, request.target, read);
      if (mask) failure = builder.load(flagType, failed, {});
      return {value, request.source.null, request.target};
   }
};

const CompareRescaled dateWithTimestamp(Rescale::Midnight, Rescale::None), dateWithZoned(Rescale::MidnightAsInstant, Rescale::None),
   timestampWithDate(Rescale::None, Rescale::Midnight), timestampWithZoned(Rescale::Instant, Rescale::None),
   zonedWithDate(Rescale::None, Rescale::MidnightAsInstant), zonedWithTimestamp(Rescale::None, Rescale::Instant);
const CompareIntervals compareIntervals;
const CastDateToInstant castDateToInstant;
const CastBetweenInstants castBetweenInstants;
const CastInstantToDate castInstantToDate;
const CastInstantToTime castInstantToTime;
const CastTimeToInstant castTimeToInstant;
const CastTimeToInterval castTimeToInterval;
const CastFromText castFromText;

const TypeLogic::ComparisonEntry dateComparisons[] = {
   {TypeTag::Date, &compareUnsigned}, {TypeTag::Timestamp, &dateWithTimestamp}, {TypeTag::TimestampTZ, &dateWithZoned}};
const TypeLogic::ComparisonEntry timeComparisons[] = {{TypeTag::Time, &compareUnsigned}};
const TypeLogic::ComparisonEntry timestampComparisons[] = {
   {TypeTag::Timestamp, &compareUnsigned}, {TypeTag::Date, &timestampWithDate}, {TypeTag::TimestampTZ, &timestampWithZoned}};
const TypeLogic::ComparisonEntry zonedComparisons[] = {
   {TypeTag::TimestampTZ, &compareUnsigned}, {TypeTag::Date, &zonedWithDate}, {TypeTag::Timestamp, &zonedWithTimestamp}};
const TypeLogic::ComparisonEntry intervalComparisons[] = {{TypeTag::Interval, &compareIntervals}};

const TypeLogic::CastEntry dateCasts[] = {{TypeTag::Timestamp, &castInstantToDate}, {TypeTag::TimestampTZ, &castInstantToDate},
                                          {TypeTag::Char, &castFromText},         {TypeTag::Varchar, &castFromText},
                                          {TypeTag::Clob, &castFromText}};
const TypeLogic::CastEntry timeCasts[] = {{TypeTag::Timestamp, &castInstantToTime}, {TypeTag::TimestampTZ, &castInstantToTime},
                                          {TypeTag::Char, &castFromText},         {TypeTag::Varchar, &castFromText},
                                          {TypeTag::Clob, &castFromText}};
const TypeLogic::CastEntry timestampCasts[] = {{TypeTag::Date, &castDateToInstant}, {TypeTag::TimestampTZ, &castBetweenInstants},
                                               {TypeTag::Time, &castTimeToInstant}, {TypeTag::Char, &castFromText},
                                               {TypeTag::Varchar, &castFromText},   {TypeTag::Clob, &castFromText}};
const TypeLogic::CastEntry zonedCasts[] = {{TypeTag::Date, &castDateToInstant}, {TypeTag::Timestamp, &castBetweenInstants},
                                           {TypeTag::Time, &castTimeToInstant}, {TypeTag::Char, &castFromText},
                                           {TypeTag::Varchar, &castFromText},   {TypeTag::Clob, &castFromText}};
const TypeLogic::CastEntry intervalCasts[] = {
   {TypeTag::Time, &castTimeToInterval}, {TypeTag::Char, &castFromText}, {TypeTag::Varchar, &castFromText}, {TypeTag::Clob, &castFromText}};

const struct DateTimeInitialization {
   DateTimeInitialization() { DateTime::initialize(); }
} dateTimeInitialization;

}

DateTime::DateTime(std::span<const CastEntry> casts, std::span<const ComparisonEntry> comparisons, TypeTag tag)
   : TypeLogic(casts, {}, comparisons, getDateTimeUnaryFunctions(tag), getDateTimeBinaryFunctions(tag),
               tag == TypeTag::Date ? datetimeconstruction::naryFunctions() : std::span<const NaryEntry>()) {}

void DateTime::initialize() {
   static DateTime date(dateCasts, dateComparisons, TypeTag::Date);
   static DateTime time(timeCasts, timeComparisons, TypeTag::Time);
   static DateTime timestamp(timestampCasts, timestampComparisons, TypeTag::Timestamp);
   static DateTime timestampTZ(zonedCasts, zonedComparisons, TypeTag::TimestampTZ);
   static DateTime interval(intervalCasts, intervalComparisons, TypeTag::Interval);
   install(TypeTag::Date, date);
   install(TypeTag::Time, time);
   install(TypeTag::Timestamp, timestamp);
   install(TypeTag::TimestampTZ, timestampTZ);
   install(TypeTag::Interval, interval);
}

}
