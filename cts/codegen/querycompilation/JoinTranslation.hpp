// What the join translators share of one join: its condition analysed into key pairs and residual predicates, and
// the IUs each input has to deliver and each side has to keep for what lies above the join.
#pragma once

#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/Join.hpp"

namespace norda::codegen {

class CompilationContext;
class ConsumerContext;
class MaterializingOperatorTranslator;
class Pipeline;
class RerunSet;

class JoinTranslation {
   public:
   // required: the IUs the join's consumer reads.
   JoinTranslation(const algebra::Join& join, const algebra::IUSet& required);

   // A join whose right side was unnested over the domain of its outer values (the distinct left values the right
   // side reads, a shared grouping that explicit scans on the right read): creates the domain's translator, fed by
   // the left pipeline, before the right input's translator exists. Nothing for other joins. 0A000 for a domain
   // that another join feeds already.
   void connectMagicSet(CompilationContext& context, Pipeline& leftPipeline);
   // In the left pipeline, for every left tuple: the domain takes its outer values.
   void pushToMagicSet(ConsumerContext& context) const;
   // When the join runs again, so does what its right side computed from the join's own data: the early probes on
   // the join (rightProbesJoin) and the domain of outer values. Results that would otherwise be reused between the
   // steps of a recursive query are rebuilt from there.
   void collectRightReruns(CompilationContext& context, RerunSet& set, bool rightProbesJoin) const;

   algebra::JoinType getJoinKind() const { return joinKind; }
   // Borrowed from the join's condition, which outlives the translation.
   const algebra::JoinKeys& getCondition() const { return condition; }
   // Left IUs that the right subtree reads.
   const algebra::IUSet& getCorrelatedLeftIUs() const { return correlatedLeftIUs; }
   // What the inputs' translators deliver: what the consumer or the condition reads of them.
   const algebra::IUSet& getRequiredLeftIUs() const { return requiredLeftIUs; }
   const algebra::IUSet& getRequiredRightIUs() const { return requiredRightIUs; }
   // What survives the matching of a pair: what the consumer reads and the residuals that read both sides (and for
   // the right side those that read it alone) still evaluate.
   const algebra::IUSet& getStoredLeftIUs() const { return storedLeftIUs; }
   const algebra::IUSet& getStoredRightIUs() const { return storedRightIUs; }

   private:
   algebra::JoinType joinKind;
   algebra::JoinKeys condition;
   algebra::IUSet correlatedLeftIUs;
   algebra::IUSet requiredLeftIUs;
   algebra::IUSet requiredRightIUs;
   algebra::IUSet storedLeftIUs;
   algebra::IUSet storedRightIUs;
   const algebra::Join& join;
   MaterializingOperatorTranslator* magicSet = nullptr;
};

}
