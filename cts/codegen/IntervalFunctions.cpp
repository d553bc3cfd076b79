// Interval functions of generated code. An interval's three parts stay apart: the fields of months and days are read
// from their own parts, those of the clock from the microseconds (an hour field counts every hour of them, not those
// of a day). The EXTRACT fields are the numerics the semantic analysis types them as (DateTimeFieldFunctions).
#include "cts/codegen/IntervalFunctions.hpp"

#include "cts/codegen/CodeGen.hpp"
#include "cts/codegen/DateTimeRuntimeProxy.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/DateTimeFields.hpp"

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

// EXTRACT of an interval: whole numbers of the months, the days or the microseconds, the seconds with six places
// (the microseconds within the minute), the epoch by the run time (which raises beyond 64 bits).
struct IntervalField final : TypeLogic::SimpleUnaryFunction {
   explicit IntervalField(Unit unit) : unit(unit) {}

   IRValue emitValue(CodeGen& codegen, IRValue operand) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      if (unit == Unit::Epoch) return P::CextractIntervalEpoch::call(raw(codegen, operand)).value;
      Parts parts = partsOf(builder, operand);
      auto wide = [&](IRValue part) { return builder.sext(part, ir::Type::Int64); };
      switch (unit) {
         case Unit::Year: return wide(builder.sdiv(parts.months, builder.constInt32(12)));
         case Unit::Month: return wide(builder.srem(parts.months, builder.constInt32(12)));
         case Unit::Day: return wide(parts.days);
         case Unit::Hour: return builder.sdiv(parts.microseconds, builder.constInt64(3600000000));
         case Unit::Minute: return builder.srem(builder.sdiv(parts.microseconds, builder.constInt64(60000000)), builder.constInt64(60));
         default: return builder.srem(parts.microseconds, builder.constInt64(60000000));
      }
   }
   Type getResultType(Type operand) const override { return DateTimeFieldFunctions::extractResultType(unit, TypeTag::Interval, operand.isNullable()); }
   bool canRaise() const override { return unit == Unit::Epoch; }

   private:
   Unit unit;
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

// A binary function of an interval computed by a run-time call, with a result of a fixed tag.
template <class Call>
struct IntervalBinary final : TypeLogic::SimpleBinaryFunction {
   explicit constexpr IntervalBinary(TypeTag result) : result(result) {}
   IRValue emitValue(CodeGen& codegen, IRValue left, IRValue right) const override { return Call::call(raw(codegen, left), raw(codegen, right)).value; }
   Type getResultType(Type left, Type right) const override { return Type(result, left.isNullable() || right.isNullable()); }

   private:
   TypeTag result;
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

const IntervalBinary<P::CdatePartInterval> datePartInterval(TypeTag::Double);
const IntervalBinary<P::CdateTruncInterval> dateTruncInterval(TypeTag::Interval);
const IntervalBinary<P::CmultiplyIntervalByInteger> multiplyByInteger(TypeTag::Interval);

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

}
