// Unnesting state: the equality classes of IUs met on the way down, resolving outer IUs through them,
// and the correlation conditions built from the replacements.
#include "cts/algebra/operator/UnnestingInfo.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/ExplicitScan.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/algebra/PlanWalk.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "cts/algebra/SharedOperatorHolder.hpp"

namespace norda {

using namespace algebra;

UnnestingInfo::UnnestingInfo(Operator* join) : join(join) {}

UnnestingInfo::UnnestingInfo(UnnestingInfo& parent)
   : outer(parent.outer), exactDomain(parent.exactDomain), equivalences(parent.equivalences), parent(&parent), join(parent.join) {}

UnnestingInfo::UnnestingInfo(UnnestingInfo& parent, const Iteration* iteration) : UnnestingInfo(parent) { this->iteration = iteration; }

UnnestingInfo::~UnnestingInfo() = default;

const IU* UnnestingInfo::findRepresentative(const IU* iu) {
   auto [it, inserted] = equivalences.emplace(iu, nullptr);
   if (inserted) return iu;
   return findKnownRepresentative(iu);
}

const IU* UnnestingInfo::findKnownRepresentative(const IU* iu) {
   auto it = equivalences.find(iu);
   if (it == equivalences.end()) return nullptr;
   const IU* representative = iu;
   while (const IU* up = equivalences[representative]) representative = up;
   // Path compression: every IU on the way points at the representative directly.
   for (const IU* current = iu; current != representative;) {
      const IU*& up = equivalences[current];
      const IU* next = up;
      up = representative;
      current = next;
   }
   return representative;
}

namespace {

// Only equal types compare like identity: across types (integer against numeric, char(1) against
// varchar) equal values need not be interchangeable, and neither are strings equal under a collation
// that does not compare bytes, intervals (1 mon = 30 days) and doubles (-0 = 0).
bool assertsIdentity(const Comparison& comparison) {
   if (comparison.getLeft().getType().getTag() != comparison.getRight().getType().getTag()) return false;
   return comparison.equalOperandsAreInterchangeable();
}

}

void UnnestingInfo::addEquivalences(const Expression& predicate) {
   if (predicate.getKind() == ExpressionKind::BuiltinFunction) {
      auto& call = static_cast<const BuiltinExpression&>(predicate);
      if (!call.isCallOf(FunctionDescriptor::andFunction)) return;
      for (auto& argument : call.getArguments())
         if (argument) addEquivalences(*argument);
      return;
   }
   if (predicate.getKind() != ExpressionKind::Comparison) return;
   auto& comparison = static_cast<const Comparison&>(predicate);
   if (comparison.getMode() != Comparison::Mode::Equal && comparison.getMode() != Comparison::Mode::Is) return;
   if (!assertsIdentity(comparison)) return;
   if (comparison.getLeft().getKind() != ExpressionKind::IURef || comparison.getRight().getKind() != ExpressionKind::IURef) return;
   const IU* a = findRepresentative(static_cast<const IURef&>(comparison.getLeft()).getIU());
   const IU* b = findRepresentative(static_cast<const IURef&>(comparison.getRight()).getIU());
   if (a != b) equivalences[a] = b;
}

bool UnnestingInfo::isInsideIteration(const Iteration* target) const {
   for (const UnnestingInfo* info = this; info; info = info->parent)
      if (info->iteration && info->iteration == target) return true;
   return false;
}

namespace {

// Whether the subtree holds a scan of a shared result whose rows carry the value of an outer IU: its shared subplan,
// unnested once for all its scans, reads the outer IU no longer.
bool readsCarriedOuter(Operator& root, const IUSet& outer) {
   bool found = false;
   enumerateOnceImpl(root, [&](Operator& op) {
      if (found) return EnumerationMode::SkipInputs;
      if (op.getKind() == OperatorKind::ExplicitScan) {
         const auto& holder = static_cast<const ExplicitScan&>(op).getHolder();
         if (holder)
            for (const auto& [outerIU, carrier] : holder->carriedOuter) found = found || outer.contains(outerIU);
      }
      return found ? EnumerationMode::SkipInputs : EnumerationMode::Continue;
   });
   return found;
}

// Whether every operator of the subtree that reads an outer IU sees the IU replacing it: produced by its inputs, or by
// the left side of a join whose right side it lies in, which is then decorrelated in turn. A join that has its domain
// already cannot be unnested once more, so its right side sees nothing of its left one.
bool seesReplacements(Operator& op, const IUSet& outer, const IUMapping& replacements, const IUSet& visible) {
   IUSet reads;
   op.getRequiredIUs(reads);
   IUSet available = visible;
   op.enumerateInputs(std::function<void(Operator&)>([&](Operator& input) { available.insertAll(input.getProducedIUSet()); }));
   for (const IU* x : outer)
      if (reads.contains(x) && !available.contains(replacements.find(x))) return false;
   auto* join = dynamic_cast<Join*>(&op);
   if (join && join->getLeft() && join->getRight()) {
      if (!seesReplacements(*join->getLeft(), outer, replacements, visible)) return false;
      IUSet right = visible;
      if (!join->hasMagic()) right.insertAll(join->getLeft()->getProducedIUSet());
      return seesReplacements(*join->getRight(), outer, replacements, right);
   }
   bool sees = true;
   op.enumerateInputs(std::function<void(Operator&)>([&](Operator& input) { sees = sees && seesReplacements(input, outer, replacements, visible); }));
   return sees;
}

}

bool UnnestingInfo::readsOuter(Operator& op) const {
   IUSet required;
   op.getRequiredIUsRecursively(required);
   return required.intersects(outer) || readsCarriedOuter(op, outer);
}

bool UnnestingInfo::resolveByEquivalence(std::unique_ptr<Operator>& slot) {
   if (exactDomain) return false;
   for (const IU* x : outer)
      if (!equivalences.count(x)) return false;
   // A scan of rows carrying an outer value must be unnested itself, to take that value as the replacement: an equal
   // column elsewhere would pair its rows with those of every binding.
   if (readsCarriedOuter(*slot, outer)) return false;
   IUSet produced = slot->getProducedIUSet();
   std::unordered_map<const IU*, const IU*> byRepresentative;
   for (const IU* p : produced)
      if (const IU* r = findKnownRepresentative(p)) byRepresentative[r] = p;
   IUMapping found;
   for (const IU* x : outer) {
      auto it = byRepresentative.find(findKnownRepresentative(x));
      if (it == byRepresentative.end()) return false;
      found.set(x, it->second);
   }
   // The subtree may itself read outer IUs: it reads their equal replacements instead, so that nothing below the
   // dependent join depends on its left side any more, where every reader sees them.
   if (!seesReplacements(*slot, outer, found, IUSet())) return false;
   for (const IU* x : outer) replacements.set(x, found.find(x));
   slot->updateIUUsers(replacements);
   return true;
}

namespace {

// An increment scan without its iteration in the subtree reads the rows of an enclosing iteration's
// running step.
bool readsRunningIteration(Operator& root) {
   bool found = false;
   unsigned iterationsAbove = 0;
   enumerateOnceImpl(
      root,
      [&](Operator& op) {
         if (op.getKind() == OperatorKind::IterationIncrement && iterationsAbove == 0) {
            found = true;
            return EnumerationMode::SkipInputs;
         }
         if (op.getKind() == OperatorKind::Iteration) ++iterationsAbove;
         return EnumerationMode::Continue;
      },
      [&](Operator& op) {
         if (op.getKind() == OperatorKind::Iteration) --iterationsAbove;
      });
   return found;
}

}

bool UnnestingInfo::resolveOuter(std::unique_ptr<Operator>& slot) {
   if (resolveByEquivalence(slot)) return true;
   if (readsOuter(*slot)) return false;
   bool insideIteration = false;
   for (const UnnestingInfo* info = this; info; info = info->parent) insideIteration |= info->iteration != nullptr;
   if (insideIteration && readsRunningIteration(*slot)) return false;
   joinWithDomain(slot);
   return true;
}

void UnnestingInfo::joinWithDomain(std::unique_ptr<Operator>& slot) {
   std::unique_ptr<Operator> scan = createDomainScan();
   std::unique_ptr<Operator> subtree = std::move(slot);
   slot = std::make_unique<Join::Inner>(std::move(scan), std::move(subtree), Const::createBool(true));
}

std::unique_ptr<Operator> UnnestingInfo::createDomainScan() {
   UnnestingInfo* root = this;
   while (root->parent) root = root->parent;
   if (!root->domain) {
      auto groupBy = std::make_unique<GroupBy>(nullptr, AggregationLogic::Behavior::Regular);
      for (const IU* x : root->outer) root->domainColumns.push_back(groupBy->getAggregation().addAggregate(std::make_unique<IURef>(x), nullptr));
      // The domain has no input of its own: its rows come from the dependent join's left side.
      auto* dependentJoin = dynamic_cast<BinaryOperator*>(root->join);
      if (dependentJoin && dependentJoin->getLeft()) groupBy->computeCardinality(dependentJoin->getLeft()->estimateOutputCardinality());
      root->domain = std::make_shared<SharedOperatorHolder>(std::move(groupBy));
   }
   auto scan = std::make_unique<ExplicitScan>(root->domain, root->domainColumns);
   IUMapping scanToDomain = LeafOperator::buildIUMap(*scan);
   std::optional<IUMapping> domainToScan = scanToDomain.inverted();
   auto& groupBy = static_cast<GroupBy&>(*root->domain->op);
   for (auto& [source, key] : groupBy.getKeyIUMapping())
      if (const IU* column = domainToScan->find(key)) replacements.set(source, column);
   return scan;
}

void UnnestingInfo::takeReplacements(const UnnestingInfo& child) {
   for (const IU* x : outer) replacements.set(x, child.getReplacement(x));
}

std::unique_ptr<Expression> UnnestingInfo::buildCorrelationCondition(const UnnestingInfo& first, const UnnestingInfo& second) const {
   PredicateList comparisons;
   comparisons.reserve(outer.size());
   for (const IU* x : outer)
      comparisons.push_back(std::make_unique<Comparison>(std::make_unique<IURef>(first.getReplacement(x)), std::make_unique<IURef>(second.getReplacement(x)), Comparison::Mode::Is, nullptr));
   return makeConjunction(comparisons);
}

std::unique_ptr<Expression> UnnestingInfo::finishDependentJoin(const UnnestingInfo& child) {
   if (domain) {
      auto* dependentJoin = dynamic_cast<Join*>(join);
      if (dependentJoin) dependentJoin->getOrCreateMarkerRecord().magic = std::move(domain);
      domain.reset();
   }
   PredicateList comparisons;
   comparisons.reserve(outer.size());
   for (const IU* x : outer)
      comparisons.push_back(std::make_unique<Comparison>(std::make_unique<IURef>(x), std::make_unique<IURef>(child.getReplacement(x)), Comparison::Mode::Is, nullptr));
   return makeConjunction(comparisons);
}

std::unique_ptr<Expression> UnnestingInfo::takeReplacementsAndCorrelate(const UnnestingInfo& primary, const UnnestingInfo& secondary) {
   takeReplacements(primary);
   return buildCorrelationCondition(primary, secondary);
}

}
