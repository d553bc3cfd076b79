// The aggregation code generator: from the aggregates an operator computes, the states one group keeps (their
// types and places in the group record), the layouts of the group keys and of the distinct arguments, and the
// code that initialises, updates, merges and finalises a group record.
#pragma once

#include "cts/algebra/aggregation/AggregationLogic.hpp"
#include "cts/codegen/layout/CompactStorage.hpp"
#include "cts/codegen/layout/KeyValueLayout.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/aggregation/UserDefinedAggregateCode.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <vector>

namespace norda {
struct Collator;
class Transaction;
}

namespace norda::codegen {

namespace aggregate {
struct PairMoments;
}

class AggregationTranslator {
   public:
   using Operation = algebra::AggregateOperation;
   using Function = Operation::Function;
   using AggregateKey = algebra::AggregationLogic::AggregateKey;
   // The final value of every aggregate of a group, by its key: value index, operation and the second value of a pair.
   using Results = std::unordered_map<AggregateKey, SqlValue, algebra::AggregationLogic::AggregateKeyHash>;
   // The value index of the row count, which reads no value.
   static constexpr uint32_t rowCountIndex = algebra::AggregationLogic::noSource;

   // Operations by function, then distinct, then the user-defined aggregate's catalog and id.
   struct OperationOrder {
      bool operator()(const Operation& a, const Operation& b) const;
   };
   using OperationSet = std::set<Operation, OperationOrder>;

   // One value of an input tuple; copyStrings says that its string bytes do not outlive the tuple, so a state
   // that keeps the value keeps a copy in the query's string memory.
   struct InputValue {
      SqlValue value;
      bool copyStrings = false;
   };

   // One aggregate of the group record.
   struct Entry {
      uint32_t valueIndex = rowCountIndex;
      Operation operation;
      // The type of the state, or of the result for the aggregates derived from other states.
      Type type;
      // The state type of a user-defined aggregate.
      std::optional<Type> stateType;
      // The calls of a user-defined aggregate's functions.
      std::shared_ptr<const UserDefinedAggregateCode> userDefined;
      // The slot of the flag that a value started a user-defined aggregate's state, where it keeps one.
      std::optional<uint32_t> startedSlot;
      // The slot of a 64-bit sum's wraps: +1 for each time it passed the range upward, -1 downward. The sum wraps
      // while it runs, so only a total beyond the range overflows, whatever the order of the values.
      std::optional<uint32_t> wrapSlot;
      // The slots of an exact variance's shift (the first value, at the value's scale) and of the sum of the
      // values' deviations from it, which may pass 64 bits: carries × 2^62 + the sum's slot, below 2^62; the sum
      // of their squares (at twice the scale) is high × 2^124 + carries × 2^62 + the entry's own slot alike.
      std::optional<uint32_t> shiftSlot;
      std::optional<uint32_t> deviationSumSlot;
      std::optional<uint32_t> deviationCarrySlot;
      std::optional<uint32_t> squareCarrySlot;
      std::optional<uint32_t> squareHighSlot;
      // The scale of the values an exact variance reads.
      uint32_t valueScale = 0;
      // The second value of an aggregate over pairs, whose states are the moments in pairSlots: the count of the
      // pairs, then Σx, Σ(x - x̄)², Σy, Σ(y - ȳ)² and Σ(x - x̄)(y - ȳ) as doubles.
      uint32_t secondValueIndex = rowCountIndex;
      std::vector<uint32_t> pairSlots;
      // False for the states only the derived aggregates read: a sum kept for a mean may wrap beyond the range.
      bool requested = true;
      const Collator* collation = nullptr;
      // The slot in the group record, or of a kept value in the group-key layout.
      uint32_t slot = 0;
      // False for the aggregates computed from other states ("avg" and the standard deviations).
      bool hasSlot = false;
   };

   // The key of a (group, value) pair of a DISTINCT aggregate: the group keys followed by the value.
   struct DistinctArgument {
      std::vector<const Collator*> collations;
      std::unique_ptr<CompactStorage> layout;
   };

   // The transaction of the compilation reads user-defined aggregates from the catalog.
   explicit AggregationTranslator(Transaction* transaction);
   AggregationTranslator(const AggregationTranslator&) = delete;
   AggregationTranslator& operator=(const AggregationTranslator&) = delete;
   ~AggregationTranslator();

