// The fold of width_bucket over integers, numerics at one scale and doubles.
#include "cts/algebra/NumberFunctionFolding.hpp"

#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"

#include <vector>

namespace norda::algebra {

bool isFoldedNumberFunction(uint32_t functionId) { return functionId == functionnumbers::WidthBucket; }

SqlValue foldNumberFunction(uint32_t, std::span<const SqlValue> arguments, std::span<const Type> parameters, Type resultType) {
   std::vector<SqlValue> values;
   for (size_t i = 0; i < arguments.size(); ++i) {
      if (arguments[i].isNull()) return SqlValue::makeDefault(resultType.withNullable(true));
      values.push_back(arguments[i].getType() == parameters[i] ? arguments[i] : arguments[i].castTo(parameters[i], ErrorHandling::Trap));
   }
   auto integer = [&](size_t i) { return values[i].getIntegerValue(parameters[i]); };
   int32_t count = static_cast<int32_t>(integer(3));
   int32_t bucket;
   switch (parameters[0].getTag()) {
      case TypeTag::Double:
         bucket = NumericRuntime::widthBucketDouble(values[0].getDoubleValue(), values[1].getDoubleValue(), values[2].getDoubleValue(), count);
         break;
      case TypeTag::Numeric: bucket = NumericRuntime::widthBucketNumeric(integer(0), integer(1), integer(2), count); break;
      default:
         bucket = NumericRuntime::widthBucketInteger(static_cast<int32_t>(integer(0)), static_cast<int32_t>(integer(1)),
                                                     static_cast<int32_t>(integer(2)), count);
         break;
   }
   return SqlValue::fromInteger(bucket, resultType.withNullable(false));
}

}
