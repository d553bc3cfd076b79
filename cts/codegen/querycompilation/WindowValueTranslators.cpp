// lead and lag: the target row from the current one and the offset, and the value read there or the default.
#include "cts/codegen/querycompilation/WindowValueTranslators.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/Window.hpp"
#include "cts/codegen/IfBuilder.hpp"

namespace norda::codegen {

namespace {

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

}

void WindowLeadLagTranslator::provideResult(WindowFunctionState& state) const {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const Type type = info.iu->getType();
   const SqlValue null{SqlValue::makeUndefined(codegen, type), raw(codegen, ir.constInt1(true)), type.withNullable(true)};
   ir::IRValue tuple = getTuplePtr(state.tuples, state.pos);
   ir::IRValue offset = ir.constInt64(1), offsetNull = ir.constInt1(false);
   if (columns.offset >= 0) {
      SqlValue n = columns.stored->load(codegen, tuple, static_cast<uint32_t>(columns.offset));
      offset = ir.kindOf(n.data.value) == ir::Type::Int64 ? n.data.value : ir.sext(n.data.value, ir::Type::Int64);
      if (n.nullIndicator.value != ir::IRValue::None) offsetNull = n.nullIndicator.value;
   }
   // A NULL offset gives NULL, not the default.
   IfBuilder nullOffset(raw(codegen, offsetNull), "LeadLagNullOffset");
   nullOffset.elseBranch();
   // An offset beyond 64 bits from the row wraps below 0, outside every partition.
   ir::IRValue target = info.operation == algebra::AggregateInfo::WindowOperation::Lead ? ir.add(state.pos, offset) : ir.sub(state.pos, offset);
   ir::IRValue inPartition = ir.bitAnd(ir.sge(target, state.pBegin), ir.slt(target, state.pEnd), "targetInPartition");
   IfBuilder reaches(raw(codegen, inPartition), "LeadLagTarget");
   SqlValue value = columns.stored->load(codegen, getTuplePtr(state.tuples, target), static_cast<uint32_t>(columns.value));
   value.type = type;
   reaches.elseBranch();
   SqlValue otherwise = null;
   if (columns.defaultValue >= 0) {
      otherwise = columns.stored->load(codegen, tuple, static_cast<uint32_t>(columns.defaultValue));
      otherwise.type = type;
   }
   SqlValue shifted = reaches.mergeSqlValue(value, otherwise, "shifted");
   setResult(state, info, nullOffset.mergeSqlValue(null, shifted, "leadLag"));
}

}