   // Builds the layouts from the operator's aggregation logic, of the aggregates takes accepts (without it, of
   // all); its groups are never empty. With recordsOfDistinctValues (the spooling grouping's) a group's record
   // starts from a tuple or from one distinct value and records merge: where there are DISTINCT aggregates, each
   // state has a null bit to tell an empty state from a value.
   void initialize(const algebra::AggregationLogic& logic, const std::function<bool(const AggregateKey&)>& takes = {},
                   bool recordsOfDistinctValues = false);
   // Builds the layouts from the operations on each value (rowCountIndex for the row count), the values' types
   // and collations by value index; with groupsMayBeEmpty (a group join's side) every value counts as nullable,
   // with recordsOfDistinctValues every state where there are DISTINCT aggregates.
   // pairs are the aggregates over pairs of values, which no operation on one value holds.
   void initializeFromSources(const std::map<uint32_t, OperationSet>& sources, std::span<const Type> sourceTypes,
                              std::span<const Collator* const> sourceCollators, bool groupsMayBeEmpty, bool recordsOfDistinctValues = false,
                              std::span<const AggregateKey> pairs = {});

   // The code generating functions emit at the code generator's insertion point. resources is the pointer to
   // the run-time QueryResources, transaction the pointer handed to user-defined functions, record the pointer
   // to a group record, stringAllocator the address of the query's string allocator.

   // The states of an empty group: counts 0, every other state NULL.
   void initializeGroupRecord(CodeGen& codegen, ir::IRValue record) const;
   // The states of a new group from its first tuple (values by value index); DISTINCT aggregates take their
   // empty state.
   void initializeGroupFromTuple(CodeGen& codegen, ir::IRValue resources, ir::IRValue transaction, ir::IRValue record,
                                 std::span<const InputValue> values) const;
   // The states of a new group from one distinct value of the argument valueIndex: the DISTINCT aggregates over
   // it take the value, all others their empty state.
   void initializeGroupFromDistinct(CodeGen& codegen, ir::IRValue stringAllocator, ir::IRValue record, uint32_t valueIndex,
                                    const SqlValue& value) const;
   // Folds one tuple into every aggregate that is not DISTINCT.
   void updateGroup(CodeGen& codegen, ir::IRValue resources, ir::IRValue transaction, ir::IRValue record,
                    std::span<const InputValue> values) const;
   // Folds one distinct value into the DISTINCT aggregates over the argument valueIndex.
   void updateDistinct(CodeGen& codegen, ir::IRValue resources, ir::IRValue record, uint32_t valueIndex, const SqlValue& value) const;
   // Merges every state of the source record into the target record of the same group.
   void mergeGroupRecords(CodeGen& codegen, ir::IRValue resources, ir::IRValue transaction, ir::IRValue target, ir::IRValue source) const;
   // The final value of every aggregate; "keep" aggregates take the key value at their key position.
   Results computeResults(CodeGen& codegen, ir::IRValue resources, ir::IRValue transaction, ir::IRValue record,
                          std::span<const SqlValue> keyValues) const;
   // The aggregate of resultType over the value taken multiplicity times (an Int64 value; None for once), with
   // no group record: a group join's left tuple with its partners. 0A000 for a user-defined aggregate.
   SqlValue computeSingleRowAggregate(CodeGen& codegen, ir::IRValue resources, const AggregateKey& aggregate, Type resultType,
                                      const SqlValue& value, ir::IRValue multiplicity = ir::IRValue::None) const;
   // Whether two records can be merged with both left intact: no user-defined aggregate lacks a combine function,
   // and no array accumulator is kept (merging into an empty one hands over the source's storage, which the target
   // then grows and finishes in place), and no collect accumulator (a merge uses up its source).
   bool canMergeRecords() const;
   // Whether a record whose results were computed can take further values: not once a collect accumulator
   // was finished, since finishing uses it up.
   bool canContinueRecords() const;
   // Prepares every array accumulator for reuse by the next window frame.
   void reusePreviousWindowFrame(CodeGen& codegen, ir::IRValue stringAllocator, ir::IRValue record) const;

   // The value indices of the group keys, with their positions in the group-key layout.
   const std::map<uint32_t, uint32_t>& getGroupKeys() const { return groupKeys; }
   const std::map<uint32_t, DistinctArgument>& getDistinctArguments() const { return distinctArguments; }
   const CompactStorage& getGroupKeyLayout() const { return *groupKeyLayout; }
   const std::vector<const Collator*>& getKeyCollations() const { return keyCollations; }
   const std::vector<Entry>& getEntries() const { return entries; }
   // The IR struct of one group record and its size in bytes.
   const ir::Type& getGroupRecordType() const { return groupRecordType; }
   uint32_t getGroupRecordSize() const { return groupRecordSize; }

