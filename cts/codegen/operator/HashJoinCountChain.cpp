// The count chain of right outer joins that need nothing of their left sides: the lowest join of the stack counts a
// right tuple's partners in every join of it and hands the tuple past the others as often as they would emit it.
#include "cts/codegen/operator/HashJoinCallbacks.hpp"

#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/QueryRuntimeProxy.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

void HashJoinTranslator::probeCountChain(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRFunction function = ir.currentFunction();
   const ir::Type counterType(ir::Type::Int64);
   ConsumerContext right = ConsumerContext::derive(consumerContext, false);
   ir::IRValue total = codegen.createAlloca(counterType, "total").value;
   ir::IRValue local = codegen.createAlloca(counterType, "local").value;
   ir.store(counterType, total, ir.constInt64(1), {});
   ir::IRValue queryResources = getQueryResources();
   // The joins of the chain above this one, which the tuple passes by.
   uint32_t skipped = 0;
   for (HashJoinTranslator* member = this;; member = member->countChainNext, ++skipped) {
      ir.store(counterType, local, ir.constInt64(0), {});
      // A right tuple whose key cannot match or whose right residuals fail has no partner here: it counts once.
      Keys keys = member->computeKeys(right, member->translation.getCondition().rightKeys);
      ir::BlockId probed = values::BasicBlock::inFunction(codegen, "afterProbe", function).getId();
      if (keys.failed != ir::IRValue::None) {
         ir::BlockId probe = values::BasicBlock::inFunction(codegen, "checkTypeViolation", function).getId();
         codegen.condBr(values::UInt1(values::RawValue{&codegen, keys.failed}), probed, probe);
         codegen.setInsertBlock(probe);
      }
      {
         ConsumerContext residuals = ConsumerContext::derive(right, true);
         ir::IRValue residualNull = ir::IRValue::None;
         member->emitResidualChecks(residuals, member->translation.getCondition().rightResiduals, false, probed, residualNull);
         ConsumerContext pairs = ConsumerContext::derive(residuals, true);
         ProbeRightCount count(*member, pairs, local);
         count.queryResources = values::RawValue{&codegen, queryResources};
         member->table.emitLookupOrInsert(codegen, member->getState(), keys.values, &count, nullptr);
         codegen.brIfOpen(probed);
      }
      codegen.setInsertBlock(probed);
      ir::IRValue matches = ir.load(counterType, local, {}, "matches");
      ir::IRValue emitted = ir.select(ir.isZero(matches), ir.constInt64(1), matches, "emitted");
      ir.store(counterType, total, ir.mul(ir.load(counterType, total, {}), emitted), {});
      if (member->countChainNext == member) break;
   }

   ir::IRValue count = ir.load(counterType, total, {}, "total");
   ir::BlockId entry = codegen.getCurrentBlock();
   ir::BlockId loop = values::BasicBlock::inFunction(codegen, "Matches", function).getId();
   ir::BlockId done = values::BasicBlock::inFunction(codegen, "MatchesDone", function).getId();
   codegen.br(loop);
   codegen.setInsertBlock(loop);
   ir::IRValue index = codegen.createPhi(ir::Type(ir::Type::Int64), 2, "index").value;
   {
      ConsumerContext output = ConsumerContext::deriveTowardsSink(right, skipped);
      output.leaveOperator();
   }
   if (codegen.isBlockTerminated()) RuntimeException::throwAssertionFailed("the consumer of a count chain ended its block");
   proxy::QueryRuntime::CcheckForCancelation::call(values::RawValue{&codegen, queryResources});
   ir::IRValue next = ir.add(index, ir.constInt64(1));
   codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.ult(next, count)}), loop, done);
   codegen.setPhiIncoming({&codegen, index}, 0, {&codegen, ir.constInt64(0)}, entry);
   codegen.setPhiIncoming({&codegen, index}, 1, {&codegen, next}, codegen.getCurrentBlock());
   codegen.setInsertBlock(done);
}

}
