// The code of interval-table lookups. The table's ends form a non-decreasing sequence: the range's lower end
// (when bounded, with its inclusiveness flipped: it ends the part below the range), each interval's lower and
// upper end, the range's upper end (flipped likewise). The first end not less than the value decides: a lower
// end matches only when inclusive and equal; an upper end matches unless exclusive and equal; past the last end
// the value matches when it lies above a bounded range.
#include "cts/codegen/querycompilation/IntervalTableLookupTranslator.hpp"

#include "cts/algebra/IntervalTableLookup.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/TruthTest.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/SimpleExpressionTranslators.hpp"
#include "ir/IRCodegen.hpp"

#include <vector>

namespace norda::codegen {

namespace {

const algebra::IntervalTableLookup& lookupOf(const algebra::Expression& expression) {
   return static_cast<const algebra::IntervalTableLookup&>(expression);
}

struct End {
   const norda::SqlValue* value;
   bool inclusive;
};

// The sequence of ends; lowerParity is the parity of the positions of lower ends.
std::vector<End> endsOf(const algebra::IntervalTable& table, uint64_t& lowerParity) {
   std::vector<End> ends;
   lowerParity = table.range.lower.isBounded() ? 1 : 0;
   if (table.range.lower.isBounded()) ends.push_back({&table.range.lower.value, !table.range.lower.inclusive});
   for (const auto& interval : table.intervals) {
      ends.push_back({&interval.lower.value, interval.lower.inclusive});
      ends.push_back({&interval.upper.value, interval.upper.inclusive});
   }
   if (table.range.upper.isBounded()) ends.push_back({&table.range.upper.value, !table.range.upper.inclusive});
   return ends;
}

class LookupEmitter {
   public:
   LookupEmitter(CodeGen& codegen, const algebra::IntervalTableLookup& lookup, const SqlValue& value, ir::BlockId match, ir::BlockId noMatch)
      : codegen(codegen), builder(codegen.getIRBuilder()), lookup(lookup), value(value), match(match), noMatch(noMatch) {
      ends = endsOf(lookup.getTable(), lowerParity);
   }

   void emit() { emitRange(0, ends.size()); }

   private:
   // The first end not less than the value lies in [first, last]; last may be the end count.
   void emitRange(uint64_t first, uint64_t last) {
      if (first == last) return emitDecision(first);
      uint64_t middle = first + (last - first) / 2;
      ir::IRFunction function = builder.currentFunction();
      ir::BlockId above = values::BasicBlock::inFunction(codegen, "aboveEnd", function).getId();
      ir::BlockId notAbove = values::BasicBlock::inFunction(codegen, "notAboveEnd", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, test(TypeLogic::ComparisonMode::Less, middle)}), above, notAbove);
      codegen.setInsertBlock(above);
      emitRange(middle + 1, last);
      codegen.setInsertBlock(notAbove);
      emitRange(first, middle);
   }

   void emitDecision(uint64_t position) {
      if (position == ends.size()) {
         codegen.br(lookup.getTable().range.upper.isBounded() ? match : noMatch);
         return;
      }
      bool lowerEnd = (position & 1) == lowerParity;
      bool inclusive = ends[position].inclusive;
      if (lowerEnd && !inclusive) {
         codegen.br(noMatch);
      } else if (lowerEnd) {
         codegen.condBr(values::UInt1(values::RawValue{&codegen, test(TypeLogic::ComparisonMode::Equal, position)}), match, noMatch);
      } else if (inclusive) {
         codegen.br(match);
      } else {
         codegen.condBr(values::UInt1(values::RawValue{&codegen, test(TypeLogic::ComparisonMode::Equal, position)}), noMatch, match);
      }
   }

   // 1-bit: "end <mode> value" holds; a NULL value takes the false way, its result is NULL anyway.
   ir::IRValue test(TypeLogic::ComparisonMode mode, uint64_t position) {
      SqlValue end = emitConstant(codegen, *ends[position].value);
      return emitIsTrue(codegen, emitValueComparison(codegen, lookup, mode, end, value));
   }

   CodeGen& codegen;
   ir::IRCodegen& builder;
   const algebra::IntervalTableLookup& lookup;
   const SqlValue& value;
   ir::BlockId match, noMatch;
   std::vector<End> ends;
   uint64_t lowerParity = 0;
};

}

IntervalTableLookupTranslator::IntervalTableLookupTranslator(const algebra::Expression& expression, CompilationContext& context)
   : ExpressionTranslator(expression, context) {
   const algebra::IntervalTableLookup& lookup = lookupOf(expression);
   if (lookup.getTable().collate) refuseExpression(lookup);
   prepareChild(lookup.getInput());
}

SqlValue IntervalTableLookupTranslator::deriveValue(ConsumerContext& consumer) {
   const algebra::IntervalTableLookup& lookup = lookupOf(expression);
   CodeGen& codegen = consumer.getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   SqlValue value = evaluateChild(consumer, lookup.getInput());
   ir::BlockId match = values::BasicBlock::inFunction(codegen, "IntervalTableLookupMatch", function).getId();
   ir::BlockId noMatch = values::BasicBlock::inFunction(codegen, "IntervalTableLookupNoMatch", function).getId();
   ir::BlockId done = values::BasicBlock::inFunction(codegen, "IntervalTableLookupDone", function).getId();
   LookupEmitter(codegen, lookup, value, match, noMatch).emit();
   codegen.setInsertBlock(match);
   codegen.br(done);
   codegen.setInsertBlock(noMatch);
   codegen.br(done);
   codegen.setInsertBlock(done);
   ir::IRValue found = codegen.createPhi(ir::Type(ir::Type::Int1), 2, "IntervalTableLookupResult").value;
   codegen.setPhiIncoming({&codegen, found}, 0, {&codegen, builder.constInt1(!lookup.isNegated())}, match);
   codegen.setPhiIncoming({&codegen, found}, 1, {&codegen, builder.constInt1(lookup.isNegated())}, noMatch);
   SqlValue result{{&codegen, found}, value.nullIndicator, Type(TypeTag::Bool, value.nullIndicator.value != ir::IRValue::None)};
   return conformValue(codegen, lookup, result);
}

}
