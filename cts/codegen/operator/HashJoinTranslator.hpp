// The translator of the in-memory hash join, for every join kind: the left input runs in a build pipeline of its own
// and stores its tuples in a run-time hash table, keyed by the join keys converted to their common types; the right
// input probes it in the join's pipeline. Outer, anti, mark and single kinds keep a mark per stored tuple or per
// probing tuple, and the kinds that report left tuples without a partner walk the table once the probe has ended.
// Outer and single kinds generate their consumer's code once, in the function "joined". A filter join leaves its probe
// to the table scan below it; a stack of right outer joins that need nothing of their left sides counts the partners
// of a right tuple in all of them at once.
#pragma once

#include "cts/codegen/proxy/HashTableProxy.hpp"
#include "cts/codegen/querycompilation/HashKeyLayout.hpp"
#include "cts/codegen/querycompilation/HashTable.hpp"
#include "cts/codegen/querycompilation/JoinTranslation.hpp"
#include "cts/codegen/querycompilation/KeyPayloadStorage.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "cts/codegen/operator/ScanProbeSource.hpp"
#include "cts/codegen/partition/ScanRestrictionEntry.hpp"

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace norda::algebra {
class Expression;
class IU;
class Join;
}

namespace norda::codegen {

class HashJoinTranslator final : public TypedStatefulOperatorTranslator<proxy::HashTable>, public ScanProbeSource {
   public:
   HashJoinTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);
   ~HashJoinTranslator() override;

   void initializeQueryState(InitialState&) override;
   void tearDownQueryState() override;
   // A left tuple in the build pipeline is stored; a right tuple in the join's own pipeline probes.
   void consume(ConsumerContext& context) override;
   // Also what the right side computed from this join's data runs again.
   void forceRerun(RerunSet& set) override;
   // A probe reads the directory slot of its keys' hash first.
   bool prefetchesFrom(const algebra::IUSet& bound) const override;
   // The directory slot first, then the first entry of its chain.
   unsigned prefetchPasses() const override { return 2; }
   void emitPrefetch(ConsumerContext& context, unsigned pass) override;
   // Whether the keys read only bound IUs and can neither raise nor vary, so that a lookup by them can be read ahead.
   static bool keysReadAheadFrom(std::span<const algebra::Expression* const> keys, const algebra::IUSet& bound);
   // One pass of reading ahead for a lookup of the built table (a pointer to its norda::HashTable) when its directory
   // outgrows the caches: the directory slot of the hash (pass 0), then the first entry of its chain and the lines of
   // its first storedBytes behind the header; hashOf computes the hash in a context of its own.
   static void emitLookupReadAhead(CodeGen& codegen, const HashTable& table, ir::IRValue state, ConsumerContext& context, unsigned pass,
                                   uint32_t storedBytes, const std::function<ir::IRValue(ConsumerContext&)>& hashOf);
   void beginPipeline(PipelineContext& context) override;
   // A parallel build fills one table per worker, merged at the build's end.
   void declareThreadState(PipelineContext& context) override;
   void initializeThreadState(PipelineContext& context) override;
   void tearDownThreadState(PipelineContext& context) override;
   // The build's end links the stored tuples into the table; the probe's end reports the unmatched left tuples and
   // frees the table.
   void endPipeline(PipelineContext& context) override;

   // The pipeline that fills the table; it has ended before any pipeline of the right input starts.
   Pipeline& getBuildPipeline() const override { return buildPipeline; }
   const algebra::Operator& getBuildingOperator() const override { return op; }
   // Emits whether the built table may hold a partner for right key values (in key order, of the right keys' types),
   // an Int1 value: false for values no key type can hold, else the tag test of their hash, confirmed by the keys
   // while the table's directory stays in a core's caches.
   ir::IRValue emitMayContain(std::span<const SqlValue> values) const;
   // Emits whether the built table holds a partner for a value of the right key (an Int1 value): false for a value
   // the key type cannot hold, NULL included unless the key compares null-safely.
   ir::IRValue emitContains(const SqlValue& value) const;
   // The probe answers what emitContains would.
   std::optional<ScanFilterProbe> storageProbe(uint32_t column, const Type& stored, bool prefilter) const override;
   bool probesInStorage(const Type& stored) const override;
   // The join's keys as its table holds them, left and right.
   const algebra::JoinKeys& getJoinKeys() const { return translation.getCondition(); }
   // Whether a scan below a probe of several keys could test key i alone by its bits: an integer key that every
   // entry of the table holds at one place, while no other key is tested so.
   bool canPrefilterByKey(uint32_t key) const;
   // Lets the scan's column be tested by the bits of key i (canPrefilterByKey).
   void prefilterByKey(uint32_t key, uint32_t column);

   private:
   // Emits whether the built table holds a partner for keys converted to the key types (failed: None or an Int1
   // value, true where a conversion failed), an Int1 value; with tagsOfLargeTables, a table too large for a core's
   // caches answers by the tag test of the hash alone.
   ir::IRValue emitPartnerSearch(std::span<const SqlValue> keys, ir::IRValue failed, bool tagsOfLargeTables) const;
   class ProbeRight;
   class MarkNull;
   class MarkNullOfKeys;
   class InsertShadow;
   class PushUnmatched;
   class InsertLeft;
   class ProbeRightCount;

