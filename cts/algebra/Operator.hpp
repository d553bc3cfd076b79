// The abstract base of every logical plan operator: cached estimates, reference cells, walks and IU bookkeeping.
#pragma once

#include "cts/algebra/OperatorKind.hpp"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace norda {
class FDInfo;
class OptimizerContext;
class UnnestingInfo;
class TransactionBase;
namespace json {
class IO;
}
}

namespace norda::algebra {

class Expression;
class EquivalenceInfo;
class IU;
class IUMapping;
class IUSet;
class OperatorReference;

class Operator {
   public:
   using SlotCallback = std::function<void(std::unique_ptr<Operator>&)>;
   using ExpressionSlotCallback = std::function<void(std::unique_ptr<Expression>&, const std::function<double()>&)>;
   // IU definitions exchanged by swapIUDefinitions.
   using IUDefinitions = std::unordered_map<const IU*, std::unique_ptr<IU>>;

   Operator();
   Operator(const Operator&) = delete;
   Operator& operator=(const Operator&) = delete;
   // Nulls every reference cell still pointing here.
   virtual ~Operator();

   // Calls the callback once for each input slot, in input order.
   virtual void enumerateInputs(const SlotCallback& callback) = 0;
   virtual void enumerateInputs(const std::function<void(Operator&)>& callback);
   // Calls the callback for each owned expression slot with the number of rows it is evaluated on.
   virtual void enumerateExpressions(const ExpressionSlotCallback& callback) = 0;
   // Adds every IU available in the output.
   virtual void getProduced(IUSet& out) const = 0;
   // Appends every slot owning an IU this operator defines.
   virtual void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) = 0;
   virtual void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) = 0;
   // The mapping to other's IUs when both compute the same result; by default never.
   virtual std::optional<IUMapping> establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const;
   // By default the operator's address, so that no two operators share it.
   virtual uint64_t getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const;
   virtual void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) = 0;
   // Cached in the operator: computed when the stored value is negative.
   virtual double estimateOutputCardinality() const = 0;
   virtual void estimateCostBounds(double& lower, double& upper) const = 0;
   virtual const FDInfo& getFDs() = 0;
   virtual std::unordered_map<const IU*, const Expression*> getInlineableExpressions() const;
   virtual bool isSingleton(bool flag) const = 0;
   virtual bool materializesInput() const;
   virtual OperatorKind getKind() const = 0;
   virtual void read(json::IO& io) = 0;
   virtual void write(json::IO& io) const = 0;

   // Input and expression adaptors.
   void enumerateInputs(const std::function<void(const Operator&)>& callback) const;
   void enumerateInputs(const std::function<void(const Operator*)>& callback) const;
   void enumerateExpressions(const std::function<void(Expression&, const std::function<double()>&)>& callback);
   void enumerateExpressions(const std::function<void(const Expression&, const std::function<double()>&)>& callback) const;

   // Runs the optimizer passes in order, deduplication when it is enabled, the cardinality estimate and the
   // injection of result caches over the plan in place, handing the root to onStep after each step and before the
   // first.
   static void optimizeWithStepCallback(std::unique_ptr<Operator>& plan, std::function<void(const char*, Operator*)> onStep);

   // Drops the cached functional dependencies and cardinality.
   void resetEstimates();
   double getStoredCardinality() const { return cardinality; }
   void setStoredCardinality(double value) const { cardinality = value; }

   // "operator", "operatorId" and, when estimated, "cardinality" into the operator's open object.
   void writeHeader(json::IO& io) const;

   // Points every reference of old at this operator.
   void takeOverReferencesFrom(Operator& old);
   // The replacement takes over the references of the slot's operator and then its place.
   static void replaceOperator(std::unique_ptr<Operator>&& replacement, std::unique_ptr<Operator>& slot);
   const std::vector<OperatorReference*>& getReferences() const { return references; }

   // IU bookkeeping.
   IUSet getProducedIUSet() const;
   IUSet getDefinedIUSet() const;
   void getRequiredIUs(IUSet& out) const;
   void getRequiredIUsRecursively(IUSet& out) const;
   void updateIUUsers(const IUMapping& mapping);
   void swapIUDefinitions(IUDefinitions& definitions);

   protected:
   mutable double cardinality = -1.0;
   mutable std::unique_ptr<FDInfo> fds;

   private:
   friend class OperatorReference;

   void addReference(OperatorReference* reference) { references.push_back(reference); }
   void removeReference(OperatorReference* reference);

   std::vector<OperatorReference*> references;
};

}
