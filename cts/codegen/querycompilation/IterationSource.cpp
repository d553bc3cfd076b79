// The next step of a recursive query, and the row bound a limit above it sets.
#include "cts/codegen/querycompilation/IterationSource.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/Iteration.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/Sort.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/RerunSet.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

#include <algorithm>
#include <limits>

namespace norda::codegen {

// The IUs each side's value expressions read are collected first, so each input is translated with
// just those as its required IUs. The function appends to stored, so it must arrive empty:
// position i stands for result IU i, column i of the layout, and value i of both sides.
void translateIterationInputs(CompilationContext& context, const algebra::Iteration& iteration, Pipeline& seedPipeline, Pipeline& stepPipeline,
                              std::vector<const algebra::IU*>& stored, std::optional<CompactStorage>& storage) {
   std::vector<Type> types;
   for (const auto& iu : iteration.getResultIUs()) {
      stored.push_back(iu.get());
      types.push_back(iu->getType());
   }
   storage.emplace(types);
   algebra::IUSet seedNeeded, stepNeeded;
   for (const auto& value : iteration.getLeftValues()) value->collectInputs(seedNeeded);
   for (const auto& value : iteration.getRightValues()) value->collectInputs(stepNeeded);
   context.createOperatorTranslator(*iteration.getSeed(), seedPipeline, seedNeeded);
   // An increment scan inside the recursive input looks up the iteration's translator while it is
   // being constructed and throws if there is none, so that translator must be findable by now.
   context.createOperatorTranslator(*iteration.getStep(), stepPipeline, stepNeeded);
   for (const auto& value : iteration.getLeftValues()) context.getExpressionTranslator(*value);
   for (const auto& value : iteration.getRightValues()) context.getExpressionTranslator(*value);
}

std::vector<SqlValue> evaluateIterationRow(CompilationContext& context, ConsumerContext& consumerContext, const algebra::Iteration& iteration,
                                           bool seed, const std::vector<const algebra::IU*>& stored) {
   const auto& expressions = seed ? iteration.getLeftValues() : iteration.getRightValues();
   std::vector<SqlValue> values;
   for (size_t i = 0; i < expressions.size(); ++i) {
      values.push_back(evaluateExpression(context, consumerContext, *expressions[i]));
      // Only the type is replaced, and no conversion is emitted. Seed and step rows thus reach the
      // layout and the duplicate check with the same column types.
      values.back().type = stored[i]->getType();
   }
   return values;
}

// Called while the end of the step pipeline is generated. The iteration is passed as the changed
// operator, so increment scans reading it add their own pipelines to the set.
void emitNextStep(CompilationContext& context, const algebra::Iteration& iteration, Pipeline& stepPipeline) {
   RerunSet rerun;
   rerun.addPipeline(stepPipeline);
   OperatorTranslator* step = context.lookupTranslator(*iteration.getStep());
   if (!step) RuntimeException::throwAssertionFailed("the recursive input of an iteration has no translator");
   step->forceRerun(rerun);
   step->collectPipelinesForRerun(rerun, iteration);
   rerun.apply(context.getQueryStatePointer());
}

// The presence of the counter member is what the emit functions below test. A bound must therefore
// be set before any of them runs, or rows would be counted without the reset to 0.
void IterationSource::endAfterRows(CompilationContext& context, uint64_t rows) {
   if (!storedRows) {
      storedRows = context.getQueryState().declareMember("iterationStoredRows", ir::Type::Int64);
      rowsNeeded = rows;
   }
   rowsNeeded = std::min(rowsNeeded, rows);
}

// Without this store, a rebuilt result would start from the old count and could end its recursion
// too early.
void IterationSource::emitResetStoredRows(CompilationContext& context) const {
   if (!storedRows) return;
   context.getQueryState().emitStore(values::RawValue{&context.getCodeGen(), context.getQueryStatePointer()}, *storedRows, values::UInt64::constant(context.getCodeGen(), 0));
}

void IterationSource::emitCountStoredRow(CompilationContext& context) const {
   if (!storedRows) return;
   CodeGen& codegen = context.getCodeGen();
   const QueryStateLayout& state = context.getQueryState();
   const values::UInt64 count(&codegen, state.emitLoad(values::RawValue{&codegen, context.getQueryStatePointer()}, *storedRows).value);
   state.emitStore(values::RawValue{&codegen, context.getQueryStatePointer()}, *storedRows, count.add(values::UInt64::constant(codegen, 1)));
}

// The bound is compiled in as a constant, while the count is read at run time. With a bound of 5,
// a seed of 3 rows and a step of 4 give 7, so no further step runs; a step is not cut short, so
// more rows than needed may be stored.
ir::IRValue IterationSource::emitRowsReached(CompilationContext& context) const {
   CodeGen& codegen = context.getCodeGen();
   if (!storedRows) return values::UInt1::constant(codegen, false).value;
   const values::UInt64 count(&codegen, context.getQueryState().emitLoad(values::RawValue{&codegen, context.getQueryStatePointer()}, *storedRows).value);
   return count.uge(values::UInt64::constant(codegen, rowsNeeded)).value;
}

void endIterationBelowLimit(CompilationContext& context, const algebra::Sort& sort) {
   if (!sort.getOrder().empty() || !sort.getSortGroups().empty() || sort.getDistinct() != 0 || sort.getCount() == 0) return;
   uint64_t count = sort.getCount(), offset = sort.getOffset();
   // The sum saturates: count 10 and offset 5 give 15, but an offset of the maximum minus 3 would
   // wrap round to 6 and end the recursion far too early.
   uint64_t rows = offset > std::numeric_limits<uint64_t>::max() - count ? std::numeric_limits<uint64_t>::max() : count + offset;
   const algebra::Operator* below = sort.getInput();
   while (below && below->getKind() == algebra::OperatorKind::Map) below = static_cast<const algebra::Map&>(*below).getInput();
   // Behind any operator other than a Map, the number of rows read here says nothing certain about
   // the rows the iteration must store, so no bound is set.
   if (!below || below->getKind() != algebra::OperatorKind::Iteration) return;
   if (auto* source = dynamic_cast<IterationSource*>(context.lookupTranslator(*below))) source->endAfterRows(context, rows);
}

}
