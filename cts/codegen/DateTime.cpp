// The operations of the date and time types and the lists under which the type logic finds them.
#include "cts/codegen/DateTime.hpp"

#include "cts/codegen/CodeGen.hpp"
#include "cts/codegen/SqlValue.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

using ComparisonMode = TypeLogic::ComparisonMode;
using Value = TypeLogic::Value;

// Day numbers and microsecond counts are never negative: they compare as unsigned numbers.
struct CompareUnsigned final : TypeLogic::SimpleComparison {
   // Compares the bare data and does not look at null indicators, so Is and IsNot come out the
   // same as Equal and NotEqual here.
   ir::IRValue emitValueComparison(CodeGen& codegen, ComparisonMode mode, ir::IRValue left, ir::IRValue right) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      switch (mode) {
         case ComparisonMode::Equal:
         case ComparisonMode::Is: return builder.eq(left, right);
         case ComparisonMode::NotEqual:
         case ComparisonMode::IsNot: return builder.neq(left, right);
         case ComparisonMode::Less: return builder.ult(left, right);
         case ComparisonMode::LessOrEqual: return builder.ule(left, right);
         case ComparisonMode::Greater: return builder.ugt(left, right);
         case ComparisonMode::GreaterOrEqual: return builder.uge(left, right);
      }
      // The switch has no default, so only a mode outside the enumeration gets here. The error is
      // raised while generating code, not by the generated code.
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString("norda/cts/codegen/DateTime", "unknown comparison mode"));
   }
};

// A date as the timestamp of its midnight.
struct CastDateToTimestamp final : TypeLogic::CastLogic {
   // Leaves the failure output untouched and passes the source's null indicator on. The
   // multiplication is emitted for NULL too, which does no harm since the data is then ignored.
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, ir::IRValue&) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      // Widened before multiplying, because even day 1 gives 86,400,000,000 microseconds, more
      // than 32 bits hold. Day 0 gives 0, and the unsigned extension matches the unsigned
      // comparison above.
      ir::IRValue day = builder.zext(request.source.value, ir::Type::Int64);
      ir::IRValue data = builder.mul(day, builder.constInt64(static_cast<int64_t>(DateTimeRuntime::microsecondsPerDay)));
      return {data, request.source.null, request.target};
   }
};

const CompareUnsigned compareUnsigned;
const CastDateToTimestamp castDateToTimestamp;

const TypeLogic::ComparisonEntry dateComparisons[] = {{TypeTag::Date, &compareUnsigned}};
const TypeLogic::ComparisonEntry timeComparisons[] = {{TypeTag::Time, &compareUnsigned}};
const TypeLogic::ComparisonEntry timestampComparisons[] = {{TypeTag::Timestamp, &compareUnsigned}};
const TypeLogic::ComparisonEntry timestampTZComparisons[] = {{TypeTag::TimestampTZ, &compareUnsigned}};
// The entry names the source type, and the list goes to the logic of the target type, Timestamp.
// The other three types get an empty cast list.
const TypeLogic::CastEntry timestampCasts[] = {{TypeTag::Date, &castDateToTimestamp}};

// Installs the logic during static initialization. Objects of one source file are initialized in
// the order of their definitions, so this one has to stay below the tables and logic objects it
// uses.
const struct DateTimeInitialization {
   DateTimeInitialization() { DateTime::initialize(); }
} dateTimeInitialization;

}

DateTime::DateTime(std::span<const CastEntry> casts, std::span<const ComparisonEntry> comparisons)
   : TypeLogic(casts, {}, comparisons, {}, {}, {}) {}

// The logic objects are function-local statics: they are built on the first call and live until
// the program ends, so a repeated call installs the same objects again. A new type needs its own
// object and its own install.
void DateTime::initialize() {
   static DateTime date({}, dateComparisons);
   static DateTime time({}, timeComparisons);
   static DateTime timestamp(timestampCasts, timestampComparisons);
   static DateTime timestampTZ({}, timestampTZComparisons);
   install(TypeTag::Date, date);
   install(TypeTag::Time, time);
   install(TypeTag::Timestamp, timestamp);
   install(TypeTag::TimestampTZ, timestampTZ);
}

}