   // Key values converted to the key types, with the condition (Int1, None when none can arise) under which a
   // conversion failed and, for a three-valued mark, the one under which a key that compares with "=" is NULL.
   struct Keys {
      std::vector<SqlValue> values;
      // Per key and for any of them.
      std::vector<ir::IRValue> keyFailed;
      ir::IRValue failed = ir::IRValue::None;
      ir::IRValue null = ir::IRValue::None;
   };

   const algebra::Join& join() const;
   bool isBuilding() const;
   // Whether a key other than the NULL-keyed index's "=" key failed its conversion.
   ir::IRValue otherKeysFailed(const Keys& keys) const;
   Keys computeKeys(ConsumerContext& context, const std::vector<const algebra::Expression*>& expressions) const;
   // Whether computing a right tuple's keys or residuals can raise an error where an empty table lets the probe
   // skip them: not for the outer and single kinds.
   bool probeMayRaise() const;
   void consumeLeft(ConsumerContext& context);
   void consumeRight(ConsumerContext& context);
   // The lowest join of a count chain: the right tuple goes to the consumer of the chain's topmost join as often as
   // the product over the chain's joins of its partner count there, a count of 0 taken as 1.
   void probeCountChain(ConsumerContext& context);
   // Stores the left tuple in the list its residuals and keys decide.
   void insertLeftTuple(ConsumerContext& context, const Keys& keys, ir::IRValue table);
   // Emits the checks of the predicates: a FALSE one, and a NULL one unless nullTolerant, branches to failure; the
   // NULL results of a null-tolerant check are ORed into nullFlag.
   void emitResidualChecks(ConsumerContext& context, const std::vector<const algebra::Expression*>& predicates, bool nullTolerant,
                           ir::BlockId failure, ir::IRValue& nullFlag) const;
   // The stored left values of the entry, keys and payload (the pointer behind the keys, past the marker), in the left
   // storage's attribute order; and their binding in the context, each IU to its value.
   std::vector<SqlValue> loadLeftTuple(ir::IRValue payload, std::span<const SqlValue> keys) const;
   void bindLeftTuple(ConsumerContext& context, std::span<const SqlValue> values) const;
   // The keys with the "=" key made NULL: those under which the NULL-keyed index finds its entries.
   std::vector<SqlValue> withNullEqualityKey(std::span<const SqlValue> keys) const;
   // Whether an entry's payload begins with a marker byte: the kinds that mark stored tuples, and the shadows of
   // the NULL-keyed index beside the tuples they stand for.
   bool storesMarker() const;
   // The pointer behind the marker of an entry's payload.
   ir::IRValue skipMarker(ir::IRValue payload) const;
   // A stack slot holding the right tuple for "joined".
   ir::IRValue storeRightTuple(ConsumerContext& context) const;
   // Calls "joined" with the entry's payload (a null pointer for none) and the right tuple (likewise); when the
   // consumer wants no more tuples the code leaves through the context's exit block.
   void callJoined(ConsumerContext& context, ir::IRValue entryPayload, ir::IRValue rightTuple);
   ir::IRFunction getJoinedFunction();
   // The mark of a mark join from a marker byte.
   SqlValue markOf(ir::IRValue marker) const;
   // Emits a walk over the whole table that hands the unmatched (or, for a left mark join, every) left tuple on.
   void produceUnmatched(PipelineContext& context);
   // The table of the current build worker, or of the query state.
   ir::IRValue buildTable() const;

   JoinTranslation translation;
   algebra::JoinType kind;
   // The marker is three-valued: TRUE, FALSE or NULL.
   bool nullAware;
   // The key types the keys are converted to: the join's, made nullable for a three-valued marker.
   std::vector<Type> keyTypes;
   // A three-valued mark join of one "=" key beside null-safe ones and no condition on both sides keeps a NULL-keyed
   // index in its hashed entries: a left tuple whose "=" key is NULL is hashed (not put in the NULL list) and every
   // other one that can match gets a shadow entry of its keys with the "=" key NULL that points to its marker (for a
   // right mark the entries begin with a marker byte too, which tells the two apart). The tuples that compare as NULL
   // with a right tuple through its null-safe keys are then the entries of one lookup instead of a walk over the NULL
   // list (or, for a NULL right key, over the whole table).
   bool nullKeyIndex = false;
   uint32_t equalityKey = 0;
   // The entry lists beside the hashed one: tuples that can never match, and for a three-valued marker those whose
   // comparisons are NULL.
   uint32_t extraLists;
   HashTable table;
   // The left keys, which the table stores, and the stored left IUs that no key holds, in the payload behind them.
   KeyPayloadStorage left;
   // The right IUs "joined" hands on, in a stack slot of this layout.
   HashKeyLayout rightTuple;
   Pipeline& buildPipeline;
   QueryStateLayout::MemberId parallelTable = 0;
   ir::IRFunction joined = ir::IRFunction::None;
   // The table scan below the probe side drops the right tuples without a partner; the join passes its input on.
   bool filterJoin = false;
   // Of a join of several keys, the key whose column the scan below the probe side tests alone, by the key bits of
   // the table, and that column of the scan; none without such a prefilter.
   std::optional<uint32_t> prefilterKey;
   uint32_t prefilterColumn = 0;
   // A right outer join that needs nothing of its left side, and the next higher join of its count chain (itself for
   // the topmost one, null outside a chain).
   bool countChainCandidate = false;
   HashJoinTranslator* countChainNext = nullptr;
};

}
