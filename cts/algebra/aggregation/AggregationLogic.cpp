// The aggregation state of a grouping: interning of values, entries by key, the result types of the
// aggregate functions and the JSON form.
#include "cts/algebra/aggregation/AggregationLogic.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/TableIdJSON.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/EnumMapper.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONNode.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <cmath>

namespace norda::algebra {

namespace {

// Builds the list of aggregates a grouping computes and derives their result types. The add
// methods pick a result type, intern the expression they are given in values, and look up or
// append the entry for that value index and operation, so that asking twice for one aggregate
// yields the same IU. Keys hold positions in values and entryIndex holds positions in entries, so
// the three containers have to change together. On this state establishEquivalenceMapping matches
// two groupings, updateValueDistributions estimates distinct counts, and read and write carry it
// through plan JSON, values ahead of the entries that index them.
constexpr EnumMapper::Entry behaviorNames[] = {{"static", 0}, {"regular", 1}};
constexpr EnumMapper behaviorMapper(behaviorNames);

using Function = AggregationLogic::Function;

// Catalogs are compared by address, so one aggregate id under two Schema objects makes two
// operations. Built-in functions leave catalog and id at their defaults, and function and distinct
// decide.
bool sameOperation(const AggregateOperation& a, const AggregateOperation& b) {
   return a.function == b.function && a.distinct == b.distinct && a.aggregateSchema == b.aggregateSchema && a.aggregateId == b.aggregateId;
}

AggregateOperation operationOf(Function function, bool distinct) {
   AggregateOperation operation;
   operation.function = function;
   operation.distinct = distinct;
   return operation;
}

// The lowest bit of a tag code marks an array; arrayAggType relies on the same layout when it adds
// one to an element's code to get its array type.
bool isArrayType(Type type) { return type.getTagCode() & 1; }

bool isPaired(Function function) { return function == Function::CovarPop || function == Function::CovarSamp || function == Function::Corr; }

}

const EnumMapper& enumMapperOf(AggregationLogic::Behavior) { return behaviorMapper; }

bool AggregationLogic::AggregateKey::operator==(const AggregateKey& other) const {
   return source == other.source && second == other.second && sameOperation(operation, other.operation);
}

// Distinct and the catalog are not hashed, which is allowed because equal keys still hash alike:
// sum(x) and sum(distinct x) share a hash and operator== separates them. A field hashed here must
// also be compared there, or equal keys could miss each other.
size_t AggregationLogic::AggregateKeyHash::operator()(const AggregateKey& key) const {
   uint64_t words[4] = {static_cast<uint64_t>(key.operation.function), key.operation.aggregateId, key.source, key.second};
   return hashWords(words, words + 4);
}

AggregationLogic::AggregationLogic(Behavior behavior) : behavior(behavior) {}

AggregationLogic::AggregationLogic(AggregationLogic&&) noexcept = default;
AggregationLogic& AggregationLogic::operator=(AggregationLogic&&) noexcept = default;
AggregationLogic::~AggregationLogic() = default;

// True for a logic without entries. The flag was fixed when the operation was made or read, so no
// catalog lookup happens here.
bool AggregationLogic::canBeParallel() const {
   for (auto& [key, iu] : entries)
      if (!key.operation.canBeParallel) return false;
   return true;
}

namespace {

// Looks at the step, final and combine functions, skipping those the aggregate does not have. It
// needs a current transaction, and the comparison relies on FunctionBehavior being ordered so that
// Volatile and whatever follows it count as volatile.
bool hasVolatileSupportFunction(const Schema& catalog, uint32_t aggregateId) {
   Transaction& transaction = Transaction::requireCurrentTransaction();
   auto aggregate = catalog.getLocked<UserDefinedAggregate>(transaction, aggregateId);
   for (SchemaObjectId function : {aggregate->stepFunction, aggregate->finalFunction, aggregate->combineFunction})
      if (function != noSchemaObjectId && catalog.getLocked<norda::Function>(transaction, function)->interface.behavior >= FunctionBehavior::Volatile)
         return true;
   return false;
}

}

bool AggregationLogic::callsVolatileFunctions() const {
   // The function is tested first because built-in operations have a null aggregateSchema, which
   // must not be dereferenced.
   for (auto& [key, iu] : entries)
      if (key.operation.function == Function::UserDefined && hasVolatileSupportFunction(*key.operation.aggregateSchema, key.operation.aggregateId))
         return true;
   return false;
}

bool AggregationLogic::isDuplicateInsensitive() const {
   for (auto& [key, iu] : entries) {
      // Distinct drops repeated values before any function sees them: sum(distinct) over 2, 2, 3
      // is 5, the same as over 2, 3.
      if (key.operation.distinct) continue;
      switch (key.operation.function) {
         case Function::Keep:
         case Function::Any:
         case Function::Min:
         case Function::Max:
         case Function::BitAnd:
         case Function::BitOr: continue;
         // Sums, counts, means, collected values and the like change with repetition: 2, 2 sums to
         // 4 and a single 2 to 2. User-defined aggregates land here as well, since nothing is
         // known of their step function.
         default: return false;
      }
   }
   return true;
}

AggregationLogic::Entries AggregationLogic::releaseEntries() {
   Entries released = std::move(entries);
   // A moved-from vector has no specified content, so it is emptied explicitly, and the index is
   // cleared because its positions would point at entries that are gone. The values stay: the
   // sources in the released keys still refer to them.
   entries.clear();
   entryIndex.clear();
   return released;
}

const Expression* AggregationLogic::getSourceValue(const AggregateKey& key) const {
   // noSource is the largest uint32_t, so the range check also turns an entry that reads no value
   // into null.
   return key.source < values.size() ? values[key.source].value.get() : nullptr;
}

const Expression* AggregationLogic::getSecondValue(const AggregateKey& key) const {
   return key.second < values.size() ? values[key.second].value.get() : nullptr;
}

void AggregationLogic::getProduced(IUSet& out) const {
   for (auto& [key, iu] : entries) out.insert(iu.get());
}

void AggregationLogic::getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) {
   // These point at the owning slots inside the entries vector, so a caller can replace an IU in
   // place. Adding an entry may reallocate the vector and leave them dangling.
   for (auto& [key, iu] : entries) out.push_back(&iu);
}

