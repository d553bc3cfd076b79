// The translator of the hash join of spooling execution (norda::SpoolingHashJoin), for every join kind: both inputs
// run serially, the left one in a build pipeline of its own; each side stores its tuples as compact rows (the keys
// converted to the key types, a flag for keys that cannot match, the IUs read above the join or by its residuals)
// with the 64-bit hash of their keys, and the run time calls the generated "join" for every pair of equal hashes,
// in memory or partition by partition after a spill. Anti and mark kinds produce through a consumer function.
#pragma once

#include "cts/codegen/layout/CompactStorage.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/querycompilation/HashTable.hpp"
#include "cts/codegen/querycompilation/JoinTranslation.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"

#include <vector>

namespace norda {
struct Collator;
}

namespace norda::algebra {
class Expression;
class IU;
class Join;
}

namespace norda::codegen {

class SpoolingHashJoinTranslator final : public StatefulOperatorTranslator {
   public:
   SpoolingHashJoinTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);
   ~SpoolingHashJoinTranslator() override;

   void declareFunctions() override;
   void initializeQueryState(InitialState&) override;
   void tearDownQueryState() override;
   // A left tuple in the build pipeline is stored; a right tuple in the join's own pipeline probes or is stored.
   void consume(ConsumerContext& context) override;
   // Whether a mark join whose marker can be NULL has the one shape the spooling join marks in three values: one
   // "=" key and no residual, so that a pair's comparison is NULL only through a NULL key.
   static bool marksInThreeValues(const algebra::Join& join);
   // Also what the right side computed from this join's data runs again.
   void forceRerun(RerunSet& set) override;
   void beginPipeline(PipelineContext& context) override;
   // The build's end builds the table or spills the rest; the probe's end produces what the kind reports once the
   // probe side is done, after a spill the whole grace join, then gives the memory and the segment back.
   void endPipeline(PipelineContext& context) override;

   private:
   // One side's stored row: the keys, the flag of keys that cannot match (when one can fail), the flag of a NULL key
   // (the marked side of a three-valued mark), then the IUs. An IU that is itself a key of its own type is stored
   // once, as the key, and bound from there.
   struct Side {
      std::vector<const algebra::IU*> ius;
      std::vector<std::pair<size_t, const algebra::IU*>> keyIUs;
      bool hasFailedFlag = false;
      bool hasNullFlag = false;
      CompactStorage layout{std::vector<Type>{}};
   };
   struct Keys {
      std::vector<SqlValue> values;
      ir::IRValue failed = ir::IRValue::None;
      // Whether a key was NULL before its conversion; None when no key can be NULL.
      ir::IRValue null = ir::IRValue::None;
   };
   // What a three-valued mark needs to know of the side that is not marked, once that side is complete.
   struct UnmarkedSide {
      QueryStateLayout::MemberId hasTuple = 0;
      QueryStateLayout::MemberId hasNullKey = 0;
   };

   const algebra::Join& join() const;
   bool isBuilding() const;
   // With zeroForRaising, a key that can raise is not computed: a zero of its key type stands in for it.
   Keys computeKeys(ConsumerContext& context, const std::vector<const algebra::Expression*>& expressions, bool zeroForRaising = false) const;
   // The row's values in layout order.
   std::vector<SqlValue> rowValues(ConsumerContext& context, const Side& side, const Keys& keys) const;
   void consumeLeft(ConsumerContext& context);
   void consumeRight(ConsumerContext& context);
   // Stores a probe tuple of the keys for the join with the build side; continues at done.
   void storeRightTuple(ConsumerContext& context, const Keys& keys, ir::BlockId done);
   // Writes the row of the values at the pointer.
   void storeRow(const Side& side, ir::IRValue row, const std::vector<SqlValue>& values) const;
   // The thread state handed to the run time: the calling worker's, a null pointer without worker states.
   ir::IRValue threadStateArgument(PipelineContext& context) const;
   // The bodies of "join" and of the consumer, generated once with the probe pipeline active.
   void defineCallbacks();
   // Loads the side's row at the pointer into the context; a null pointer, when it may be one, gives NULLs. Returns
   // the stored keys and the failed flag.
   Keys bindRow(ConsumerContext& context, const Side& side, ir::IRValue row, bool mayBeNull) const;
   // Whether the tuples consumed now belong to the side a three-valued mark does not mark.
   bool consumesUnmarkedSide() const;
   // Records in the query state that the unmarked side has a tuple, and whether its key is NULL.
   void noteUnmarkedTuple(const Keys& keys) const;
   void resetUnmarkedSide() const;
   // The marker of a tuple without a partner: NULL when the unmarked side has a NULL key, or has tuples and the
   // tuple's own key is NULL; else FALSE.
   ir::IRValue unmatchedMarkIsNull(ir::IRValue ownKeyNull) const;
   // The state entry, the join object, as a call argument.
   values::RawValue object() const;

   JoinTranslation translation;
   algebra::JoinType kind;
   std::vector<Type> keyTypes;
   std::vector<const Collator*> collations;
   // Computes the keys' hash as every hash table does.
   HashTable keyHash;
   Side left;
   Side right;
   Pipeline& buildPipeline;
   QueryStateLayout::MemberId skipFlag = 0;
   bool threeValued;
   UnmarkedSide unmarked;
   FunctionDeclaration joinFunction;
   FunctionDeclaration consumerFunction;
   bool callbacksDefined = false;
};

}
