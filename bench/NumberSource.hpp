// The source of the operator benchmarks: a leaf operator that produces the numbers below a count as one bigint
// column, each masked (i & mask) so that a benchmark can key them into groups, and its translator, which drives the
// pipeline from one worker in a loop over the numbers. No stored table is needed to feed the measured operators.
#pragma once

#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/OperatorBases.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineDriver.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "ir/IRCodegen.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace norda::codegen::bench {

// The numbers 0 to count - 1, each as i & mask (mask -1 keeps them whole); the code of the pipeline they feed is
// parallel or serial as parallel says.
class Numbers final : public algebra::LeafOperator {
   public:
   Numbers(int64_t count, bool parallel, int64_t mask = -1)
      : count(count), mask(mask), parallel(parallel), number(std::make_unique<algebra::IU>(Type(TypeTag::BigInt, false))) {
      cardinality = static_cast<double>(count);
   }
   const algebra::IU* getNumber() const { return number.get(); }
   int64_t getCount() const { return count; }
   int64_t getMask() const { return mask; }
   bool isParallel() const { return parallel; }

   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   void getProduced(algebra::IUSet& out) const override { out.insert(number.get()); }
   void getProducedIUs(std::vector<std::unique_ptr<algebra::IU>*>& out) override { out.push_back(&number); }
   void unnest(UnnestingInfo&, std::unique_ptr<Operator>&) override {}
   void optimize(OptimizerPass, std::unique_ptr<Operator>&, OptimizerContext&&) override {}
   double estimateOutputCardinality() const override { return cardinality; }
   void estimateCostBounds(double& lower, double& upper) const override { lower = upper = cardinality; }
   const FDInfo& getFDs() override {
      if (!fds) fds = std::make_unique<FDInfo>();
      return *fds;
   }
   bool isSingleton(bool) const override { return false; }
   // The leaf poses as the extract-file scan, a source the server has no translator for.
   algebra::OperatorKind getKind() const override { return algebra::OperatorKind::RVXScan; }
   void read(json::IO&) override {}
   void write(json::IO&) const override {}

   private:
   int64_t count;
   int64_t mask;
   bool parallel;
   std::unique_ptr<algebra::IU> number;
};

// Drives its pipeline with one worker that loops over the numbers.
class NumbersTranslator final : public OperatorTranslator, public PipelineDriver {
   public:
   NumbersTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs)
      : OperatorTranslator(op, context, pipeline, requiredIUs) {
      pipeline.setDriver(*this, numbers().isParallel() ? Pipeline::parallelMode : 0);
   }
   void consume(ConsumerContext&) override {}
   void drivePipeline(PipelineContext& pipelineContext) override {
      pipeline.launchSerial(pipelineContext, [&](ConsumerContext& consumerContext, std::span<const ir::IRValue>) {
         CodeGen& codegen = getCodeGen();
         ir::IRCodegen& ir = codegen.getIRBuilder();
         ir::IRFunction function = ir.currentFunction();
         ir::BlockId before = ir.currentBlock;
         ir::BlockId loop = ir.createBlock("numbers", function);
         ir::BlockId done = ir.createBlock("numbersDone", function);
         ir.br(loop);
         codegen.setInsertBlock(loop);
         ir::IRValue i = ir.phi(ir::Type::Int64, 2, "number");
         ir.setPhiIncoming(i, 0, ir.constInt64(0), before);
         {
            ConsumerContext row = ConsumerContext::derive(consumerContext, false);
            SqlValue value;
            value.type = Type(TypeTag::BigInt, false);
            value.data = {&codegen, numbers().getMask() == -1 ? i : ir.bitAnd(i, ir.constInt64(numbers().getMask()), "masked")};
            row.setIUValue(*numbers().getNumber(), value);
            row.leaveOperator();
         }
         ir::IRValue next = ir.add(i, ir.constInt64(1), "nextNumber");
         ir.setPhiIncoming(i, 1, next, ir.currentBlock);
         ir.condBr(ir.ult(next, ir.constInt64(numbers().getCount())), loop, done);
         codegen.setInsertBlock(done);
      });
   }

   private:
   const Numbers& numbers() const { return static_cast<const Numbers&>(op); }
};

inline const bool numbersRegistered = TranslationMapping::registerClass<NumbersTranslator>(algebra::OperatorKind::RVXScan);

}