// Searches linearly, comparing the collation first and then the expression's structure. One
// expression under two collations takes two slots, since it can group or order differently under
// each. Existing slots do not move, so indexes already stored in keys stay valid.
uint32_t AggregationLogic::internValue(std::unique_ptr<Expression>&& value, const Collator* collate) {
   NonCachingExpressionAnalysisContext context;
   for (size_t i = 0; i < values.size(); ++i)
      if (values[i].collate == collate && context.equals(*values[i].value, *value)) {
         // The parameter is only a reference to the caller's pointer; without the reset the caller
         // would still own the duplicate expression.
         value.reset();
         return static_cast<uint32_t>(i);
      }
   values.push_back({std::move(value), collate});
   return static_cast<uint32_t>(values.size() - 1);
}

// The index receives entries.size() before the push, which is exactly the position the new entry
// gets. When the key is taken, iu has not been moved from and the caller still owns it.
bool AggregationLogic::insertEntry(const AggregateKey& key, std::unique_ptr<IU>&& iu) {
   if (!entryIndex.emplace(key, entries.size()).second) return false;
   entries.push_back({key, std::move(iu)});
   return true;
}

// For a key already present resultType is ignored and the existing IU keeps its type. After the
// failed lookup the insertion cannot be refused, so the last entry is the new one.
const IU* AggregationLogic::getOrAddAggregate(uint32_t source, const Operation& operation, Type resultType) {
   AggregateKey key{source, operation};
   auto found = entryIndex.find(key);
   if (found != entryIndex.end()) return entries[found->second].iu.get();
   insertEntry(key, std::make_unique<IU>(resultType));
   return entries.back().iu.get();
}

// A min over a non-nullable integer is thus a nullable integer under Static and stays non-nullable
// under Regular.
Type AggregationLogic::withBehaviorNullability(Type type) const { return behavior == Behavior::Static ? type.withNullable(true) : type; }

const IU* AggregationLogic::add(std::unique_ptr<Expression>&& value, const Collator* collate, Function function, bool distinct, Type resultType) {
   uint32_t source = internValue(std::move(value), collate);
   return getOrAddAggregate(source, operationOf(function, distinct), resultType);
}

