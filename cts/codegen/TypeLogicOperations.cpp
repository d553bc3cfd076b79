// The emitters the operation bases of the type logic share: the NULL handling of simple comparisons and simple
// unary and binary functions around the comparison or function of the values.
#include "cts/codegen/types/TypeLogic.hpp"

#include "cts/codegen/CodeGen.hpp"
#include "cts/codegen/SqlValue.hpp"
#include "cts/codegen/TruthValues.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

// Emits a type's own comparison or function of plain values wrapped in SQL's NULL rules. Ordinary
// comparisons and the functions yield NULL when an operand is NULL, while Is and IsNot treat NULL
// as a comparable value and yield a result that is never NULL. Functions that must not run on a
// NULL's data go through emitWhereNotNull, which branches around them. An indicator of None means
// never NULL and saves the extra code.
TypeLogic::Value TypeLogic::SimpleComparison::emitComparison(CodeGen& codegen, ComparisonMode mode, const Value& left,
                                                              const Value& right) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const bool nullable = left.null != ir::IRValue::None || right.null != ir::IRValue::None;
   if (mode != ComparisonMode::Is && mode != ComparisonMode::IsNot) {
      ir::IRValue result = emitValueComparison(codegen, mode, left.value, right.value);
      return {result, truth::orOf(builder, left.null, right.null), Type(TypeTag::Bool, nullable)};
   }
   ComparisonMode valueMode = mode == ComparisonMode::Is ? ComparisonMode::Equal : ComparisonMode::NotEqual;
   ir::IRValue values = emitValueComparison(codegen, valueMode, left.value, right.value);
   if (!nullable) return {values, ir::IRValue::None, Type(TypeTag::Bool, false)};
   // Two NULLs are the same, a NULL and a value differ, two values compare as values.
   ir::IRValue bothNull = builder.bitAnd(truth::isTrue(builder, left.null), truth::isTrue(builder, right.null));
   ir::IRValue neitherNull = builder.bitAnd(truth::notOf(builder, left.null), truth::notOf(builder, right.null));
   // For NULL against 5 both flags are false, so Is gives false and IsNot true. For two NULLs
   // bothNull makes Is true and IsNot false.
   ir::IRValue byNulls = mode == ComparisonMode::Is ? bothNull : truth::notOf(builder, builder.bitOr(bothNull, neitherNull));
   // The comparison also ran on the data of NULLs, so neitherNull masks its result.
   ir::IRValue result = builder.bitOr(byNulls, builder.bitAnd(neitherNull, values));
   return {result, ir::IRValue::None, Type(TypeTag::Bool, false)};
}

ir::IRValue TypeLogic::emitWhereNotNull(CodeGen& codegen, ir::IRValue null, const Type& resultType, const std::function<ir::IRValue()>& emit,
                                        ir::IRValue* failure) {
   if (null == ir::IRValue::None) return emit();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::BlockId before = codegen.getCurrentBlock();
   ir::BlockId compute = builder.createBlock("notNull", builder.currentFunction());
   ir::BlockId join = builder.createBlock("nullJoin", builder.currentFunction());
   // Emitted ahead of the branch, because the phi takes it on the edge from this block.
   ir::IRValue zero = SqlValue::makeUndefined(codegen, resultType).value;
   builder.condBr(null, join, compute);
   codegen.setInsertBlock(compute);
   ir::IRValue value = emit();
   // emit may have moved on to blocks of its own, so the phi's predecessor is the block current
   // now, which need not be compute.
   ir::BlockId computed = codegen.getCurrentBlock();
   builder.br(join);
   codegen.setInsertBlock(join);
   ir::IRValue phi = builder.phi(SqlValue::getIRKind(resultType), 2, "value");
   builder.setPhiIncoming(phi, 0, zero, before);
   builder.setPhiIncoming(phi, 1, value, computed);
   // Read after emit, which may have set it. The flag is computed on the notNull path alone, so a
   // second phi supplies false for NULL.
   if (failure && *failure != ir::IRValue::None) {
      ir::IRValue failed = builder.phi(ir::Type::Int1, 2, "failed");
      builder.setPhiIncoming(failed, 0, builder.constInt1(false), before);
      builder.setPhiIncoming(failed, 1, *failure, computed);
      *failure = failed;
   }
   return phi;
}

TypeLogic::Value TypeLogic::SimpleUnaryFunction::emitUnary(CodeGen& codegen, const Value& operand) const {
   Type type = getResultType(operand.type);
   // A function that cannot raise runs on a NULL's data too, its result hidden by the indicator.
   // One that can raise is branched around, or a NULL could cause an error.
   if (operand.null == ir::IRValue::None || !canRaise()) return {emitValue(codegen, operand.value), operand.null, type};
   return {emitWhereNotNull(codegen, operand.null, type, [&] { return emitValue(codegen, operand.value); }), operand.null, type};
}

TypeLogic::Value TypeLogic::SimpleBinaryFunction::emitBinary(CodeGen& codegen, const Value& left, const Value& right) const {
   ir::IRValue null = truth::orOf(codegen.getIRBuilder(), left.null, right.null);
   Type type = getResultType(left.type, right.type).withNullable(null != ir::IRValue::None);
   if (null == ir::IRValue::None) return {emitValue(codegen, left.value, right.value), null, type};
   // Unlike the unary case, this branches whenever an operand is nullable, without asking
   // canRaise.
   return {emitWhereNotNull(codegen, null, type, [&] { return emitValue(codegen, left.value, right.value); }), null, type};
}

}
