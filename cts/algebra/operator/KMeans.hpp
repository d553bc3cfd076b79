// The operator of the k-means table function: passes every input row on with the number of its cluster.
#pragma once

#include "cts/algebra/operator/OperatorBases.hpp"

#include <vector>

namespace norda::algebra {

class PlanReader;

class KMeans final : public UnaryOperator {
   public:
   using Operator::enumerateExpressions;
   using Operator::enumerateInputs;

   // One input column as a lambda parameter sees it: the source reads the input, the body reads the target.
   struct ParameterColumn {
      std::unique_ptr<Expression> source;
      std::unique_ptr<IU> target;
   };
   // The columns of one lambda parameter.
   using ParameterGroup = std::vector<ParameterColumn>;

   // Distance is the lambda body, or null when the dimensions give the coordinates.
   KMeans(std::unique_ptr<Operator>&& input, std::vector<ParameterGroup>&& iuMappings, std::unique_ptr<Expression>&& distance,
          std::vector<std::unique_ptr<Expression>>&& dimensions, std::unique_ptr<Expression>&& clusters);
   // The reading constructor: no input, no lists, no expressions and no cluster column until read.
   explicit KMeans(PlanReader&);
   ~KMeans() override;

   const std::vector<ParameterGroup>& getIUMappings() const { return iuMappings; }
   const Expression* getDistance() const { return distance.get(); }
   const std::vector<std::unique_ptr<Expression>>& getDimensions() const { return dimensions; }
   const Expression* getClusters() const { return clusters.get(); }
   const IU* getIU() const { return iu.get(); }

   // The sources and clusters once per execution, distance and dimensions per input row.
   void enumerateExpressions(const ExpressionSlotCallback& callback) override;
   void getProduced(IUSet& out) const override;
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override { out.push_back(&iu); }
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   // Clusters, distance and dimensions over the input's inlineable expressions; the sources stay.
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   double estimateOutputCardinality() const override;
   // Clustering costs about n log n distance evaluations on top of the input.
   void estimateCostBounds(double& lower, double& upper) const override;
   const FDInfo& getFDs() override;
   std::unordered_map<const IU*, const Expression*> getInlineableExpressions() const override { return input->getInlineableExpressions(); }
   bool isSingleton(bool flag) const override { return input->isSingleton(flag); }
   bool materializesInput() const override { return true; }
   OperatorKind getKind() const override { return OperatorKind::KMeans; }
   // "input", "iuMappings", "distance" (null when absent), "dimensions", "clusters", "iu".
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   bool isLinear() const override { return false; }

   private:
   std::vector<ParameterGroup> iuMappings;
   std::unique_ptr<Expression> distance;
   std::vector<std::unique_ptr<Expression>> dimensions;
   std::unique_ptr<Expression> clusters;
   std::unique_ptr<IU> iu;
};

}