   private:
   SqlValue initialStateFromValue(CodeGen& codegen, const Entry& entry, const InputValue& input, ir::IRValue stringAllocator) const;
   // The state of a group's first value, with an exact variance's shift and deviation sum stored in the record.
   SqlValue startState(CodeGen& codegen, const Entry& entry, ir::IRValue record, const InputValue& input, ir::IRValue stringAllocator) const;
   // The merge of an exact variance's source state into a target state, both not NULL.
   void mergeDeviationSquares(CodeGen& codegen, const Entry& entry, ir::IRValue target, ir::IRValue source) const;
   void updateState(CodeGen& codegen, const Entry& entry, ir::IRValue record, const SqlValue& state, const InputValue& input,
                    ir::IRValue stringAllocator) const;
   // Stores the merge of the source's state into the target's in the target record's slot of the entry.
   void storeMergedState(CodeGen& codegen, const Entry& entry, ir::IRValue targetRecord, const SqlValue& target, const SqlValue& source,
                         ir::IRValue stringAllocator) const;
   // Gives sum + addend of the entry's state type to store; a sum with a wrap count wraps and counts the wrap in the
   // record after the store.
   void addToSum(CodeGen& codegen, const Entry& entry, ir::IRValue record, const SqlValue& sum, const SqlValue& addend,
                 const std::function<void(const SqlValue&)>& store) const;
   // Stores zero into the entry's wrap count, shift and deviation sum, where it keeps them.
   void clearSideStates(CodeGen& codegen, const Entry& entry, ir::IRValue record) const;
   // The value of the entry's index; the row count reads an empty value that is never NULL.
   InputValue inputOf(const Entry& entry, std::span<const InputValue> values) const;
   // The empty state: 0 for a count, NULL for every other kind.
   SqlValue neutralValue(CodeGen& codegen, const Entry& entry) const;
   // Whether the entry is a variance of doubles, whose state is the sum of squared deviations from the mean.
   static bool isDoubleVariance(const Entry& entry);
   // Whether the entry is an exact variance of integers or numerics, whose state is the sum of squared
   // deviations from its first value.
   static bool isExactVariance(const Entry& entry) { return entry.shiftSlot.has_value(); }
   // The moments of every aggregate over pairs: zero for an empty group, one row folded in, two groups' merged.
   void clearPairMoments(CodeGen& codegen, ir::IRValue record) const;
   void updatePairMoments(CodeGen& codegen, ir::IRValue record, std::span<const InputValue> values) const;
   void mergePairMoments(CodeGen& codegen, ir::IRValue target, ir::IRValue source) const;
   aggregate::PairMoments loadPairMoments(CodeGen& codegen, const Entry& entry, ir::IRValue record) const;
   void storePairMoments(CodeGen& codegen, const Entry& entry, ir::IRValue record, const aggregate::PairMoments& moments) const;
   // covar_pop, covar_samp or corr of the moments.
   static SqlValue pairResult(CodeGen& codegen, const Entry& entry, const aggregate::PairMoments& moments);
   // The count or the sum of the same value and distinctness that a variance reads.
   const Entry& companionOf(const Entry& entry, Function function) const;
   // Whether the entry's state has a NULL bit in the record (an array accumulator never has one).
   bool hasNullBit(const Entry& entry) const;
   // Whether folding the input into the entry's state allocates from the query's string allocator.
   static bool needsAllocator(const Entry& entry, const InputValue& input);
   // 0A000 for the aggregate kinds whose code cannot be generated.
   static void checkSupported(const Entry& entry);
   // Folds the input into a user-defined aggregate's state.
   void foldUserDefined(CodeGen& codegen, const Entry& entry, ir::IRValue resources, ir::IRValue transaction, ir::IRValue record,
                        const UserDefinedAggregateCode::State& state, const InputValue& input) const;
   // A user-defined aggregate's state in the record, and the stores into it.
   UserDefinedAggregateCode::State loadUserDefined(CodeGen& codegen, const Entry& entry, ir::IRValue record) const;
   UserDefinedAggregateCode::StoreState storeUserDefined(CodeGen& codegen, const Entry& entry, ir::IRValue record) const;
   void storeStarted(CodeGen& codegen, const Entry& entry, ir::IRValue record, bool started) const;

   Transaction* transaction;
   std::map<uint32_t, uint32_t> groupKeys;
   std::map<uint32_t, DistinctArgument> distinctArguments;
   std::unique_ptr<CompactStorage> groupKeyLayout;
   std::vector<const Collator*> keyCollations;
   std::vector<Entry> entries;
   KeyValueLayout stateLayout;
   ir::Type groupRecordType;
   uint32_t groupRecordSize = 0;
};

}
