// The aggregation state of a grouping: the distinct values aggregates read, one entry per distinct
// (value, operation) owning the IU of its result, and whether the input forms one group or one per
// combination of the kept values.
#pragma once

#include "cts/algebra/aggregation/AggregateOperation.hpp"
#include "cts/algebra/aggregation/ComputedColumn.hpp"
#include "rts/types/Type.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace norda {
struct Collator;
class EnumMapper;
class Schema;
namespace json {
class IO;
}
}

namespace norda::algebra {

class Expression;
class ExpressionAnalysisContext;
class IU;
class IUMapping;
class IUSet;

class AggregationLogic {
   public:
   // Static: all rows form one group, which may be empty; Regular: one group per distinct
   // combination of the keep values, none empty.
   enum class Behavior : uint8_t { Static = 0, Regular = 1 };
   using Operation = AggregateOperation;
   using Function = AggregateOperation::Function;
   // The source of an entry that reads no value, like COUNT(*).
   static constexpr uint32_t noSource = 0xFFFFFFFF;

   struct Value {
      std::unique_ptr<Expression> value;
      const Collator* collate = nullptr;
   };
   struct AggregateKey {
      uint32_t source = noSource;
      Operation operation;
      // The value paired with the source by the aggregates over pairs (covariances, correlation); else noSource.
      uint32_t second = noSource;
      // canBeParallel follows from the other fields and is not compared.
      bool operator==(const AggregateKey& other) const;
   };
   struct AggregateKeyHash {
      size_t operator()(const AggregateKey& key) const;
   };
   struct Entry {
      AggregateKey key;
      std::unique_ptr<IU> iu;
   };
   // In the order of their addition, so that a plan reads back into the same order.
   using Entries = std::vector<Entry>;
   // Results taken out of the aggregation, each with the expression that now computes it, for a Map to take over.
   using Computations = std::vector<ComputedColumn>;

   explicit AggregationLogic(Behavior behavior);
   AggregationLogic(const AggregationLogic&) = delete;
   AggregationLogic& operator=(const AggregationLogic&) = delete;
   // A window function's aggregation moves with its descriptor.
   AggregationLogic(AggregationLogic&&) noexcept;
   AggregationLogic& operator=(AggregationLogic&&) noexcept;
   ~AggregationLogic();

   Behavior getBehavior() const { return behavior; }
   void setBehavior(Behavior value) { behavior = value; }
   bool hasDefaultBehavior() const { return behavior == Behavior::Static; }
   // Every entry can be computed in parallel parts.
   bool canBeParallel() const;
   // A user-defined aggregate among the entries has a volatile support function, which may write the database:
   // the rows are then aggregated on one thread at a time.
   bool callsVolatileFunctions() const;
   // Every entry gives the same result when input rows repeat.
   bool isDuplicateInsensitive() const;
   const std::vector<Value>& getValues() const { return values; }
   std::vector<Value>& getValues() { return values; }
   const Entries& getEntries() const { return entries; }
   // Hands the entries with their IUs to a replacement; the logic keeps none.
   Entries releaseEntries();
   // The expression an entry reads; null for noSource.
   const Expression* getSourceValue(const AggregateKey& key) const;
   // The second expression an aggregate over pairs reads; null for every other entry.
   const Expression* getSecondValue(const AggregateKey& key) const;

   // Every entry's result IU, keep entries included.
   void getProduced(IUSet& out) const;
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out);

   bool hasEntry(const AggregateKey& key) const { return entryIndex.contains(key); }
   // Erases the entry, handing back its result IU.
   std::unique_ptr<IU> eraseEntry(const AggregateKey& key);
   // The entry of the key, added when missing, produces the given IU from now on; an IU it held is destroyed.
   void placeEntry(const AggregateKey& key, std::unique_ptr<IU>&& iu);

   // The index of an equal value under the same collation, destroying the given one; else appended.
   uint32_t internValue(std::unique_ptr<Expression>&& value, const Collator* collate);
   // The entry's result IU, created of resultType when the entry is new.
   const IU* getOrAddAggregate(uint32_t source, const Operation& operation, Type resultType);