// Nullability is left as the value has it, whatever the behavior, because a kept value is copied
// out of the group rather than computed over it.
const IU* AggregationLogic::addAggregate(std::unique_ptr<Expression>&& value, const Collator* collate) {
   Type type = value->getType();
   return add(std::move(value), collate, Function::Keep, false, type);
}

const IU* AggregationLogic::addAny(std::unique_ptr<Expression>&& value) {
   Type type = withBehaviorNullability(value->getType());
   return add(std::move(value), nullptr, Function::Any, false, type);
}

const IU* AggregationLogic::addMin(std::unique_ptr<Expression>&& value, const Collator* collate) {
   Type type = withBehaviorNullability(value->getType());
   return add(std::move(value), collate, Function::Min, false, type);
}

const IU* AggregationLogic::addMax(std::unique_ptr<Expression>&& value, const Collator* collate) {
   Type type = withBehaviorNullability(value->getType());
   return add(std::move(value), collate, Function::Max, false, type);
}

const IU* AggregationLogic::addSum(std::unique_ptr<Expression>&& value, bool distinct) {
   // The sum type is derived first and nullability applied to it: a non-nullable integer under
   // Static becomes a nullable bigint.
   Type type = withBehaviorNullability(getSumType(value->getType()));
   return add(std::move(value), nullptr, Function::Sum, distinct, type);
}

const IU* AggregationLogic::addAvg(std::unique_ptr<Expression>&& value, bool distinct) {
   Type type = withBehaviorNullability(getMeanType(value->getType()));
   return add(std::move(value), nullptr, Function::Avg, distinct, type);
}

// All calls share one entry, as the key has no source and no other field that varies. The type is
// non-nullable even under Static, since an empty group counts 0.
const IU* AggregationLogic::addCountStar() { return getOrAddAggregate(noSource, operationOf(Function::Count, false), Type(TypeTag::BigInt, false)); }

const IU* AggregationLogic::addCount(std::unique_ptr<Expression>&& value) {
   // A value that is never NULL counts every row; it is computed still when it can raise, for its error.
   if (!value->getType().isNullable() && !value->canThrow()) return addCountStar();
   return add(std::move(value), nullptr, Function::Count, false, Type(TypeTag::BigInt, false));
}

const IU* AggregationLogic::addCountDistinct(std::unique_ptr<Expression>&& value, const Collator* collate) {
   // The collation is part of the interned value because it decides which strings count as equal,
   // and so the result.
   return add(std::move(value), collate, Function::Count, true, Type(TypeTag::BigInt, false));
}

const IU* AggregationLogic::addVarPop(std::unique_ptr<Expression>&& value, bool distinct) {
   // getVarianceType returns a nullable type already, so the behavior is not consulted here or in
   // addVarSamp.
   Type type = getVarianceType(value->getType());
   return add(std::move(value), nullptr, Function::VarPop, distinct, type);
}

const IU* AggregationLogic::addVarSamp(std::unique_ptr<Expression>&& value, bool distinct) {
   Type type = getVarianceType(value->getType());
   return add(std::move(value), nullptr, Function::VarSamp, distinct, type);
}

const IU* AggregationLogic::addStddevPop(std::unique_ptr<Expression>&& value, bool distinct) {
   Type type = getMeanType(value->getType()).withNullable(true);
   return add(std::move(value), nullptr, Function::StddevPop, distinct, type);
}

const IU* AggregationLogic::addStddevSamp(std::unique_ptr<Expression>&& value, bool distinct) {
   // Nullable under Regular too: a sample deviation divides by the number of values less one,
   // which leaves no result for a single value.
   Type type = getMeanType(value->getType()).withNullable(true);
   return add(std::move(value), nullptr, Function::StddevSamp, distinct, type);
}

const IU* AggregationLogic::addBitAnd(std::unique_ptr<Expression>&& value) {
   Type type = withBehaviorNullability(value->getType());
   return add(std::move(value), nullptr, Function::BitAnd, false, type);
}

