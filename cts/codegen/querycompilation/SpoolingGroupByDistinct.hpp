// What the spooling group-by translators share: the generated merge function of a spooling hash group-by object
// (records of equal keys merge, the states behind the keys fold together), and the DISTINCT machinery, one spooling
// hash group-by object per distinct argument that keeps every (group keys, value) record once and replays the unique
// records into the groups when the input has ended.
#pragma once

#include "cts/codegen/aggregation/AggregationTranslator.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "cts/codegen/querycompilation/HashTable.hpp"

#include <functional>
#include <span>
#include <vector>

namespace norda::algebra {
class GroupBy;
}

namespace norda::codegen {

class OperatorTranslator;

// Declares name(queryResources, existingGroup, newGroup) -> bool, the merge callback of a spooling hash group-by.
FunctionDeclaration declareSpoolingGroupMerge(CodeContainer& container, const char* name);
// Generates the declared merge: false unless the stored values of the layout compare equal under the collations,
// else fold(resources, existing states, new states) when given (the states lie just behind the stored values), then
// true.
void defineSpoolingGroupMerge(CodeGen& codegen, const FunctionDeclaration& merge, const CompactStorage& layout, std::span<const Collator* const> collations,
                              const std::function<void(ir::IRValue resources, ir::IRValue existing, ir::IRValue incoming)>& fold);
// The address of the states behind the stored values at record.
ir::IRValue statesBehind(CodeGen& codegen, const CompactStorage& layout, ir::IRValue record, std::span<const SqlValue> stored);
// The key columns (types and collations) of the values of the grouping, by value index.
std::vector<HashTable::KeyColumn> keyColumnsOf(const algebra::GroupBy& op, std::span<const uint32_t> valueIndices);
// The same for every value of the grouping, in value order.
std::vector<HashTable::KeyColumn> valueColumnsOf(const algebra::GroupBy& op);

class SpoolingGroupByDistinct {
   public:
   // Emits the folding of one unique record of the distinct argument valueIndex: its group keys and its value.
   using Replay = std::function<void(uint32_t valueIndex, std::span<const SqlValue> keyValues, const SqlValue& value)>;

   // Registers one query-state entry "distinct" per distinct argument of the aggregation; valueColumns holds the
   // column of every value index, keyIndices the value indices of the group keys.
   SpoolingGroupByDistinct(OperatorTranslator& translator, const AggregationTranslator& aggregation, std::span<const HashTable::KeyColumn> valueColumns,
                           std::span<const uint32_t> keyIndices);

   bool empty() const { return arguments.empty(); }
   // The merge and the consumer of every argument, under the names given.
   void declareFunctions(const char* mergeName, const char* consumerName);
   // The consumer runs with its query state; replay emits its folding.
   void defineFunctions(const Replay& replay);
   void initializeObjects();
   void destroyObjects();
   void startObjects();
   void resetObjects();
   // Ends every object's input and hands its unique records to its consumer.
   void finishAndReplay();
   // Emits the storing of the tuple's (keys, value) record in every argument's object.
   void store(std::span<const SqlValue> keyValues, std::span<const AggregationTranslator::InputValue> values);

   private:
   struct Argument {
      uint32_t valueIndex;
      QueryStateLayout::MemberId entry;
      const AggregationTranslator::DistinctArgument& layout;
      // Hashes the record's values as the consumer's rehash of its keys expects.
      HashTable hashing;
      FunctionDeclaration merge;
      FunctionDeclaration consumer;
   };
   ir::IRValue objectOf(const Argument& argument) const;

   OperatorTranslator& translator;
   std::vector<Argument> arguments;
};

}