   // A grouping key: the value's exact type.
   const IU* addAggregate(std::unique_ptr<Expression>&& value, const Collator* collate);
   const IU* addAny(std::unique_ptr<Expression>&& value);
   const IU* addMin(std::unique_ptr<Expression>&& value, const Collator* collate);
   const IU* addMax(std::unique_ptr<Expression>&& value, const Collator* collate);
   const IU* addSum(std::unique_ptr<Expression>&& value, bool distinct);
   const IU* addAvg(std::unique_ptr<Expression>&& value, bool distinct);
   const IU* addCountStar();
   // Over a value that cannot be NULL this is COUNT(*).
   const IU* addCount(std::unique_ptr<Expression>&& value);
   const IU* addCountDistinct(std::unique_ptr<Expression>&& value, const Collator* collate);
   const IU* addVarPop(std::unique_ptr<Expression>&& value, bool distinct);
   const IU* addVarSamp(std::unique_ptr<Expression>&& value, bool distinct);
   const IU* addStddevPop(std::unique_ptr<Expression>&& value, bool distinct);
   const IU* addStddevSamp(std::unique_ptr<Expression>&& value, bool distinct);
   const IU* addBitAnd(std::unique_ptr<Expression>&& value);
   const IU* addBitOr(std::unique_ptr<Expression>&& value);
   const IU* addArrayAgg(std::unique_ptr<Expression>&& value);
   const IU* addArrayAggDistinct(std::unique_ptr<Expression>&& value, const Collator* collate);
   const IU* addCollect(std::unique_ptr<Expression>&& value, bool distinct);
   // covar_pop, covar_samp or corr over the pairs of two double precision values, of the rows where neither is NULL.
   const IU* addPaired(std::unique_ptr<Expression>&& x, std::unique_ptr<Expression>&& y, Function function);
   // The catalog's aggregate, looked up under the current transaction: its result type, and
   // parallel exactly when it has a combine function.
   const IU* addUserDefined(std::unique_ptr<Expression>&& value, const Schema& catalog, uint32_t aggregateId, bool distinct);

   // The mapping of this logic's result IUs onto the other's when both compute the same entries
   // over values equal under the context (which compares them as if over the other's input).
   std::optional<IUMapping> establishEquivalenceMapping(const AggregationLogic& other, ExpressionAnalysisContext& context) const;
   // The distributions of the result IUs for the number of groups.
   void updateValueDistributions(double groups) const;

   // Erases the entries other than keep whose result nobody reads, then the values no entry reads.
   void removeUnusedAggregates();
   // Drops the values no entry reads, renumbering the sources.
   void removeUnusedValues();
   // For groups of exactly one row: every entry but a user-defined one as an expression over that row.
   Computations convertToSingleRowExpressions();
   // The entries whose value is constant within a group, since it reads only IUs the key mapping carries out
   // of the group, as expressions over the mapped IUs; a guard gives NULL for the empty group when one may occur.
   Computations rewriteKeyDependentAggregates(const IUMapping& keyMap, bool groupMayBeEmpty);

   // smallint and integer sum up as bigint, a narrow numeric with more integer digits; other types stay.
   static Type getSumType(Type type);
   // The widened type of averages and deviations.
   static Type getAvgType(Type type, bool forceNullable);
   // The type of avg and of the deviations: as getAvgType, but a bigint's and a whole-number
   // numeric's of more than 14 digits keep four decimals as an integer's does, where their own type would cut
   // the fraction.
   static Type getMeanType(Type type);
   // The type of the variances: the mean's, nullable, with the integer digits of the squares.
   static Type getVarianceType(Type type);

   // "behavior", "values", "aggregates" inside the owner's open object; reading appends.
   void read(json::IO& io);
   void write(json::IO& io) const;

   private:
   // Interns the value and adds the entry of the function.
   const IU* add(std::unique_ptr<Expression>&& value, const Collator* collate, Function function, bool distinct, Type resultType);
   // Under Static the one group may be empty, so the result can be NULL.
   Type withBehaviorNullability(Type type) const;

   // Adds the entry unless its key is taken; false when it is.
   bool insertEntry(const AggregateKey& key, std::unique_ptr<IU>&& iu);
   // Erases the entries at the marked positions and indexes the rest anew.
   void eraseEntries(const std::vector<bool>& erased);

   std::vector<Value> values;
   Entries entries;
   std::unordered_map<AggregateKey, size_t, AggregateKeyHash> entryIndex;
   Behavior behavior;
};

const EnumMapper& enumMapperOf(AggregationLogic::Behavior);

}

namespace norda::json {

template <class T>
struct ValueIO;

// One value in plans: {"value": expression, "collate": name when there is one}, also a window function's partition value.
template <>
struct ValueIO<algebra::AggregationLogic::Value> {
   static void input(IO& io, algebra::AggregationLogic::Value& value);
   static void output(IO& io, const algebra::AggregationLogic::Value& value);
};

}
