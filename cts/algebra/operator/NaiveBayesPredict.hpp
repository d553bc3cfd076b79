// The operator of the naive Bayes prediction table function: classifies every probe row by a model
// with one row per class.
#pragma once

#include "cts/algebra/operator/OperatorBases.hpp"

#include <vector>

namespace norda::algebra {

class PlanReader;

// The model is the left input, the probe set the right one.
class NaiveBayesPredict final : public BinaryOperator {
   public:
   using Operator::enumerateExpressions;
   using Operator::enumerateInputs;

   // One probe attribute with the model's mean and standard deviation of it.
   struct AttributeMapping {
      std::unique_ptr<Expression> probe;
      std::unique_ptr<Expression> modelMean;
      std::unique_ptr<Expression> modelStddev;
   };

   // The class IU has the class expression's type with NULL allowed.
   NaiveBayesPredict(std::unique_ptr<Operator>&& modelInput, std::unique_ptr<Operator>&& probeSetInput, std::vector<AttributeMapping>&& mapping,
                     std::unique_ptr<Expression>&& classModel, std::unique_ptr<Expression>&& prior);
   // The reading constructor: no inputs, no mapping, no expressions and no class column until read.
   explicit NaiveBayesPredict(PlanReader&);
   ~NaiveBayesPredict() override;

   const std::vector<AttributeMapping>& getMapping() const { return mapping; }
   const Expression* getClassModel() const { return classModel.get(); }
   const Expression* getPrior() const { return prior.get(); }
   const IU* getClassIU() const { return classIU.get(); }

   void enumerateExpressions(const ExpressionSlotCallback& callback) override;
   // The probe set's columns and the predicted class; nothing of the model.
   void getProduced(IUSet& out) const override;
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override { out.push_back(&classIU); }
   // 0A000 unless the subtree needs no unnesting of its own.
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   // Only the inputs; the model's duplicates always count.
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override;
   const FDInfo& getFDs() override { return right->getFDs(); }
   bool isSingleton(bool flag) const override { return right->isSingleton(flag); }
   OperatorKind getKind() const override { return OperatorKind::NaiveBayesPredict; }
   // "modelInput", "probeSetInput", "classModel", "prior", "mapping", "classIU".
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   bool isLeftLinear() const override { return false; }
   bool isRightLinear() const override { return true; }

   private:
   std::vector<AttributeMapping> mapping;
   std::unique_ptr<Expression> classModel;
   std::unique_ptr<Expression> prior;
   std::unique_ptr<IU> classIU;
};

}
