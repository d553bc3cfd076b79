// The state a dependent join hands down its right side while the correlated subplan is unnested: the
// outer IUs, what is known equal to them, and which IU now carries each of them.
#pragma once

#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IUSet.hpp"

#include <memory>
#include <unordered_map>
#include <vector>

namespace norda {

namespace algebra {
class Expression;
class Iteration;
class Operator;
class SharedOperatorHolder;
}

class UnnestingInfo {
   public:
   // The root of a chain, for the dependent join; the join assigns outer afterwards.
   explicit UnnestingInfo(algebra::Operator* join);
   // A child: outer and the known equalities copied, no replacements yet.
   explicit UnnestingInfo(UnnestingInfo& parent);
   // A child made for unnesting the recursive input of an iteration.
   UnnestingInfo(UnnestingInfo& parent, const algebra::Iteration* iteration);
   UnnestingInfo(const UnnestingInfo&) = delete;
   UnnestingInfo& operator=(const UnnestingInfo&) = delete;
   ~UnnestingInfo();

   // The representative of the IU's class; an IU in no class yet becomes a class of its own.
   const algebra::IU* findRepresentative(const algebra::IU* iu);
   // As above, but null for an IU in no class, which is left so.
   const algebra::IU* findKnownRepresentative(const algebra::IU* iu);
   // Records the equalities between IU references that the predicate asserts.
   void addEquivalences(const algebra::Expression& predicate);
   void setReplacement(const algebra::IU* outerIU, const algebra::IU* replacement) { replacements.set(outerIU, replacement); }
   // The IU carrying the outer IU's value; the IU itself when none was set.
   const algebra::IU* getReplacement(const algebra::IU* outerIU) const { return algebra::mapIU(replacements, outerIU); }
   // For re-pointing the expressions above a rewritten subtree.
   const algebra::IUMapping& getReplacements() const { return replacements; }
   // True when this info or one of its ancestors was made for the iteration.
   bool isInsideIteration(const algebra::Iteration* target) const;
   // Whether the subtree depends on the outer IUs: it reads one, or it reads a shared result whose rows carry the
   // value of one for every binding (a shared subplan unnested by another of its scans).
   bool readsOuter(algebra::Operator& op) const;
   // When the subtree produces an IU known equal to each outer IU, those become the replacements.
   bool resolveByEquivalence(std::unique_ptr<algebra::Operator>& slot);
   // True when the subtree needs no unnesting of its own: resolved by equivalence, or independent of
   // the outer IUs and then joined with their domain. False when the subtree reads outer IUs or
   // depends on the running iteration, so that its root must unnest itself.
   bool resolveOuter(std::unique_ptr<algebra::Operator>& slot);
   // A new scan of the domain, the distinct combinations of the outer IUs that one group-by over the
   // dependent join's left side computes, shared by every scan of the chain; the scan's IUs become
   // this info's replacements.
   std::unique_ptr<algebra::Operator> createDomainScan();
   // Replaces the subtree by its cross product with a domain scan, under the condition TRUE.
   void joinWithDomain(std::unique_ptr<algebra::Operator>& slot);
   // Each outer IU's replacement becomes the child's.
   void takeReplacements(const UnnestingInfo& child);
   // The null-safe equality of first's and second's replacement of every outer IU, as one conjunction.
   std::unique_ptr<algebra::Expression> buildCorrelationCondition(const UnnestingInfo& first, const UnnestingInfo& second) const;
   std::unique_ptr<algebra::Expression> takeReplacementsAndCorrelate(const UnnestingInfo& primary, const UnnestingInfo& secondary);
   // On the root: hands the domain to the dependent join as its magic set and returns the null-safe
   // equality of every outer IU with the child's replacement.
   std::unique_ptr<algebra::Expression> finishDependentJoin(const UnnestingInfo& child);

   algebra::IUSet outer;
   // Set on the root where the subtree computes something that can raise above its correlated filters: the outer
   // values come from the domain, never from an inner column known equal to them, which would let the computation
   // run over inner rows that no outer row reaches.
   bool exactDomain = false;

   const UnnestingInfo* getParent() const { return parent; }
   algebra::Operator* getJoin() const { return join; }
   const algebra::Iteration* getIteration() const { return iteration; }
   const std::shared_ptr<algebra::SharedOperatorHolder>& getDomain() const { return domain; }
   const std::vector<const algebra::IU*>& getDomainColumns() const { return domainColumns; }

   private:
   // Union-find forest: each IU's parent, null for a class representative.
   std::unordered_map<const algebra::IU*, const algebra::IU*> equivalences;
   algebra::IUMapping replacements;
   // Root only: the group-by of the outer IUs and the IUs carrying them, in the order of outer.
   std::shared_ptr<algebra::SharedOperatorHolder> domain;
   std::vector<const algebra::IU*> domainColumns;
   UnnestingInfo* parent = nullptr;
   algebra::Operator* join = nullptr;
   const algebra::Iteration* iteration = nullptr;
};

}
