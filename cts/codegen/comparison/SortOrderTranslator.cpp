// The three-way comparison of ORDER BY criteria: folded without branches over fixed-size keys, with an early exit
// to "compareDone" in front of each variable-size key after the first.
#include "cts/codegen/comparison/SortOrderTranslator.hpp"

#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/layout/KeyValueLayout.hpp"
#include "cts/codegen/comparison/ValueComparison.hpp"
#include "ir/IRCodegen.hpp"

#include <vector>

namespace norda::codegen {

namespace {

using ir::IRValue;

// The criteria over the consecutive key columns of a tuple and the right operands the producer gives.
template <class Right>
IRValue compareTupleKeys(CodeGen& codegen, const KeyValueLayout& storage, uint32_t keyOffset, std::span<const SortOrderTranslator::SortCriterion> criteria,
                         IRValue tuple, Right&& right) {
   std::vector<SortOrderTranslator::CriterionOperands> operands;
   // Only the producers are built here and no load is emitted yet. Each one keeps its own column
   // and index by value, but refers to right, so the list must be used up before this function
   // returns.
   for (uint32_t i = 0; i < criteria.size(); ++i)
      operands.push_back({criteria[i], [&codegen, &storage, tuple, column = keyOffset + i, i, &right] {
                             return std::pair<SqlValue, SqlValue>(storage.loadColumn(codegen, tuple, column), right(i));
                          }});
   return SortOrderTranslator::compareCriteria(codegen, operands);
}

}

IRValue SortOrderTranslator::compareCriteria(CodeGen& codegen, std::span<const CriterionOperands> criteria) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // Returning before any block is created leaves no unreachable "compareDone" behind.
   if (criteria.empty()) return ir.constInt32(0);
   ir::BlockId done = ir.createBlock("compareDone", ir.currentFunction());
   IRValue accumulated = IRValue::None;
   std::vector<std::pair<IRValue, ir::BlockId>> incoming;
   for (const CriterionOperands& element : criteria) {
      const SortCriterion& criterion = element.criterion;
      // For keys (int, varchar, int), the first int is compared in the starting block, then comes
      // the exit test, and the varchar and last int are folded together in "compareNext".
      if (accumulated != IRValue::None && (isVariableSize(criterion.leftType) || isVariableSize(criterion.rightType))) {
         // The earlier criteria decide unless they are all equal: then this one is loaded and compared.
         incoming.emplace_back(accumulated, ir.currentBlock);
         ir::BlockId next = ir.createBlock("compareNext", ir.currentFunction());
         codegen.condBr(values::Int32(&codegen, accumulated).isNotZero(), done, next);
         codegen.setInsertBlock(next);
         // In this block the earlier result is known to be 0, so folding starts afresh and the
         // next order needs no mask.
         accumulated = IRValue::None;
      }
      // Called only after the insert block is set, so that the loads land behind the early exit
      // and are skipped once an earlier key decides.
      auto [left, right] = element.operands();
      // Swapping the operands also flips where NULLs go, hence the negation. With nullsFirst, NULL
      // against 5 descending becomes 5 against NULL with NULLs last, which gives -1, so the NULL
      // row still sorts first.
      IRValue order = criterion.descending ? emitCompare(codegen, right, left, !criterion.nullsFirst, criterion.collator, element.stored.swapped())
                                           : emitCompare(codegen, left, right, criterion.nullsFirst, criterion.collator, element.stored);
      if (accumulated == IRValue::None) {
         accumulated = order;
      } else {
         // All ones exactly while the result so far is 0, so that the first non-zero result stays.
         IRValue undecided = ir.sext(ir.isZero(accumulated), ir::Type::Int32);
         // With -1 so far the mask is 0 and -1 stays; with 0 so far the mask is -1 and the new
         // order passes through whole.
         accumulated = ir.bitOr(accumulated, ir.bitAnd(undecided, order), "order");
      }
   }
   // A string comparison emits blocks of its own, so the block that branches to done is the
   // current one, not necessarily the last "compareNext".
   incoming.emplace_back(accumulated, ir.currentBlock);
   codegen.br(done);
   codegen.setInsertBlock(done);
   bool same = true;
   for (const auto& [value, block] : incoming) same = same && value == incoming.front().first;
   // Without an early exit there is a single incoming value, which is returned directly and needs
   // no phi.
   if (same) return incoming.front().first;
   values::RawValue merged = codegen.createPhi(values::Int32::irType(), static_cast<uint32_t>(incoming.size()));
   // One entry for each branch into done: the early exits in order, then the fall-through.
   for (uint32_t i = 0; i < incoming.size(); ++i) codegen.setPhiIncoming(merged, i, {&codegen, incoming[i].first}, incoming[i].second);
   return merged.value;
}

IRValue SortOrderTranslator::evaluateCompare(CodeGen& codegen, const KeyValueLayout& storage, uint32_t keyOffset,
                                             std::span<const SortCriterion> criteria, IRValue left, IRValue right) {
   return compareTupleKeys(codegen, storage, keyOffset, criteria, left,
                           [&](uint32_t i) { return storage.loadColumn(codegen, right, keyOffset + i); });
}

IRValue SortOrderTranslator::evaluateCompareForPartition(CodeGen& codegen, const KeyValueLayout& storage, uint32_t keyOffset,
                                                         std::span<const SortCriterion> criteria, IRValue tuple,
                                                         std::span<const SqlValue> values) {
   // The values are indexed by criterion, without keyOffset, so there must be at least as many as
   // criteria.
   return compareTupleKeys(codegen, storage, keyOffset, criteria, tuple, [&](uint32_t i) { return values[i]; });
}

ir::IRFunction SortOrderTranslator::generateComparator(CodeGen& codegen, const KeyValueLayout& storage, uint32_t keyOffset,
                                                       std::span<const SortCriterion> criteria) {
   values::RawValue left, right;
   const ir::Type pointer(ir::Type::Ptr);
   const FunctionArgument parameters[] = {{pointer, "leftTuple", &left}, {pointer, "rightTuple", &right}};
   FunctionHelper function(codegen, "comparator", values::Int32::irType(), parameters);
   // The parameters' values are read only after the helper has been constructed with pointers to
   // them.
   codegen.ret({&codegen, evaluateCompare(codegen, storage, keyOffset, criteria, left.value, right.value)});
   return function.finish();
}

}