const IU* AggregationLogic::addBitOr(std::unique_ptr<Expression>&& value) {
   Type type = withBehaviorNullability(value->getType());
   return add(std::move(value), nullptr, Function::BitOr, false, type);
}

namespace {

// An array value aggregates into its own type, any other value into the array of its type.
Type arrayAggType(Type value, AggregationLogic::Behavior behavior) {
   // The modifiers carry over to the array type, so the elements of a numeric(10,2) array keep
   // their precision and scale.
   Type result = isArrayType(value) ? value : Type(static_cast<TypeTag>(value.getTagCode() + 1), false, value.getFirstModifier(), value.getSecondModifier());
   // NULL elements do not make the array itself NULL: under Regular a nullable integer gives a
   // non-nullable integer array. Only a nullable array value passes its nullability on, and Static
   // makes every result nullable.
   return result.withNullable(behavior == AggregationLogic::Behavior::Static || (isArrayType(value) && value.isNullable()));
}

}

const IU* AggregationLogic::addArrayAgg(std::unique_ptr<Expression>&& value) {
   Type type = arrayAggType(value->getType(), behavior);
   return add(std::move(value), nullptr, Function::ArrayAgg, false, type);
}

const IU* AggregationLogic::addArrayAggDistinct(std::unique_ptr<Expression>&& value, const Collator* collate) {
   Type type = arrayAggType(value->getType(), behavior);
   return add(std::move(value), collate, Function::ArrayAgg, true, type);
}

const IU* AggregationLogic::addCollect(std::unique_ptr<Expression>&& value, bool distinct) {
   Type type = withBehaviorNullability(value->getType());
   return add(std::move(value), nullptr, Function::Collect, distinct, type);
}

// The order of the arguments is part of the key, so corr(x, y) and corr(y, x) become two entries.
// When both arguments are equal, source and second hold the same index.
const IU* AggregationLogic::addPaired(std::unique_ptr<Expression>&& x, std::unique_ptr<Expression>&& y, Function function) {
   uint32_t source = internValue(std::move(x), nullptr);
   uint32_t second = internValue(std::move(y), nullptr);
   AggregateKey key{source, operationOf(function, false), second};
   if (auto found = entryIndex.find(key); found != entryIndex.end()) return entries[found->second].iu.get();
   // NULL for no pair, and covar_samp for one, corr where either value is constant.
   insertEntry(key, std::make_unique<IU>(Type(TypeTag::Double, true)));
   return entries.back().iu.get();
}

// Works in two steps: first each value here is paired with an equal value of the other logic, then
// each entry's key is rewritten to the other's value indexes and looked up in its entryIndex. The
// order in which values or entries were added therefore does not matter.
std::optional<IUMapping> AggregationLogic::establishEquivalenceMapping(const AggregationLogic& other, ExpressionAnalysisContext& context) const {
   NonCachingExpressionAnalysisContext plain;
   std::unordered_multimap<uint64_t, uint32_t> unmatched;
   // The other's values are hashed plainly while ours are hashed through the given context, which
   // translates them to the other's input; only then can equal values meet in one bucket.
   for (size_t i = 0; i < other.values.size(); ++i) unmatched.emplace(plain.hash(*other.values[i].value), static_cast<uint32_t>(i));
   // Each of the other's values is matched at most once, the lowest index first.
   std::vector<uint32_t> matchedIndex(values.size());
   for (size_t i = 0; i < values.size(); ++i) {
      auto [begin, end] = unmatched.equal_range(context.hash(*values[i].value));
      auto best = end;
      for (auto it = begin; it != end; ++it) {
         const Value& candidate = other.values[it->second];
         if (candidate.collate != values[i].collate || !context.equals(*values[i].value, *candidate.value)) continue;
         if (best == end || it->second < best->second) best = it;
      }
      // A value here without a partner ends the attempt even if no entry reads it, whereas surplus
      // values of the other logic do no harm by themselves.
      if (best == end) return std::nullopt;
      matchedIndex[i] = best->second;
      // Taking the partner out keeps the pairing one to one, so two different keys here cannot be
      // rewritten to the same key there.
      unmatched.erase(best);
   }
   IUMapping mapping;
   mapping.reserve(std::min(entries.size(), other.entries.size()));
   for (auto& [key, iu] : entries) {
      // If value 0 here was paired with value 2 there, sum over source 0 is looked up as sum over
      // source 2. A noSource position is kept, so count(*) finds count(*).
      AggregateKey translated = key;
      if (key.source != noSource) {
         if (key.source >= matchedIndex.size()) return std::nullopt;
         translated.source = matchedIndex[key.source];
      }
      if (key.second != noSource) {
         if (key.second >= matchedIndex.size()) return std::nullopt;
         translated.second = matchedIndex[key.second];
      }
      auto found = other.entryIndex.find(translated);
      if (found == other.entryIndex.end()) return std::nullopt;
      const IU* image = other.entries[found->second].iu.get();
      mapping.set(iu.get(), image);
   }
   // Every result of the other must be the image of one of ours.
   IUSet images;
   for (auto& [from, to] : mapping) images.insert(to);
   // With only sum(a) here and sum(a) and count(*) there, one image stands against two entries and
   // the result is no mapping.
   if (images.size() != other.entries.size()) return std::nullopt;
   return mapping;
}

