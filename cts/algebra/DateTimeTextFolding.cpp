// Folding to_char, to_timestamp and to_date of constants: dates as the instant of their midnight in the session's
// zone and times as intervals, as generated code passes them.
#include "cts/algebra/DateTimeTextFolding.hpp"

#include "infra/util/DateTimeRuntime.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/datetime/DateTimeFormatting.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/runtime/datetime/TransactionTimeZone.hpp"

#include <algorithm>
#include <string>

namespace norda::algebra {

namespace {

std::string textOf(const SqlValue& value) {
   RuntimeString text = value.getType().getTag() == TypeTag::Char1 ? value.castTo(Type(TypeTag::Varchar, false), ErrorHandling::Trap).getRuntimeString()
                                                                   : value.getRuntimeString();
   return std::string(text.data(), text.length());
}

RuntimeString viewOf(const std::string& text) { return RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())); }

}

// The gate for foldDateTimeText, which does not check the types again and treats whatever it does
// not list as a timestamp. A type admitted here therefore needs its own case there, unless it is
// formatted like a timestamp.
bool isFoldedDateTimeText(uint32_t functionId, std::span<const Type> argumentTypes) {
   if (argumentTypes.size() != 2 || !argumentTypes[1].isString()) return false;
   switch (functionId) {
      case functionnumbers::ToTimestamp:
      case functionnumbers::ToDate: return argumentTypes[0].isString();
      case functionnumbers::ToChar: break;
      default: return false;
   }
   switch (argumentTypes[0].getTag()) {
      case TypeTag::Date:
      case TypeTag::Time:
      case TypeTag::Timestamp:
      case TypeTag::TimestampTZ:
      case TypeTag::Interval: return true;
      default: return false;
   }
}

SqlValue foldDateTimeText(uint32_t functionId, std::span<const SqlValue> arguments, Type resultType) {
   // Comes first, so that no text or data is read from a NULL argument.
   if (std::any_of(arguments.begin(), arguments.end(), [](const SqlValue& a) { return a.isNull(); }))
      return SqlValue::makeDefault(resultType.withNullable(true));
   std::string pattern = textOf(arguments[1]);
   // Both parsing functions take the text first and the pattern second, and pass an empty pattern
   // on to the parser.
   if (functionId == functionnumbers::ToTimestamp || functionId == functionnumbers::ToDate) {
      std::string text = textOf(arguments[0]);
      if (functionId == functionnumbers::ToDate)
         return SqlValue::fromData(data128_t{DateTimeFormatting::textToDate(viewOf(text), viewOf(pattern)), 0}, false, resultType);
      return SqlValue::fromData(data128_t{DateTimeFormatting::textToTimestamp(viewOf(text), viewOf(pattern)), 0}, false, resultType);
   }
   // An empty pattern makes to_char NULL, whatever the date or time; the result type is widened to
   // nullable to hold that.
   if (pattern.empty()) return SqlValue::makeDefault(resultType.withNullable(true));
   data128_t data = arguments[0].getData();
   std::string result;
   switch (arguments[0].getType().getTag()) {
      case TypeTag::Interval: result = DateTimeFormatting::formatInterval(data, pattern); break;
      // A time uses just the low half of the data; the high half is set to zero so that the
      // interval formatter sees nothing else in it.
      case TypeTag::Time: result = DateTimeFormatting::formatInterval(data128_t{data.low, 0}, pattern); break;
      // A date counts days: day 1 becomes 86,400,000,000 microseconds of local time, which
      // localToUtc turns into an instant. The formatter is then called with true, as for a
      // timestamp with time zone. Leaving out either step would shift the printed day or time in
      // zones other than UTC.
      case TypeTag::Date: result = DateTimeFormatting::formatTimestamp(localToUtc(data.low * DateTimeRuntime::microsecondsPerDay), pattern, true); break;
      // Given the gate above, Timestamp and TimestampTZ arrive here. The flag is true for the one
      // with a time zone, and a plain timestamp is formatted from its stored value without
      // conversion.
      default: result = DateTimeFormatting::formatTimestamp(data.low, pattern, arguments[0].getType().getTag() == TypeTag::TimestampTZ);
   }
   return SqlValue::fromStringCopy(result, resultType);
}

}
