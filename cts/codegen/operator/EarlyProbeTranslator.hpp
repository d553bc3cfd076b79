// The translator of an early probe: a pre-filter in its input's pipeline that drops the tuples whose key values
// certainly find no partner in the hash table of the join probed later, by the tag bits of the table's directory.
// Its pipeline runs once the join's table is built. A probe of one column of a table scan below is tested by the
// scan's storage first, before it decodes the row's other columns, while the table stays in a core's caches; the
// rows that pass it are few, and the tag test here catches what a run leaves to it.
#pragma once

#include "cts/codegen/querycompilation/OperatorTranslator.hpp"

namespace norda::codegen {

class HashJoinTranslator;

class EarlyProbeTranslator final : public OperatorTranslator {
   public:
   // The input's translator joins the same pipeline and needs the probed values besides requiredIUs.
   EarlyProbeTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   // Hands on the tuples that may have a partner; a probe of anything but a hash join passes every tuple.
   void consume(ConsumerContext& context) override;
   // Besides the dependency, hands the probe to the scan below as a prefilter: the translators of the probed join
   // and of the scan all exist by now.
   void declarePipelineDependencies() override;
   // The input only (the builder's side is the join's business), and a rerun of the probed join reruns the probe.
   bool collectPipelinesForRerun(RerunSet& set, const algebra::Operator& changed) override;
   void forceRerun(RerunSet& set) override;

   private:
   OperatorTranslator* inputTranslator() const;
   // The translator of the probed join when it builds an in-memory hash table.
   HashJoinTranslator* builderTranslator() const;
};

}