// Although const, this changes the IUs the entries own. Keep entries are gathered first, because
// their estimates depend on one another, and the others are set right away.
void AggregationLogic::updateValueDistributions(double groups) const {
   // One object serves all computed results: a group yields one result, so there are at most as
   // many distinct results as groups.
   auto shared = std::make_shared<ValueDistribution::DistinctCount>(groups);
   std::vector<std::pair<IU*, double>> keys;
   for (auto& [key, iu] : entries) {
      const Expression* value = getSourceValue(key);
      double distinct = value ? value->getValueDistribution()->getDistinctCount() : groups;
      switch (key.operation.function) {
         case Function::Any:
         case Function::Min:
         // These return a value taken from the input, so both limits apply: with 100 groups and 7
         // distinct input values the estimate is 7.
         case Function::Max: iu->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(std::min(groups, distinct))); break;
         case Function::Keep: keys.emplace_back(iu.get(), std::min(distinct, groups)); break;
         default: iu->setDistribution(shared); break;
      }
   }
   if (keys.empty()) return;
   std::vector<double> counts;
   for (auto& [iu, count] : keys) counts.push_back(count);
   double combined = ValueDistribution::combineDistinctCounts(counts, false);
   // Scales the keys so that their product matches the number of groups, spreading the correction
   // evenly. With 50 groups and keys of 10 and 20, the combined count is 200, the factor is the
   // square root of 0.25, and the keys become 5 and 10. The combined count is at least 1, so the
   // division is defined.
   double factor = std::pow(groups / combined, 1.0 / static_cast<double>(keys.size()));
   for (size_t i = 0; i < keys.size(); ++i) {
      double scaled = std::max(1.0, keys[i].second * factor);
      // A lone key identifies its group by itself, and the scaling has brought its count to the
      // number of groups. With several keys only the combination identifies a group, so each gets
      // a fragment with its position and the total.
      if (keys.size() == 1)
         keys[i].first->setDistribution(std::make_shared<ValueDistribution::Key>(scaled));
      else
         keys[i].first->setDistribution(std::make_shared<ValueDistribution::KeyFragment>(scaled, groups, this, static_cast<uint32_t>(i), static_cast<uint32_t>(keys.size())));
   }
}

const IU* AggregationLogic::addUserDefined(std::unique_ptr<Expression>&& value, const Schema& catalog, uint32_t aggregateId, bool distinct) {
   Operation operation = operationOf(Function::UserDefined, distinct);
   operation.aggregateSchema = &catalog;
   operation.aggregateId = aggregateId;
   Type resultType;
   {
      // The entry stays latched only while it is read.
      auto aggregate = catalog.getLocked<UserDefinedAggregate>(Transaction::requireCurrentTransaction(), aggregateId);
      resultType = aggregate->resultType;
      // Without a combine function partial states from several threads could not be merged.
      operation.canBeParallel = aggregate->combineFunction != noSchemaObjectId;
   }
   // A volatile support function may write the database, which a statement does from one thread only.
   if (operation.canBeParallel) operation.canBeParallel = !hasVolatileSupportFunction(catalog, aggregateId);
   uint32_t source = internValue(std::move(value), nullptr);
   // The behavior is applied to the catalog's result type, so a non-nullable one becomes nullable
   // under Static.
   return getOrAddAggregate(source, operation, withBehaviorNullability(resultType));
}

