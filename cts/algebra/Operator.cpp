// The operator base: reference cells, defaults, adaptors, the common JSON header and IU bookkeeping.
#include "cts/algebra/Operator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/OperatorReference.hpp"
#include "cts/algebra/PlanWalk.hpp"
#include "cts/algebra/PlanWriter.hpp"
#include "infra/util/JSONMapping.hpp"

#include <algorithm>
#include <cmath>

namespace norda::algebra {

// Keeps non-owning operator pointers valid and gives plan operators their shared defaults and
// walks. A reference cell registers with its target on construction or assignment and unregisters
// on destruction, so the target's list holds the live cells that point at it; a dying operator
// nulls them and a replacement takes them over. The typed input and expression walks funnel into
// the virtual slot walks, and the IU methods build on those plus a recursive walk over the plan.
OperatorReference::OperatorReference(Operator* target) : target(target) {
   if (target) target->addReference(this);
}

OperatorReference::~OperatorReference() {
   if (target) target->removeReference(this);
}

OperatorReference& OperatorReference::operator=(Operator* newTarget) {
   if (newTarget == target) return *this;
   if (target) target->removeReference(this);
   target = newTarget;
   if (target) target->addReference(this);
   return *this;
}

Operator::Operator() = default;

Operator::~Operator() {
   // Each cell forgets its target here, so its own destructor later finds null and does not call
   // into a freed operator.
   for (OperatorReference* reference : references) reference->target = nullptr;
}

void Operator::removeReference(OperatorReference* reference) {
   auto it = std::find(references.begin(), references.end(), reference);
   if (it != references.end()) references.erase(it);
}

void Operator::enumerateInputs(const std::function<void(Operator&)>& callback) {
   // The slot is dereferenced without a test, so every input must be present; the walk that hands
   // out pointers passes null for an empty slot instead.
   enumerateInputs(SlotCallback([&](std::unique_ptr<Operator>& slot) { callback(*slot); }));
}

void Operator::enumerateInputs(const std::function<void(const Operator&)>& callback) const {
   // The slot walk changes nothing; the callback only reads.
   const_cast<Operator*>(this)->enumerateInputs(SlotCallback([&](std::unique_ptr<Operator>& slot) { callback(*slot); }));
}

void Operator::enumerateInputs(const std::function<void(const Operator*)>& callback) const {
   const_cast<Operator*>(this)->enumerateInputs(SlotCallback([&](std::unique_ptr<Operator>& slot) { callback(slot.get()); }));
}

void Operator::enumerateExpressions(const std::function<void(Expression&, const std::function<double()>&)>& callback) {
   enumerateExpressions(ExpressionSlotCallback([&](std::unique_ptr<Expression>& slot, const std::function<double()>& rows) { callback(*slot, rows); }));
}

void Operator::enumerateExpressions(const std::function<void(const Expression&, const std::function<double()>&)>& callback) const {
   const_cast<Operator*>(this)->enumerateExpressions(
      ExpressionSlotCallback([&](std::unique_ptr<Expression>& slot, const std::function<double()>& rows) { callback(*slot, rows); }));
}

std::optional<IUMapping> Operator::establishEquivalenceMapping(Operator&, EquivalenceInfo&) const { return std::nullopt; }

uint64_t Operator::getSignature(const std::unordered_map<Operator*, uint64_t>&) const { return reinterpret_cast<uint64_t>(this); }

std::unordered_map<const IU*, const Expression*> Operator::getInlineableExpressions() const { return {}; }

bool Operator::materializesInput() const { return false; }

void Operator::resetEstimates() {
   fds.reset();
   // A negative value marks the estimate as missing. Only this operator's caches go; those of its
   // inputs stay.
   cardinality = -1.0;
}

void Operator::writeHeader(json::IO& io) const {
   auto& writer = static_cast<PlanWriter&>(io.getWriter());
   writer.objectEntry("operator");
   writer.stringValue(getOperatorKindName(static_cast<unsigned>(getKind())));
   writer.objectEntry("operatorId");
   writer.intValue(writer.assignOperatorId(this));
   // Negative values and NaN mean "not estimated".
   if (cardinality >= 0) {
      writer.objectEntry("cardinality");
      writer.doubleValue(cardinality);
   }
}

void Operator::takeOverReferencesFrom(Operator& old) {
   if (&old == this) return;
   // The cells are re-pointed directly, not by assignment, since assigning would erase them from
   // old.references while this loop runs over it. The self test above matters for the same reason:
   // appending to the list being iterated would invalidate the iteration.
   for (OperatorReference* reference : old.references) {
      reference->target = this;
      references.push_back(reference);
   }
   old.references.clear();
}

void Operator::replaceOperator(std::unique_ptr<Operator>&& replacement, std::unique_ptr<Operator>& slot) {
   // The references must move before the assignment below, which destroys the old operator and
   // would null every cell still registered with it. An empty slot has nothing to hand over.
   if (slot && slot != replacement) replacement->takeOverReferencesFrom(*slot);
   if (&replacement != &slot) slot = std::move(replacement);
}

IUSet Operator::getProducedIUSet() const {
   IUSet result;
   getProduced(result);
   return result;
}

IUSet Operator::getDefinedIUSet() const {
   // Unlike getProduced, which reports what is available in the output, the slots cover just the
   // IUs this operator defines itself. The const_cast is needed because the slots are handed out
   // as mutable, though they are only read here.
   std::vector<std::unique_ptr<IU>*> slots;
   const_cast<Operator*>(this)->getProducedIUs(slots);
   IUSet result;
   result.reserve(slots.size());
   for (auto* slot : slots) result.insert(slot->get());
   return result;
}

void Operator::getRequiredIUs(IUSet& out) const {
   enumerateExpressions(std::function<void(const Expression&, const std::function<double()>&)>(
      [&](const Expression& expression, const std::function<double()>&) { expression.collectInputs(out); }));
}

void Operator::getRequiredIUsRecursively(IUSet& out) const {
   enumerateOnceImpl(*this, [&](const Operator& op) {
      op.getRequiredIUs(out);
      return EnumerationMode::Continue;
   });
}

void Operator::updateIUUsers(const IUMapping& mapping) {
   enumerateOnceImpl(*this, [&](Operator& op) {
      op.enumerateExpressions(std::function<void(Expression&, const std::function<double()>&)>(
         [&](Expression& expression, const std::function<double()>&) { updateIUsRecursively(&expression, mapping); }));
      return EnumerationMode::Continue;
   });
}

void Operator::swapIUDefinitions(IUDefinitions& definitions) {
   std::vector<std::unique_ptr<IU>*> slots;
   enumerateOnceImpl(*this, [&](Operator& op) {
      op.getProducedIUs(slots);
      return EnumerationMode::Continue;
   });
   for (auto* slot : slots) {
      auto it = definitions.find(slot->get());
      if (it == definitions.end()) continue;
      if (it->second && *slot) (*slot)->swapSharedPart(*it->second);
      // After the swap the entry owns the very IU whose address is its key, while the slot owns
      // the IU the entry held before. The keys stay as they were, so a lookup by the new IU's
      // address does not find this entry.
      std::swap(*slot, it->second);
   }
}

}
