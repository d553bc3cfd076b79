// The fold of width_bucket over integers, numerics at one scale and doubles, and of make_date, make_time and
// make_timestamp from their fields.
#include "cts/algebra/NumberFunctionFolding.hpp"

#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/runtime/datetime/DateTimeCalls.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"

#include <vector>

namespace norda::algebra {

// Computes calls of four functions at compile time by handing converted arguments to run-time
// routines. This test is the gate for foldNumberFunction, which treats every id other than the
// three make functions as width_bucket, so callers have to ask here first. Arguments pass through
// a NULL check and a cast before the function is chosen, and results come back with a non-nullable
// type unless an argument was NULL.
bool isFoldedNumberFunction(uint32_t functionId) {
   using namespace functionnumbers;
   return functionId == WidthBucket || functionId == MakeDate || functionId == MakeTime || functionId == MakeTimestamp;
}

SqlValue foldNumberFunction(uint32_t functionId, std::span<const SqlValue> arguments, std::span<const Type> parameters, Type resultType) {
   std::vector<SqlValue> values;
   for (size_t i = 0; i < arguments.size(); ++i) {
      // The first NULL ends the fold, so later arguments are not cast, while earlier ones already
      // have been. The type is made nullable because resultType may not be.
      if (arguments[i].isNull()) return SqlValue::makeDefault(resultType.withNullable(true));
      // The readers below interpret each value by its parameter type, so an argument of another
      // type must be cast first.
      values.push_back(arguments[i].getType() == parameters[i] ? arguments[i] : arguments[i].castTo(parameters[i], ErrorHandling::Trap));
   }
   auto integer = [&](size_t i) { return values[i].getIntegerValue(parameters[i]); };
   auto field = [&](size_t i) { return static_cast<int32_t>(integer(i)); };
   // The 64-bit result goes into the first word of the value's data and the other word is zero.
   auto instant = [&](uint64_t value) { return SqlValue::fromData(data128_t{value, 0}, false, resultType.withNullable(false)); };
   switch (functionId) {
      case functionnumbers::MakeDate: return instant(DateTimeCalls::makeDate(field(0), field(1), field(2)));
      case functionnumbers::MakeTime: return instant(DateTimeCalls::makeTime(field(0), field(1), values[2].getDoubleValue()));
      case functionnumbers::MakeTimestamp:
         return instant(DateTimeCalls::makeTimestamp(field(0), field(1), field(2), field(3), field(4), values[5].getDoubleValue()));
      default: break;
   }
   int32_t count = static_cast<int32_t>(integer(3));
   int32_t bucket;
   switch (parameters[0].getTag()) {
      case TypeTag::Double:
         bucket = NumericRuntime::widthBucketDouble(values[0].getDoubleValue(), values[1].getDoubleValue(), values[2].getDoubleValue(), count);
         break;
      // No scale is passed along, so value, lower and upper end must share one: at scale 2, 5.35
      // within 0.00 to 10.00 is 535 within 0 to 1000.
      case TypeTag::Numeric: bucket = NumericRuntime::widthBucketNumeric(integer(0), integer(1), integer(2), count); break;
      default:
         // The three operands are narrowed to 32 bits, so this branch relies on parameters no
         // wider than that.
         bucket = NumericRuntime::widthBucketInteger(static_cast<int32_t>(integer(0)), static_cast<int32_t>(integer(1)),
                                                     static_cast<int32_t>(integer(2)), count);
         break;
   }
   return SqlValue::fromInteger(bucket, resultType.withNullable(false));
}

}