namespace {

// numeric(p, s) with at least `digits` integer digits (within 18 digits), never narrower than it is.
Type withIntegerDigits(Type type, uint32_t digits) {
   uint32_t precision = type.getFirstModifier(), scale = type.getSecondModifier();
   // The scale stays fixed and only the precision grows: numeric(5,2) with 9 digits wanted becomes
   // numeric(11,2). At the cap of 18 fewer integer digits than requested may result.
   uint32_t wanted = std::min<uint32_t>(18, digits + scale);
   return wanted > precision ? Type(TypeTag::Numeric, type.isNullable(), wanted, static_cast<uint16_t>(scale)) : type;
}

// The comparison keeps the unsigned subtraction from wrapping: a precision of 3 with a scale of 5
// gives 0.
uint32_t integerDigits(Type type) { return type.getFirstModifier() > type.getSecondModifier() ? type.getFirstModifier() - type.getSecondModifier() : 0; }

}

Type AggregationLogic::getSumType(Type type) {
   if (type.getTag() == TypeTag::SmallInt || type.getTag() == TypeTag::Integer) return Type(TypeTag::BigInt, type.isNullable());
   // A sum has more integer digits than its values: a type of the values' digits would be a column that cannot
   // hold the sum, and a quotient of the sum would take so many places that the sum overflows as it is scaled
   // up to them. Six more digits hold a million of the largest values; the widening stops at nine integer
   // digits, so that a wider numeric's sum keeps the places its quotients have.
   if (type.getTag() == TypeTag::Numeric) {
      uint32_t digits = integerDigits(type);
      // numeric(5,2) has 3 integer digits and gets 9, so numeric(11,2); numeric(10,2) has 8 and
      // also stops at 9. numeric(15,2) has 13 already, which the outer max preserves.
      return withIntegerDigits(type, std::max(digits, std::min(digits + 6, 9u)));
   }
   return type;
}

Type AggregationLogic::getVarianceType(Type type) {
   // A variance is a mean of squares: up to twice the value's integer digits, within the ten of an integer's
   // variance, which keeps its type.
   Type mean = getMeanType(type).withNullable(true);
   if (mean.getTag() != TypeTag::Numeric) return mean;
   uint32_t digits = integerDigits(mean);
   // numeric(5,2) has the mean type numeric(7,4), whose 3 integer digits double to 6, giving
   // numeric(10,4). A smallint's mean numeric(9,4) goes from 5 to 10 digits, giving numeric(14,4),
   // while a bigint's 14 digits are kept by the max.
   return withIntegerDigits(mean, std::max(digits, std::min(2 * digits, 10u)));
}

Type AggregationLogic::getMeanType(Type type) {
   // Whole numbers too wide for four more places (bigint, numeric(15..18, 0)) would cut the mean to a whole
   // number: they keep four places and give up the integer digits past 14 instead.
   bool wholeNumeric = type.getTag() == TypeTag::Numeric && type.getSecondModifier() == 0 && type.getFirstModifier() > 14;
   // Tested before getAvgType, which would return a bigint or a numeric(16,0) unchanged, without
   // decimals.
   if (type.getTag() == TypeTag::BigInt || wholeNumeric) return Type(TypeTag::Numeric, type.isNullable(), 18, 4);
   return getAvgType(type, false);
}

Type AggregationLogic::getAvgType(Type type, bool forceNullable) {
   bool nullable = forceNullable || type.isNullable();
   switch (type.getTag()) {
      case TypeTag::SmallInt: return Type(TypeTag::Numeric, nullable, 9, 4);
      case TypeTag::Integer: return Type(TypeTag::Numeric, nullable, 14, 4);
      case TypeTag::Numeric: {
         uint32_t precision = type.getFirstModifier();
         uint32_t scale = type.getSecondModifier();
         // Raises the scale to four and keeps the integer digits: numeric(5,2) becomes
         // numeric(7,4). The limit of 14 integer digits keeps the precision within 18, and
         // precision >= scale guards the unsigned subtraction. A scale of four or more, as in
         // numeric(10,6), stays as it is.
         if (scale <= 3 && precision >= scale && precision - scale <= 14) return Type(TypeTag::Numeric, nullable, precision - scale + 4, 4);
         return type.withNullable(nullable);
      }
      default: return type.withNullable(nullable);
   }
}

}

