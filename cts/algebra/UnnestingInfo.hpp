// The state a dependent join hands down its right side while the correlated subplan is unnested: the
// outer IUs, what is known equal to them, and which IU now carries each of them.
#pragma once

#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IUSet.hpp"

#include <memory>
#include <unordered_map>

namespace norda {

namespace algebra {
class Expression;
class Iteration;
class Operator;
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
   // When the subtree produces an IU known equal to each outer IU, those become the replacements.
   bool resolveByEquivalence(std::unique_ptr<algebra::Operator>& slot);
   // True when the subtree needs no unnesting of its own: resolved by equivalence, or independent of
   // the outer IUs and then joined with their domain. False when the subtree reads outer IUs or
   // depends on the running iteration, so that its root must unnest itself.
   bool resolveOuter(std::unique_ptr<algebra::Operator>& slot);
   // Replaces the subtree by its cross product with the domain of the outer IUs; the domain needs the
   // group-by and join operators, so for now this raises 0A000.
   [[noreturn]] void joinWithDomain(std::unique_ptr<algebra::Operator>& slot);
   // Each outer IU's replacement becomes the child's.
   void takeReplacements(const UnnestingInfo& child);
   // The null-safe equality of first's and second's replacement of every outer IU, as one conjunction.
   std::unique_ptr<algebra::Expression> buildCorrelationCondition(const UnnestingInfo& first, const UnnestingInfo& second) const;
   std::unique_ptr<algebra::Expression> takeReplacementsAndCorrelate(const UnnestingInfo& primary, const UnnestingInfo& secondary);

   algebra::IUSet outer;

   const UnnestingInfo* getParent() const { return parent; }
   algebra::Operator* getJoin() const { return join; }
   const algebra::Iteration* getIteration() const { return iteration; }

   private:
   // Union-find forest: each IU's parent, null for a class representative.
   std::unordered_map<const algebra::IU*, const algebra::IU*> equivalences;
   algebra::IUMapping replacements;
   UnnestingInfo* parent = nullptr;
   algebra::Operator* join = nullptr;
   const algebra::Iteration* iteration = nullptr;
};

}
