// Calls of run-time functions emitted into the IR of a generated function.
#include "cts/codegen/CodeGen.hpp"

#include "ir/IRCodegen.hpp"

#include <vector>

namespace norda::codegen {

values::RawValue CodeGen::callRuntime(ir::IRFunction function, std::span<const values::RawValue> arguments) {
   // Most run-time functions take few arguments: those fit without a heap allocation.
   constexpr size_t inlineCount = 32;
   ir::IRValue inlineValues[inlineCount];
   std::vector<ir::IRValue> heapValues;
   std::span<ir::IRValue> values;
   if (arguments.size() <= inlineCount) {
      values = std::span<ir::IRValue>(inlineValues, arguments.size());
   } else {
      heapValues.resize(arguments.size());
      values = heapValues;
   }
   for (size_t i = 0; i < arguments.size(); ++i) values[i] = arguments[i].value;
   return {this, builder.call(function, values)};
}

}