namespace norda::json {

void ValueIO<algebra::AggregationLogic::Value>::input(IO& io, algebra::AggregationLogic::Value& value) {
   io.expectObject();
   io.field("value", value.value, Required);
   // Interning, hashing and the distribution estimate dereference the expression unchecked, so a
   // null one is refused on reading.
   if (!value.value) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "expression expected"));
   // The field is optional and may leave the target untouched, so an earlier collation is cleared
   // first.
   value.collate = nullptr;
   io.field("collate", value.collate, Optional);
}

void ValueIO<algebra::AggregationLogic::Value>::output(IO& io, const algebra::AggregationLogic::Value& value) {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   io.field("value", value.value);
   if (value.collate) io.field("collate", value.collate);
   io.getWriter().endObject(state);
}

}

namespace norda::algebra {

void AggregationLogic::read(json::IO& io) {
   io.field("behavior", behavior, json::Required);
   // Read ahead of the aggregates, whose sources are checked against the number of values.
   io.field("values", values, json::Required);
   if (!io.current().tryFindChild("aggregates")) io.throwMissingKey("aggregates");
   io.noteKey("aggregates");
   // A reference to the reader's own position: field reads below apply to whichever node it points
   // at. It is moved to the array, then to each element, and put back at the end so that the owner
   // can go on reading its own fields.
   JSONNode*& cursor = io.cursorVariable();
   JSONNode* object = cursor;
   cursor = object->tryFindChild("aggregates");
   io.expectArray();
   for (JSONNode* element = JSONArrayRange(*cursor).begin(); element; element = element->nextSibling.get()) {
      JSONNode* array = cursor;
      cursor = element;
      io.expectObject();
      AggregateKey key;
      std::unique_ptr<IU> iu;
      ioUInt32(io, "source", key.source);
      // When absent, second stays noSource, which is how write leaves it out for aggregates of one
      // value.
      if (io.current().tryFindChild("second")) ioUInt32(io, "second", key.second);
      io.field("operation", key.operation, json::Required);
      io.field("iu", iu, json::Required);
      cursor = array;
      if (!iu) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "iu expected"));
      // No entry may index past the values or read none unless it counts rows.
      if (key.source != noSource && key.source >= values.size())
         throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "aggregate source {0} out of range", key.source));
      if (key.source == noSource && key.operation.function != Function::Count)
         throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "only a count may read no value"));
      // Exactly the aggregates over pairs read a second value.
      if ((key.second != noSource) != isPaired(key.operation.function) || (key.second != noSource && key.second >= values.size()))
         throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "aggregate second value {0} does not fit its operation", key.second));
      // Going through insertEntry fills the index along with the entries and keeps the order of
      // the plan. A repeated key is an error here, unlike in the add methods, because its IU would
      // be lost while the plan may still refer to it.
      if (!insertEntry(key, std::move(iu))) json::throwDuplicateEntry(*element);
   }
   cursor = object;
}

void AggregationLogic::write(json::IO& io) const {
   auto kind = behavior;
   io.field("behavior", kind);
   io.field("values", values);
   JSONDocWriter& writer = io.getWriter();
   writer.objectEntry("aggregates");
   auto state = writer.beginArray(JSONWriter::Style::SingleLine);
   // Entries are written in vector order, and their indexes refer to the values array written
   // above. The source is written even when it is noSource, so a count(*) reads back with the same
   // key.
   for (auto& [key, iu] : entries) {
      auto entry = writer.beginObject(JSONWriter::Style::SingleLine);
      uint32_t source = key.source;
      ioUInt32(io, "source", source);
      if (key.second != noSource) {
         uint32_t second = key.second;
         ioUInt32(io, "second", second);
      }
      io.field("operation", key.operation);
      io.field("iu", iu);
      writer.endObject(entry);
   }
   writer.endArray(state);
}

}
