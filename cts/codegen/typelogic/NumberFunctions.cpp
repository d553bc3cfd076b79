// width_bucket(operand, low, high, count) by the common type of its first three arguments, random() as a
// call of the run time's generator for every evaluation, and norda_thread_id() as the thread-state slot of the
// worker that evaluates it.
#include "cts/codegen/typelogic/NumberFunctions.hpp"

#include "cts/codegen/proxy/NumericRuntimeProxy.hpp"
#include "cts/codegen/typelogic/StringOperands.hpp"
#include "cts/codegen/builder/ThreadStateContainerProxy.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"

namespace norda::codegen::numberfunctions {

namespace {

using ir::IRValue;
using stringoperands::NaryString;
using stringoperands::raw;
using Value = TypeLogic::Value;
using P = proxy::NumericRuntime;

IRValue widthBucket(CodeGen& c, std::span<const Value> a) {
   auto operand = [&](size_t i) { return raw(c, a[i].value); };
   switch (a[0].type.getTag()) {
      case TypeTag::Double: return P::CwidthBucketDouble::call(operand(0), operand(1), operand(2), operand(3)).value;
      // The three numerics have one scale, so their scaled integers compare as the values.
      case TypeTag::Numeric: return P::CwidthBucketNumeric::call(operand(0), operand(1), operand(2), operand(3)).value;
      default: return P::CwidthBucketInteger::call(operand(0), operand(1), operand(2), operand(3)).value;
   }
}

// The top 53 of 64 random bits as the fraction of a double: every value below 1 is as likely.
IRValue randomDouble(CodeGen& c, std::span<const Value>) {
   ir::IRCodegen& builder = c.getIRBuilder();
   IRValue bits = builder.lshr(P::CrandomBits::call(c).value, builder.constInt64(11));
   return builder.fmul(builder.sint2fp(bits), builder.constFloat64(0x1.0p-53));
}

IRValue threadId(CodeGen& c, std::span<const Value>) { return proxy::ThreadStateContainer::CgetCurrentThreadStateSlot::call(c).value; }

const NaryString widthBucketFunction{widthBucket, TypeTag::Integer}, randomDoubleFunction{randomDouble, TypeTag::Double},
   threadIdFunction{threadId, TypeTag::Integer};

const TypeLogic::NaryEntry naryList[] = {{functionnumbers::WidthBucket, &widthBucketFunction},
                                         {functionnumbers::RandomDouble, &randomDoubleFunction},
                                         {functionnumbers::NordaThreadId, &threadIdFunction}};

}

std::span<const TypeLogic::NaryEntry> naryFunctions() { return naryList; }

}
