// The built-in functions whose value of a timestamptz, or of text read as one, depends on the session's time zone.
#include "cts/algebra/SessionZoneReads.hpp"

#include "cts/algebra/DateTimeTextFolding.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"

#include <algorithm>

namespace norda::algebra {

// Decides by function number and argument types whether a call's value depends on the session's
// zone. Folded date and time text is settled first, as to_timestamp takes text and would fail the
// timestamptz test after it.
bool readsSessionZone(uint32_t functionId, std::span<const Type> argumentTypes) {
   namespace f = functionnumbers;
   auto isInstant = [](const Type& type) { return type.getTag() == TypeTag::TimestampTZ; };
   if (isFoldedDateTimeText(functionId, argumentTypes)) return functionId == f::ToTimestamp || isInstant(argumentTypes[0]);
   if (std::none_of(argumentTypes.begin(), argumentTypes.end(), isInstant)) return false;
   // Relies on the extract functions being numbered without strangers in between. The epoch is the
   // same in every zone.
   if (functionId >= f::ExtractCentury && functionId <= f::ExtractYear) return functionId != f::ExtractEpoch;
   switch (functionId) {
      case f::DatePart:
      case f::DateTrunc:
      case f::Age: return true;
      case f::Add:
      case f::Sub: return std::any_of(argumentTypes.begin(), argumentTypes.end(), [](const Type& type) { return type.getTag() == TypeTag::Interval; });
      default: return false;
   }
}

}
