// Key tuples compared in groups that end before each variable-size key.
#include "cts/codegen/comparison/KeyComparison.hpp"

#include "cts/codegen/comparison/ValueComparison.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

using ir::IRValue;

// Branches to mismatch unless all pending conditions hold, and goes on in a new block when they do.
void flush(CodeGen& codegen, std::vector<IRValue>& pending, ir::BlockId mismatch) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // andAll also empties pending, so the caller's next group starts afresh and no condition is
   // tested twice.
   IRValue all = andAll(codegen, pending);
   ir::BlockId then = ir.createBlock("then", ir.currentFunction());
   codegen.condBr({&codegen, all}, then, mismatch);
   codegen.setInsertBlock(then);
}

// Two strings whose 16-byte values are identical; NULL equal to NULL.
IRValue identicalStrings(CodeGen& codegen, const SqlValue& left, const SqlValue& right) {
   IRValue identical = values::RuntimeStringValue(left.data).eq(values::RuntimeStringValue(right.data)).value;
   return emitNullSafe(codegen, left, right, identical);
}

// Keys int, int, text, int make two groups: the first two are branched on before the text is
// compared, and the text then shares its test with the last int. A variable-size key thus opens a
// group but does not close one. The collators are either empty or hold an entry for each key of a.
void emitKeyComparisons(CodeGen& codegen, std::span<const SqlValue> a, std::span<const SqlValue> b, std::span<const Collator* const> collators,
                        ir::BlockId mismatch, bool fastCheck) {
   std::vector<IRValue> pending;
   for (size_t i = 0; i < a.size(); ++i) {
      // Only the first key finds pending empty, as each pass adds a condition; the test saves a
      // branch on constant true.
      if ((isVariableSize(a[i].type) || isVariableSize(b[i].type)) && !pending.empty()) flush(codegen, pending, mismatch);
      // Keys that are not dynamic strings on both sides take the regular comparison even in the
      // fast check.
      bool identical = fastCheck && a[i].type.isDynamicString() && b[i].type.isDynamicString();
      pending.push_back(identical ? identicalStrings(codegen, a[i], b[i])
                                  : emitNullSafeEqual(codegen, a[i], b[i], collators.empty() ? nullptr : collators[i]));
   }
   if (!pending.empty()) flush(codegen, pending, mismatch);
}

}

IRValue andAll(CodeGen& codegen, std::vector<IRValue>& conditions) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   if (conditions.empty()) return ir.constInt1(true);
   // Each pass ANDs neighbours and carries an odd last one over: five conditions become three,
   // then two, then one, which is three levels deep where a chain would be four.
   while (conditions.size() > 1) {
      std::vector<IRValue> paired;
      for (size_t i = 0; i + 1 < conditions.size(); i += 2) paired.push_back(ir.bitAnd(conditions[i], conditions[i + 1]));
      if (conditions.size() % 2) paired.push_back(conditions.back());
      conditions = std::move(paired);
   }
   IRValue result = conditions.front();
   conditions.clear();
   return result;
}

void emitKeysEqual(CodeGen& codegen, std::span<const SqlValue> a, std::span<const SqlValue> b, std::span<const Collator* const> collators,
                   ir::BlockId mismatch) {
   emitKeyComparisons(codegen, a, b, collators, mismatch, false);
}

void emitKeysIdentical(CodeGen& codegen, std::span<const SqlValue> a, std::span<const SqlValue> b, ir::BlockId mismatch) {
   emitKeyComparisons(codegen, a, b, {}, mismatch, true);
}

}
