// The leaf that reads a subplan shared with other explicit scans through its holder.
#pragma once

#include "cts/algebra/operator/OperatorBases.hpp"

#include <memory>
#include <vector>

namespace norda::algebra {

class IUMapping;
class SharedOperatorHolder;

class ExplicitScan final : public LeafOperator {
   public:
   using LeafOperator::enumerateInputs;

   // One output column: the reference to the shared subplan's IU and the IU the scan defines for it.
   struct Value {
      std::unique_ptr<Expression> source;
      std::unique_ptr<IU> iu;
   };

   // Reads the listed IUs of the holder's operator, defining one new IU of the same type for each.
   ExplicitScan(const std::shared_ptr<SharedOperatorHolder>& holder, const std::vector<const IU*>& sourceIUs);
   // Takes the values as they are.
   ExplicitScan(const std::shared_ptr<SharedOperatorHolder>& holder, std::vector<Value>&& values);
   // Empty; the plan reader reads it afterwards.
   ExplicitScan();
   ~ExplicitScan() override;

   // Moves op into a new holder; op's subplan gets new IU objects and the scan defines the old ones,
   // so that consumers of op keep their references.
   static std::unique_ptr<ExplicitScan> createFor(std::unique_ptr<Operator>&& op);
   // Re-points the values through the mapping (an IU without entry stays) and reads the new holder.
   void redirect(std::shared_ptr<SharedOperatorHolder>&& newHolder, const IUMapping& mapping);

   const std::shared_ptr<SharedOperatorHolder>& getHolder() const { return holder; }
   const std::vector<Value>& getValues() const { return values; }

   // The holder's slot, unless the held operator is a group-by without input.
   void enumerateInputs(const SlotCallback& callback) override;
   void enumerateExpressions(const ExpressionSlotCallback& callback) override;
   void getProduced(IUSet& out) const override;
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override;
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   // The shared subplan is optimized where it was built, or by the first scan of each pass when it stands only
   // behind its scans; in the physical pass a Temp directly over a materialising operator is dropped from it.
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   // The held operator's.
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override;
   const FDInfo& getFDs() override;
   bool isSingleton(bool flag) const override;
   OperatorKind getKind() const override { return OperatorKind::ExplicitScan; }
   void read(json::IO& io) override;
   void write(json::IO& io) const override;

   private:
   // Puts the held Temp's input in place of this scan, its only reader, when the holder allows it; true when done
   // (this scan is then gone).
   bool inlineSingleReader(std::unique_ptr<Operator>& slot);

   std::shared_ptr<SharedOperatorHolder> holder;
   std::vector<Value> values;
};

}
