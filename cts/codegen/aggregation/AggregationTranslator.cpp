// The aggregation code generator: building the group record's layout and emitting the code that starts,
// folds, merges and finishes its states.
#include "cts/codegen/aggregation/AggregationTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/codegen/proxy/GeographyRuntimeProxy.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/builder/LoopBuilder.hpp"
#include "cts/codegen/proxy/NumericRuntimeProxy.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "cts/codegen/aggregation/AggregateArithmetic.hpp"
#include "cts/codegen/aggregation/ArrayAccumulation.hpp"
#include "cts/codegen/aggregation/UserDefinedAggregateCode.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <initializer_list>
#include <tuple>
#include <vector>

namespace norda::codegen {

namespace {

// Emits the code that keeps aggregate states in a group record and turns them into results.
// Initialization turns the requested operations into an ordered list of entries, adds the states
// that derived aggregates read, and lays out the columns; this must happen before code is emitted.
// The emitted code then starts a record (empty, from a tuple or from a distinct value), folds
// further values into it, may merge another record into it, and finally computes results. These
// steps share the entry list and the state layout, and several rely on the order of the entries:
// the row count first, sums and counts before what is derived from them. A NULL bit on a state
// column means that no value has reached the state yet.
constexpr const char* modulePath = "norda/cts/codegen/aggregation/AggregationTranslator";

using Function = AggregationTranslator::Function;
using Operation = AggregationTranslator::Operation;
using ir::IRValue;

// An operation added for the states that derived aggregates read.
Operation builtin(Function function, bool distinct) {
   // The catalog and the id keep their defaults, so the operation serves both as a member of an
   // operation set and as the lookup key of a built-in aggregate in the results.
   Operation operation;
   operation.function = function;
   operation.distinct = distinct;
   return operation;
}

// The name goes into the message of refuseAggregate. The switch has no default, so a compiler can
// warn when an enumerator is added without a name; the return behind it covers a value outside the
// enumeration.
const char* nameOf(Function function) {
   switch (function) {
      case Function::Keep: return "keep";
      case Function::Any: return "any";
      case Function::Min: return "min";
      case Function::Max: return "max";
      case Function::Sum: return "sum";
      case Function::Count: return "count";
      case Function::Avg: return "avg";
      case Function::VarPop: return "varpop";
      case Function::VarSamp: return "varsamp";
      case Function::StddevPop: return "stddevpop";
      case Function::StddevSamp: return "stddevsamp";
      case Function::BitAnd: return "bitand";
      case Function::BitOr: return "bitor";
      case Function::ArrayAgg: return "arrayagg";
      case Function::Collect: return "collect";
      case Function::UserDefined: return "userdefined";
      case Function::CovarPop: return "covarpop";
      case Function::CovarSamp: return "covarsamp";
      case Function::Corr: return "corr";
   }
   return "unknown";
}

// Throws while code is being generated, not when the query runs. Because it never returns,
// functions that return a value can end a branch with it and need no result there.
[[noreturn]] void refuseAggregate(Function function, const char* reason) {
   const char* name = nameOf(function);
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "The aggregate {0} is not supported here: {1}", name, reason));
}

// Drops the null indicator but leaves the type as it is, even a nullable one. Use it only where a
// branch has established that the value is not NULL, or where the data of a NULL does not matter.
SqlValue asValue(const SqlValue& value) { return {value.data, {}, value.type}; }

// Whether the candidate, read after the kept value, becomes the minimum or maximum. Of equal doubles and equal
// intervals the later one is kept, as in PostgreSQL: 0 read after -0 gives 0, -0 after 0 gives -0, and 30 days
// read after 1 mon gives 30 days.
IRValue replacesExtreme(CodeGen& codegen, Function function, const Collator* collation, const SqlValue& kept, const SqlValue& candidate) {
   // Neither operand is tested for NULL here; the callers do that before they compare. For the
   // minimum the candidate has to be the smaller one, for the maximum the larger one, so one pair
   // of references serves both functions.
   bool min = function == Function::Min;
   const SqlValue& smaller = min ? candidate : kept;
   const SqlValue& larger = min ? kept : candidate;
   // Swapping the operands and negating turns "less" into "less or equal", which lets a tie
   // replace the kept value. With 5 kept and 5 read, the integer path below asks 5 < 5 and keeps
   // the old value, while this path negates the same answer and takes the new one.
   if (SqlValue::getIRKind(candidate.type) == ir::Type::Float64 || candidate.type.getTag() == TypeTag::Interval)
      return aggregate::less(codegen, larger, smaller, collation).bitNot("replaces").value;
   return aggregate::less(codegen, smaller, larger, collation).value;
}

// The Int1 "is not NULL" of a value, constant true when it is never NULL.
IRValue isNotNull(CodeGen& codegen, const SqlValue& value) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // A value that is never NULL carries no indicator, and there is nothing to negate; the constant
   // gives callers an Int1 they can branch on or combine in either case.
   if (value.nullIndicator.value == IRValue::None) return ir.constInt1(true);
   return ir.bitNot(value.nullIndicator.value, "isNotNull");
}

// The accumulator holding the value n times, from the one that holds it once: the loop "repeatArray" adds it
// while its index, from 1, has not reached n; it is not entered for n of 1 or less.
SqlValue repeatIntoAccumulator(CodeGen& codegen, IRValue allocator, const SqlValue& once, const SqlValue& value, IRValue n) {
   // For n = 3 the index starts at 1 with one copy present; the first pass adds a copy and moves
   // the index to 2, the second adds another and moves it to 3, which equals n and ends the loop
   // with three copies.
   ir::IRCodegen& ir = codegen.getIRBuilder();
   PhiLoopBuilder loop("RepeatArray", once.data);
   const PhiLoopBuilder::LoopVariable variables[] = {{ir::Type(ir::Type::Int64), {&codegen, ir.constInt64(1)}, "index"},
                                                     {ir::Type(ir::Type::Data128), once.data, "array"}};
   loop.begin({&codegen, ir.sgt(n, ir.constInt64(1))}, variables, 2);
   SqlValue added = aggregate::addToAccumulator(codegen, allocator, SqlValue{loop.getValue(1), {}, once.type}, value);
   const values::RawValue next[] = {{&codegen, ir.add(loop.getValue(0).value, ir.constInt64(1), "index")}, added.data};
   // Testing for inequality is enough because the loop is entered only for n above 1: the index
   // grows by one from 1 and so meets n exactly.
   loop.next({&codegen, ir.neq(next[0].value, n)}, next);
   values::RawValue array;
   return SqlValue{loop.getFinalValue(1, array), {}, once.type};
}

// The value added to a collect accumulator; NULL where the run time answers the null marker (nothing collected)
// or the value is NULL.
SqlValue collectInto(CodeGen& codegen, IRValue allocator, values::RawValue accumulator, const SqlValue& value, const Type& type) {
   // A NULL value marks the whole result NULL, so adding one to an accumulator that already holds
   // something would lose what it holds. The caller has to filter such values first, as
   // updateGroup does through the null bit that a collect column has in each record. Only the
   // first value of a group may be NULL here, where it leaves the state empty.
   values::RawValue added = proxy::GeographyRuntime::Caccumulate::call(values::RawValue{&codegen, allocator}, accumulator, value.data);
   values::UInt1 null = values::RuntimeStringValue(&codegen, added.value).hasMarkerHeader();
   if (value.nullIndicator.value != IRValue::None) null = null.bitOr(values::UInt1(value.nullIndicator), "collectNull");
   return SqlValue{added, null, type.withNullable(true)};
}

// The collected geography of an accumulator; NULL where nothing was collected.
SqlValue finishCollection(CodeGen& codegen, IRValue allocator, const SqlValue& state, const Type& type) {
   // The run time is called even for a NULL state, and its answer is combined with the state's own
   // indicator afterwards.
   values::RawValue finished = proxy::GeographyRuntime::CfinishAccumulate::call(values::RawValue{&codegen, allocator}, state.data);
   values::UInt1 null = values::RuntimeStringValue(&codegen, finished.value).hasMarkerHeader();
   if (state.nullIndicator.value != IRValue::None) null = null.bitOr(values::UInt1(state.nullIndicator), "collectNull");
   // A result type that is not nullable must not carry an indicator, so the computed one is
   // dropped for it.
   if (!type.isNullable()) return SqlValue{finished, {}, type};
   return SqlValue{finished, null, type};
}

// A collection of the value n times, from one that holds it once.
SqlValue repeatIntoCollection(CodeGen& codegen, IRValue allocator, const SqlValue& once, const SqlValue& value, IRValue n) {
   // Counts as repeatIntoAccumulator does: the index starts at 1 for the copy already present and
   // the loop ends when it reaches n.
   ir::IRCodegen& ir = codegen.getIRBuilder();
   PhiLoopBuilder loop("repeatCollect", once.data);
   const PhiLoopBuilder::LoopVariable variables[] = {{ir::Type(ir::Type::Int64), {&codegen, ir.constInt64(1)}, "index"},
                                                     {ir::Type(ir::Type::Data128), once.data, "accumulator"}};
   loop.begin({&codegen, ir.sgt(n, ir.constInt64(1))}, variables, 2);
   values::RawValue added = proxy::GeographyRuntime::Caccumulate::call(values::RawValue{&codegen, allocator}, loop.getValue(1), value.data);
   const values::RawValue next[] = {{&codegen, ir.add(loop.getValue(0).value, ir.constInt64(1), "index")}, added};
   loop.next({&codegen, ir.neq(next[0].value, n)}, next);
   values::RawValue accumulator;
   // The loop does not test for NULL. The indicator comes from the single copy, so a NULL value
   // stays NULL however often it is repeated.
   return SqlValue{loop.getFinalValue(1, accumulator), once.nullIndicator, once.type};
}

// Numerics are left out even when they have no decimals; callers that accept them, such as the
// check for the bit aggregates, test the scale themselves.
bool isIntegerTag(TypeTag tag) { return tag == TypeTag::SmallInt || tag == TypeTag::Integer || tag == TypeTag::BigInt; }

// Whether the variances of values of the type keep their squared deviations exactly, at twice the value's scale in
// wide words, so the digits of the result are those of the exact quotient: integers and numerics of every scale.
bool keepsExactDeviations(const Type& type) { return isIntegerTag(type.getTag()) || type.getTag() == TypeTag::Numeric; }

// The type of the side columns that belong to an exact variance or count pairs. It is not
// nullable, so these columns have no null bit of their own and a plain storeColumn is enough;
// whether a variance holds a value is told by its main column alone.
const Type bigintState(TypeTag::BigInt, false);

SqlValue bigintOf(CodeGen& codegen, IRValue value) { return SqlValue{{&codegen, value}, {}, bigintState}; }

// Sums past 64 bits as words of 62 bits, the lowest first: Σ word × 2^(62 i), every word in [0, 2^62) but the
// last, which is signed, so that two words add up without overflow. The sum of the deviations takes two words
// (up to 2^125), the sum of their squares three (up to 2^187: squares of deviations near 2^63 over billions of rows).
constexpr int64_t wordUnit = int64_t{1} << 62;

using WideWords = std::vector<IRValue>;

// The words widened to count words: the last one splits into its low bits and its rest, sign and all.
WideWords widened(CodeGen& codegen, WideWords words, size_t count) {
   // The shift is arithmetic, so the sign moves into the new last word. 5 becomes (5, 0), and -1
   // becomes (2^62 - 1, -1), which reads back as 2^62 - 1 - 2^62 = -1. Words that are already as
   // many as asked for, or more, come back unchanged.
   ir::IRCodegen& ir = codegen.getIRBuilder();
   while (words.size() < count) {
      IRValue last = words.back();
      words.back() = ir.bitAnd(last, ir.constInt64(wordUnit - 1), "low");
      words.push_back(ir.ashr(last, ir.constInt64(62), "carries"));
   }
   return words;
}

// a × b as two words; 22003 where the product passes 2^125.
WideWords wideProduct(CodeGen& codegen, IRValue a, IRValue b) {
   // The low word comes from the wrapped product and the high word from a division by 2^62,
   // corrected for the sign. For -3 × 5 = -15 the low word is 2^62 - 15, the quotient is 0 and the
   // borrow is 1, giving (2^62 - 15, -1), which is -15 again.
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // The multiplication may wrap without harm: its lowest 62 bits are the same as those of the
   // full product.
   IRValue low = ir.bitAnd(ir.mul(a, b), ir.constInt64(wordUnit - 1), "low");
   values::Int64 quotient = values::Int64{&codegen, a}.mulDivChecked(values::Int64{&codegen, b}, values::Int64{&codegen, ir.constInt64(wordUnit)});
   // The quotient is truncated toward zero: a negative product with a remainder lies one carry lower.
   IRValue borrow = ir.bitAnd(ir.slt(ir.bitXor(a, b), ir.constInt64(0)), ir.isNotZero(low));
   // The borrow needs both conditions. Factors of different sign alone do not suffice, since a
   // product that divides evenly, zero included, has an exact quotient; a nonzero low word alone
   // does not either, since a positive product is already rounded down by truncation.
   return {low, quotient.subChecked(values::Int64{&codegen, ir.zext(borrow, ir::Type::Int64)}, "carries").value};
}

// a + b in as many words as the longer has; 22003 where the last word leaves 64 bits.
WideWords wideSum(CodeGen& codegen, const WideWords& a, const WideWords& b) {
   // Works as addition by hand, with words for digits. For -15 + 20 the words are (2^62 - 15, -1)
   // and (20, 0): the low words give 2^62 + 5, so 5 stays and 1 is carried, and the last words
   // give -1 + 0 + 1 = 0, hence (5, 0).
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const size_t count = std::max(a.size(), b.size());
   WideWords x = widened(codegen, a, count), y = widened(codegen, b, count), sum;
   IRValue carry = ir.constInt64(0);
   for (size_t i = 0; i + 1 < count; ++i) {
      // Two words below 2^62 and a carry of at most 1 add up to no more than 2^63 - 1, so this
      // addition cannot overflow and needs no check.
      IRValue word = ir.add(ir.add(x[i], y[i]), carry);
      sum.push_back(ir.bitAnd(word, ir.constInt64(wordUnit - 1), "low"));
      carry = ir.lshr(word, ir.constInt64(62));
   }
   // Only the last word is signed and takes all that is left of the value, so it is the one place
   // where the sum can run out of room and has to be checked.
   values::Int64 last = values::Int64{&codegen, x.back()}.addChecked(values::Int64{&codegen, y.back()}).addChecked(values::Int64{&codegen, carry}, "carries");
   sum.push_back(last.value);
   return sum;
}

// A 64-bit value as two words.
WideWords wideOf(CodeGen& codegen, IRValue value) { return widened(codegen, {value}, 2); }

// The words that columns of a record hold, the lowest first.
WideWords wideColumns(CodeGen& codegen, const KeyValueLayout& layout, IRValue record, std::initializer_list<uint32_t> slots) {
   // The order of the slots gives each column its weight. A reader has to name them in the order
   // in which storeWideColumns wrote them, which the callers ensure by using one list for both.
   WideWords words;
   for (uint32_t slot : slots) words.push_back(layout.loadColumn(codegen, record, slot).data.value);
   return words;
}

// a × b for wide b, one word longer: the product of each word, moved to its place.
WideWords wideTimes(CodeGen& codegen, IRValue a, const WideWords& b) {
   // For a = 3 and b = -2, held as (2^62 - 2, -1), the word products are (2^62 - 6, 2) and (2^62 -
   // 3, -1). The second moves up one word to (0, 2^62 - 3, -1), and the sum (2^62 - 6, 2^62 - 1,
   // -1) is -6.
   WideWords product{codegen.getIRBuilder().constInt64(0)};
   for (size_t i = 0; i < b.size(); ++i) {
      // The i leading zero words multiply the partial product by 2^(62 i), the weight of the word
      // it came from.
      WideWords part(i, codegen.getIRBuilder().constInt64(0));
      for (IRValue word : wideProduct(codegen, a, b[i])) part.push_back(word);
      product = wideSum(codegen, product, part);
   }
   return product;
}

// Stores the words into columns of a record, the lowest first.
void storeWideColumns(CodeGen& codegen, const KeyValueLayout& layout, IRValue record, std::initializer_list<uint32_t> slots, const WideWords& words) {
   // Pass as many words as slots: with fewer, at() throws during generation, and words beyond the
   // last slot would not be written.
   size_t i = 0;
   for (uint32_t slot : slots) layout.storeColumn(codegen, record, slot, bigintOf(codegen, words.at(i++)));
}

// A value as a 64-bit integer at its own scale.
IRValue scaledData(CodeGen& codegen, const SqlValue& value) {
   // The data of a numeric is already the scaled integer, so 12.34 at scale 2 gives 1234; casting
   // it to bigint would drop the decimals. A NULL numeric gives 0. Integers are only widened,
   // their scale being 0.
   if (value.type.getTag() == TypeTag::Numeric) return aggregate::dataOrZero(codegen, value).value;
   return aggregate::cast(codegen, value, bigintState).data.value;
}

}

bool AggregationTranslator::OperationOrder::operator()(const Operation& a, const Operation& b) const {
   // The function is compared first, so the order of its enumerators decides the order of a
   // value's entries. Folding a double variance reads the count and sum already updated for the
   // row, and computeResults looks up sums, counts and variances for the averages and deviations
   // after them. Sum and Count therefore have to rank before the variances and Avg, and the
   // variances before the standard deviations.
   return std::tie(a.function, a.distinct, a.aggregateSchema, a.aggregateId) < std::tie(b.function, b.distinct, b.aggregateSchema, b.aggregateId);
}

AggregationTranslator::AggregationTranslator(Transaction* transaction) : transaction(transaction) {}

AggregationTranslator::~AggregationTranslator() = default;

// Sorts the requested aggregates into those over one value, grouped by the value's index, and
// those over a pair, then hands both on. An empty filter takes every entry. Groups are declared
// never empty here; an aggregation without keys still gets nullable states, since
// initializeFromSources looks at the keys itself.
void AggregationTranslator::initialize(const algebra::AggregationLogic& logic, const std::function<bool(const AggregateKey&)>& takes,
                                       bool recordsOfDistinctValues) {
   std::map<uint32_t, OperationSet> sources;
   std::vector<AggregateKey> pairs;
   for (const algebra::AggregationLogic::Entry& entry : logic.getEntries()) {
      if (takes && !takes(entry.key)) continue;
      if (entry.key.second != algebra::AggregationLogic::noSource)
         pairs.push_back(entry.key);
      else
         sources[entry.key.source].insert(entry.key.operation);
   }
   // Types and collations are gathered for all values, also those whose aggregates the filter left
   // out, because the entries address them by the value's index.
   std::vector<Type> types;
   std::vector<const Collator*> collations;
   for (const algebra::AggregationLogic::Value& value : logic.getValues()) {
      types.push_back(value.value->getType());
      collations.push_back(value.collate);
   }
   initializeFromSources(sources, types, collations, false, recordsOfDistinctValues, pairs);
}

// Expects the type of the aggregated value in entry.type, not that of the state or result, so the
// callers put it there before the call. A refusal is raised during generation, before code for the
// entry exists.
void AggregationTranslator::checkSupported(const Entry& entry) {
   Type type = entry.type;
   switch (entry.operation.function) {
      case Function::Keep:
      case Function::Count:
      case Function::Any: return;
      case Function::Min:
      case Function::Max:
         if (!aggregate::isOrdered(type)) refuseAggregate(entry.operation.function, "its values have no order");
         return;
      case Function::Sum:
      case Function::Avg:
      case Function::VarPop:
      case Function::VarSamp:
         if (!aggregate::isArithmetic(type)) refuseAggregate(entry.operation.function, "its values are not numbers");
         return;
      case Function::BitAnd:
      case Function::BitOr: {
         // A numeric without decimals is an integer in its 64 bits.
         bool integral = isIntegerTag(type.getTag()) || (type.getTag() == TypeTag::Numeric && type.getSecondModifier() == 0);
         if (type.getTag() != TypeTag::Bool && !integral) refuseAggregate(entry.operation.function, "its values are not integers");
         return;
      }
      case Function::StddevPop:
      case Function::StddevSamp:
         if (!aggregate::isArithmetic(type)) refuseAggregate(entry.operation.function, "its values are not numbers");
         return;
      case Function::ArrayAgg: return;
      case Function::Collect:
         if (type.getTag() != TypeTag::Geography) refuseAggregate(entry.operation.function, "its values are not geographies");
         return;
      case Function::UserDefined:
         if (entry.operation.distinct) refuseAggregate(entry.operation.function, "distinct values are not generated");
         return;
      case Function::CovarPop:
      case Function::CovarSamp:
      case Function::Corr:
         // The check sees one type at a time, so a pair aggregate is passed through here twice,
         // once for each of its two values.
         if (type.getTag() != TypeTag::Double) refuseAggregate(entry.operation.function, "its values are not double precision");
         if (entry.operation.distinct) refuseAggregate(entry.operation.function, "distinct pairs are not generated");
         return;
   }
}

void AggregationTranslator::initializeFromSources(const std::map<uint32_t, OperationSet>& sources, std::span<const Type> sourceTypes,
                                                  std::span<const Collator* const> sourceCollators, bool groupsMayBeEmpty,
                                                  bool recordsOfDistinctValues, std::span<const AggregateKey> pairs) {
   // All that an earlier call built is dropped first, so a translator can be initialized again for
   // other aggregates.
   groupKeys.clear();
   distinctArguments.clear();
   keyCollations.clear();
   entries.clear();
   stateLayout = KeyValueLayout();
   auto typeOf = [&](uint32_t index) { return sourceTypes[index]; };
   // The list of collations may be shorter than that of the types, and a value beyond its end has
   // none. The types have no such tolerance: each source index must lie inside them.
   auto collationOf = [&](uint32_t index) { return index < sourceCollators.size() ? sourceCollators[index] : nullptr; };

   // The group keys, in value order.
   std::vector<Type> keyTypes;
   const Operation keep = builtin(Function::Keep, false);
   for (const auto& [index, operations] : sources) {
      // Each value with a keep operation becomes a key. Its position among the keys, not its value
      // index, is recorded: if values 2 and 5 are kept, they become keys 0 and 1. The same
      // positions address the key types, the key collations and the key values given to
      // computeResults.
      if (index == rowCountIndex || !operations.count(keep)) continue;
      groupKeys[index] = static_cast<uint32_t>(keyTypes.size());
      keyTypes.push_back(typeOf(index));
      keyCollations.push_back(collationOf(index));
   }

   // The states the derived aggregates read.
   std::map<uint32_t, OperationSet> values = sources;
   // The mere presence of the row count index asks for the count; the operations listed under it
   // are not looked at.
   bool needsRowCount = values.count(rowCountIndex) != 0;
   for (auto& [index, operations] : values) {
      if (index == rowCountIndex) continue;
      // The additions are gathered apart and inserted after the loop, so the set does not grow
      // while it is walked. One pass is enough, because a standard deviation adds its variance
      // together with the count and sum that this variance needs. A sample deviation of doubles
      // ends up with Sum, Count, VarSamp and StddevSamp, one of integers with Count, VarSamp and
      // StddevSamp.
      OperationSet implied;
      for (const Operation& operation : operations) {
         bool d = operation.distinct;
         switch (operation.function) {
            case Function::Avg:
            case Function::VarPop:
            case Function::VarSamp:
            case Function::StddevPop:
            case Function::StddevSamp:
               // An exact variance keeps a sum of its own, of the deviations from its first value.
               if (operation.function == Function::Avg || !keepsExactDeviations(typeOf(index))) implied.insert(builtin(Function::Sum, d));
               // A distinct aggregate is divided by the count of the distinct values, never by the row count.
               implied.insert(builtin(Function::Count, d));
               if (operation.function == Function::StddevSamp) implied.insert(builtin(Function::VarSamp, d));
               if (operation.function == Function::StddevPop) implied.insert(builtin(Function::VarPop, d));
               break;
            default: break;
         }
      }
      operations.insert(implied.begin(), implied.end());
   }

   // The row count has to be the first entry: counts that share its column find it through
   // entries.front(), and computeResults has to know it before a later entry falls back on it.
   if (needsRowCount) {
      Entry entry;
      entry.valueIndex = rowCountIndex;
      entry.operation = builtin(Function::Count, false);
      entry.type = Type(TypeTag::BigInt, false);
      entry.slot = stateLayout.addColumn(entry.type);
      entry.hasSlot = true;
      entries.push_back(entry);
   }

   // A record made from a tuple holds its DISTINCT states empty, one made from a distinct value every other
   // state: where both kinds merge, each state must tell empty from a value.
   bool statesStartEmpty = groupsMayBeEmpty;
   for (const auto& [index, operations] : values)
      for (const Operation& operation : operations) statesStartEmpty |= recordsOfDistinctValues && operation.distinct;

   for (const auto& [index, operations] : values) {
      if (index == rowCountIndex) continue;
      Type valueType = typeOf(index);
      // The state type is nullable when the value is, and also when a record can exist before a
      // value has reached the state: without group keys, with empty groups, or with records made
      // for distinct values. The null bit is what tells such an empty state from a real one.
      Type effective = valueType.withNullable(valueType.isNullable() || groupKeys.empty() || statesStartEmpty);
      // A key is present in records of both kinds, so the distinct case does not make it nullable.
      Type keyType = valueType.withNullable(valueType.isNullable() || groupKeys.empty() || groupsMayBeEmpty);
      for (const Operation& operation : operations) {
         Entry entry;
         entry.valueIndex = index;
         entry.operation = operation;
         // Tells an aggregate that the caller asked for from a state added above for others. The
         // distinction matters in computeResults, where a sum or exact variance that is only an
         // intermediate must not raise an error of its own.
         entry.requested = sources.count(index) && sources.at(index).count(operation);
         entry.collation = collationOf(index);
         entry.hasSlot = true;
         if (operation.distinct) {
            // One distinct argument serves all distinct aggregates over the same value. Its
            // columns are the group keys followed by the value, and the collations are listed in
            // the same order as the layout built at the end.
            DistinctArgument& argument = distinctArguments[index];
            argument.collations = keyCollations;
            argument.collations.push_back(collationOf(index));
         }
         switch (operation.function) {
            case Function::Keep:
               entry.type = keyType;
               // For a key the slot is a position among the key columns, not in the state layout.
               // With hasSlot false the loops over the states leave the entry alone, and
               // computeResults takes its value from the keys it is given.
               entry.slot = groupKeys.at(index);
               entry.hasSlot = false;
               break;
            case Function::Sum: entry.type = algebra::AggregationLogic::getSumType(effective); break;
            case Function::Count:
               entry.type = Type(TypeTag::BigInt, false);
               // The count of a value that is never NULL is the row count of its record: it reads that state
               // and keeps none of its own, so that a row updates one count for all such values.
               if (needsRowCount && !operation.distinct && !valueType.isNullable() && !statesStartEmpty) {
                  // The slot stays valid for reading although the entry owns no column:
                  // computeResults and the variances, through companionOf, load it like any other.
                  // Clearing hasSlot keeps the row count from being started, updated or merged a
                  // second time.
                  entry.slot = entries.front().slot;
                  entry.hasSlot = false;
               }
               break;
            case Function::Avg:
               entry.type = algebra::AggregationLogic::getMeanType(effective);
               // An average has no state of its own; it is computed from the Sum and Count entries
               // added above.
               entry.hasSlot = false;
               break;
            case Function::VarPop:
            case Function::VarSamp: entry.type = algebra::AggregationLogic::getVarianceType(effective); break;
            case Function::StddevPop:
            case Function::StddevSamp:
               entry.type = algebra::AggregationLogic::getMeanType(effective).withNullable(true);
               entry.hasSlot = false;
               break;
            case Function::ArrayAgg: {
               // An array value aggregates into its own type, any other value into the array of its type.
               Type arrayType = (valueType.getTagCode() & 1) ? valueType
                                                             : Type(static_cast<TypeTag>(valueType.getTagCode() + 1), false,
                                                                    valueType.getFirstModifier(), valueType.getSecondModifier());
               // Whether the value can be NULL plays no part: NULLs become elements of the array,
               // so one row of any kind makes it exist.
               entry.type = arrayType.withNullable(groupsMayBeEmpty || groupKeys.empty());
               break;
            }
            case Function::CovarPop:
            case Function::CovarSamp:
            case Function::Corr: refuseAggregate(operation.function, "it reads a pair of values, not one");
            case Function::UserDefined: {
               // Checked before the catalog is read, so that a distinct user-defined aggregate is
               // refused without loading its definition.
               checkSupported(entry);
               // The compilation's transaction, or the one the compiling thread runs in.
               Transaction& reading = transaction ? *transaction : Transaction::requireCurrentTransaction();
               if (!operation.aggregateSchema) RuntimeException::throwAssertionFailed("a user-defined aggregate has no catalog");
               entry.userDefined = std::make_shared<UserDefinedAggregateCode>(reading, *operation.aggregateSchema, operation.aggregateId);
               entry.type = entry.userDefined->getStateType();
               entry.stateType = entry.type;
               break;
            }
            default: entry.type = effective; break;
         }
         // The value's own type decides what can be generated for the state.
         Entry checked = entry;
         // By now entry.type may be the type of a sum or a mean, while the check is about the
         // values themselves. Counts and keys pass for any type and need no substitution.
         if (operation.function != Function::Count && operation.function != Function::Keep) checked.type = effective;
         checkSupported(checked);
         bool exactVariance = (operation.function == Function::VarPop || operation.function == Function::VarSamp) && keepsExactDeviations(effective);
         if (entry.hasSlot && exactVariance) {
            // Six columns hold an exact variance: the first value as the shift, the sum of the
            // deviations from it in two words and the sum of their squares in three, this column
            // being the lowest of those three. It alone is nullable, NULL meaning no value yet.
            // For 10, 12 and 14 the shift is 10, the deviations are 0, 2 and 4, their sum is 6 and
            // that of the squares 20, so the population variance is (20 - 36 / 3) / 3 = 8 / 3.
            entry.slot = stateLayout.addColumn(Type(TypeTag::BigInt, true));
            entry.shiftSlot = stateLayout.addColumn(bigintState);
            entry.deviationSumSlot = stateLayout.addColumn(bigintState);
            entry.deviationCarrySlot = stateLayout.addColumn(bigintState);
            entry.squareCarrySlot = stateLayout.addColumn(bigintState);
            entry.squareHighSlot = stateLayout.addColumn(bigintState);
            entry.valueScale = effective.getTag() == TypeTag::Numeric ? effective.getSecondModifier() : 0;
         } else if (entry.hasSlot) {
            // An array accumulator is never NULL in the record: a missing one is its empty form.
            // A collect accumulator may stay empty (NULL) whatever its values' type.
            Type slotType = entry.type;
            // Without a null bit the update goes straight to the accumulator and skips the test
            // for NULL values, which is how NULLs get into the array.
            if (operation.function == Function::ArrayAgg) slotType = entry.type.withNullable(false);
            if (operation.function == Function::Collect) slotType = entry.type.withNullable(true);
            entry.slot = stateLayout.addColumn(slotType);
            if (entry.userDefined && entry.userDefined->keepsStartFlag()) entry.startedSlot = stateLayout.addColumn(Type(TypeTag::Bool, false));
            // A sum held in 64 bits is allowed to wrap while it runs, and this column counts how
            // often. An interim total outside the range then does no harm as long as the final one
            // is back inside.
            if (operation.function == Function::Sum && SqlValue::getIRKind(entry.type) == ir::Type::Int64)
               entry.wrapSlot = stateLayout.addColumn(Type(TypeTag::BigInt, false));
         }
         entries.push_back(entry);
      }
   }

   // Pairs are checked with the type of each value in turn, and only then does the entry get its
   // result type, a nullable double.
   for (const AggregateKey& pair : pairs) {
      Entry entry;
      entry.valueIndex = pair.source;
      entry.secondValueIndex = pair.second;
      entry.operation = pair.operation;
      entry.type = typeOf(pair.source);
      checkSupported(entry);
      entry.type = typeOf(pair.second);
      checkSupported(entry);
      entry.type = Type(TypeTag::Double, true);
      // The order of the six columns is fixed: the count, then the sum and deviations of x, the
      // sum and deviations of y, and the products. loadPairMoments and storePairMoments rely on
      // it. None is nullable; a count of zero is what marks a state without pairs.
      entry.pairSlots.push_back(stateLayout.addColumn(bigintState));
      for (int sum = 0; sum < 5; ++sum) entry.pairSlots.push_back(stateLayout.addColumn(Type(TypeTag::Double, false)));
      entries.push_back(entry);
   }

   groupKeyLayout = std::make_unique<CompactStorage>(keyTypes);
   // The layout can be computed only after the last column has been added, and the record type and
   // size below are read from the finished layout.
   stateLayout.computeLayout();
   groupRecordType = stateLayout.getTupleType();
   groupRecordSize = static_cast<uint32_t>(stateLayout.getTupleSize());
   for (auto& [index, argument] : distinctArguments) {
      std::vector<Type> columns = keyTypes;
      columns.push_back(typeOf(index));
      argument.layout = std::make_unique<CompactStorage>(columns);
   }
}

AggregationTranslator::InputValue AggregationTranslator::inputOf(const Entry& entry, std::span<const InputValue> values) const {
   if (entry.valueIndex == rowCountIndex) return InputValue{SqlValue{{}, {}, Type(TypeTag::BigInt, false)}, false};
   return values[entry.valueIndex];
}

// The state of a group that no value has reached. Merging it with another state must give the
// other one, which is why a count starts at 0 and most others at NULL.
SqlValue AggregationTranslator::neutralValue(CodeGen& codegen, const Entry& entry) const {
   if (entry.operation.function == Function::Count) return aggregate::constantOf(codegen, entry.type, 0);
   if (entry.operation.function == Function::ArrayAgg) return aggregate::emptyAccumulator(codegen, entry.type);
   if (entry.userDefined) return entry.userDefined->emitInitialState(codegen);
   // The main column of an exact variance holds a word of the squares, so its NULL has to be that
   // of a bigint, not of the variance's result type.
   if (isExactVariance(entry)) return aggregate::nullOf(codegen, bigintState);
   return aggregate::nullOf(codegen, entry.type);
}

// Gives the state after exactly one value. updateState uses it too, to bring a further value into
// the form in which it is added to a sum or a count.
SqlValue AggregationTranslator::initialStateFromValue(CodeGen& codegen, const Entry& entry, const InputValue& input,
                                                      IRValue stringAllocator) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const SqlValue& v = input.value;
   switch (entry.operation.function) {
      case Function::Keep:
      case Function::Any:
      case Function::Min:
      case Function::Max: {
         // Not only a temporary string is copied: the bytes of a tuple read from a stored result (a sort's, a
         // window's) are released with it when the pipeline reading them ends, before the group's result is made.
         SqlValue kept = v;
         // Without the copy the state would point to bytes that the record does not own. The copy
         // goes to the string allocator, and the null flag is passed along because the data of a
         // NULL string need not be readable.
         if (input.copyStrings && v.type.isDynamicString()) {
            values::RawValue isNull = v.nullIndicator.value != IRValue::None ? v.nullIndicator : values::RawValue{&codegen, ir.constInt1(false)};
            kept.data = proxy::StringRuntime::CpreserveString::call(values::RawValue{&codegen, stringAllocator}, v.data, isNull);
         }
         kept.type = entry.type.withNullable(kept.type.isNullable());
         return kept;
      }
      // The value is widened to the sum's type before anything is added, so the additions run in
      // the wide type from the start.
      case Function::Sum: return aggregate::cast(codegen, v, entry.type);
      case Function::Count: {
         if (entry.valueIndex == rowCountIndex || v.nullIndicator.value == IRValue::None) return aggregate::constantOf(codegen, entry.type, 1);
         // Turns the null test into a number, 0 for a NULL and 1 for a value. A count therefore
         // needs neither a null bit nor a branch.
         return SqlValue{{&codegen, ir.zext(isNotNull(codegen, v), ir::Type::Int64, "counted")}, {}, entry.type};
      }
      case Function::VarPop:
      case Function::VarSamp: {
         // The first value deviates by zero from itself, the shift.
         if (isExactVariance(entry)) return SqlValue{{&codegen, ir.constInt64(0)}, v.nullIndicator, Type(TypeTag::BigInt, v.type.isNullable())};
         SqlValue converted = aggregate::cast(codegen, v, entry.type);
         return SqlValue{aggregate::firstDeviations(values::Double(converted.data)), converted.nullIndicator, converted.type};
      }
      case Function::BitAnd:
      case Function::BitOr: return SqlValue{v.data, v.nullIndicator, entry.type.withNullable(v.type.isNullable())};
      case Function::ArrayAgg: return aggregate::startAccumulator(codegen, stringAllocator, entry.type, v);
      case Function::Collect: {
         // The value joins an empty accumulator; a NULL value leaves it empty, which the run time answers with
         // the null marker.
         SqlValue kept = v;
         // Here the flag alone decides, without the test for a string type that the other
         // functions make: what is aggregated is known to be a geography from checkSupported.
         if (input.copyStrings) {
            values::RawValue isNull = v.nullIndicator.value != IRValue::None ? v.nullIndicator : values::RawValue{&codegen, ir.constInt1(false)};
            kept.data = proxy::StringRuntime::CpreserveString::call(values::RawValue{&codegen, stringAllocator}, v.data, isNull);
         }
         return collectInto(codegen, stringAllocator, SqlValue::makeUndefined(codegen, entry.type), kept, entry.type);
      }
      default: refuseAggregate(entry.operation.function, "its states are not generated");
   }
}

void AggregationTranslator::initializeGroupRecord(CodeGen& codegen, IRValue record) const {
   // The null bits are cleared before the states are stored; done afterwards, it would erase the
   // NULLs that the empty states have just recorded.
   stateLayout.clearNullBits(codegen, record);
   for (const Entry& entry : entries) {
      if (!entry.hasSlot || entry.operation.function == Function::Keep) continue;
      stateLayout.storeColumnWithNullBit(codegen, record, entry.slot, neutralValue(codegen, entry));
      if (entry.startedSlot) storeStarted(codegen, entry, record, false);
      clearSideStates(codegen, entry, record);
   }
   clearPairMoments(codegen, record);
   stateLayout.zeroGap(codegen, record);
}

void AggregationTranslator::storeStarted(CodeGen& codegen, const Entry& entry, IRValue record, bool started) const {
   stateLayout.storeColumn(codegen, record, *entry.startedSlot, SqlValue{{&codegen, codegen.getIRBuilder().constInt1(started)}, {}, Type(TypeTag::Bool, false)});
}

// The started flag is filled in only for an aggregate that keeps one. The state is read at this
// point of the emitted code, so a later store is not reflected in it.
UserDefinedAggregateCode::State AggregationTranslator::loadUserDefined(CodeGen& codegen, const Entry& entry, IRValue record) const {
   UserDefinedAggregateCode::State state{stateLayout.loadColumn(codegen, record, entry.slot)};
   if (entry.startedSlot) state.started = stateLayout.loadColumn(codegen, record, *entry.startedSlot).data.value;
   return state;
}

UserDefinedAggregateCode::StoreState AggregationTranslator::storeUserDefined(CodeGen& codegen, const Entry& entry, IRValue record) const {
   // The two callbacks emit a store when they are called: the first writes the state with its null
   // bit, the second sets the started flag. They hold the code generator and the entry by
   // reference, so they must not be kept longer than either.
   return {[&codegen, &entry, record, this](const SqlValue& state) { stateLayout.storeColumnWithNullBit(codegen, record, entry.slot, state); },
           [&codegen, &entry, record, this] { storeStarted(codegen, entry, record, true); }};
}

void AggregationTranslator::initializeGroupFromTuple(CodeGen& codegen, IRValue resources, IRValue transaction, IRValue record,
                                                     std::span<const InputValue> values) const {
   stateLayout.clearNullBits(codegen, record);
   IRValue stringAllocator = IRValue::None;
   for (const Entry& entry : entries) {
      if (!entry.hasSlot || entry.operation.function == Function::Keep) continue;
      clearSideStates(codegen, entry, record);
      // A distinct state stays empty here, because the tuple's value may have been seen in the
      // group before. It gets its values from initializeGroupFromDistinct and updateDistinct
      // instead.
      if (entry.operation.distinct) {
         stateLayout.storeColumnWithNullBit(codegen, record, entry.slot, neutralValue(codegen, entry));
         continue;
      }
      InputValue input = inputOf(entry, values);
      if (entry.userDefined) {
         // The first value folds into the initial state.
         UserDefinedAggregateCode::State initial{neutralValue(codegen, entry)};
         // The initial state is written before the fold because the transition stores only through
         // its callbacks; a transition that skips the value leaves this state in the record.
         stateLayout.storeColumnWithNullBit(codegen, record, entry.slot, initial.value);
         if (entry.startedSlot) {
            storeStarted(codegen, entry, record, false);
            // The flag just stored is known, so the fold gets the constant and has no need to load
            // it back.
            initial.started = codegen.getIRBuilder().constInt1(false);
         }
         foldUserDefined(codegen, entry, resources, transaction, record, initial, input);
         continue;
      }
      // The allocator's address is emitted once, when the first entry needs it, and reused by the
      // entries after it. A record without strings, arrays or collections never asks for it.
      if (needsAllocator(entry, input) && stringAllocator == IRValue::None) stringAllocator = proxy::emitStringAllocatorAddress(codegen, resources);
      stateLayout.storeColumnWithNullBit(codegen, record, entry.slot, startState(codegen, entry, record, input, stringAllocator));
   }
   clearPairMoments(codegen, record);
   // The first pair goes through the same update as later ones, starting from the zero moments
   // stored just before; a pair with a NULL leaves them at zero.
   updatePairMoments(codegen, record, values);
   stateLayout.zeroGap(codegen, record);
}

void AggregationTranslator::initializeGroupFromDistinct(CodeGen& codegen, IRValue stringAllocator, IRValue record, uint32_t valueIndex,
                                                        const SqlValue& value) const {
   // Only the distinct states over this one value take it. All others, the row count included,
   // start empty, so merging this record with one made from a tuple counts nothing twice.
   stateLayout.clearNullBits(codegen, record);
   for (const Entry& entry : entries) {
      if (!entry.hasSlot || entry.operation.function == Function::Keep) continue;
      clearSideStates(codegen, entry, record);
      if (!entry.operation.distinct || entry.valueIndex != valueIndex) {
         stateLayout.storeColumnWithNullBit(codegen, record, entry.slot, neutralValue(codegen, entry));
         continue;
      }
      switch (entry.operation.function) {
         case Function::Count:
         case Function::VarPop:
         case Function::VarSamp:
         case Function::Sum:
         case Function::Any:
         case Function::Min:
         case Function::Max:
         case Function::BitAnd:
         case Function::BitOr:
         case Function::ArrayAgg:
         case Function::Collect:
            // Strings are not copied here, so a state such as a minimum refers to the bytes of the
            // value passed in; they have to live as long as the record does.
            stateLayout.storeColumnWithNullBit(codegen, record, entry.slot, startState(codegen, entry, record, InputValue{value, false}, stringAllocator));
            break;
         default: refuseAggregate(entry.operation.function, "its distinct states are not generated");
      }
   }
   clearPairMoments(codegen, record);
   stateLayout.zeroGap(codegen, record);
}

void AggregationTranslator::updateState(CodeGen& codegen, const Entry& entry, IRValue record, const SqlValue& state, const InputValue& input,
                                        IRValue stringAllocator) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const SqlValue& v = input.value;
   // Writes the data without touching the null bit. That is enough, because a state which can be
   // NULL arrives here only after its caller has tested it, and it stays not NULL.
   auto storeValue = [&](const SqlValue& value) { stateLayout.storeColumn(codegen, record, entry.slot, asValue(value)); };
   switch (entry.operation.function) {
      case Function::Min:
      case Function::Max: {
         SqlValue candidate = asValue(v);
         // The store, and with it the copy of a string, lies inside the branch: a candidate that
         // does not win costs a comparison and no memory.
         IfBuilder replace(values::RawValue{&codegen, replacesExtreme(codegen, entry.operation.function, entry.collation, state, candidate)},
                           entry.operation.function == Function::Min ? "NewMin" : "NewMax");
         storeValue(initialStateFromValue(codegen, entry, InputValue{candidate, input.copyStrings}, stringAllocator));
         return;
      }
      case Function::VarPop:
      case Function::VarSamp:
         if (isExactVariance(entry)) {
            // The value is measured from the group's first one. With a shift of 10, a sum of 2 and
            // squares of 4 after the values 10 and 12, the value 14 deviates by 4, which makes the
            // sum 6 and the squares 20.
            SqlValue deviation = aggregate::subtract(codegen, bigintOf(codegen, scaledData(codegen, asValue(v))),
                                                     bigintOf(codegen, stateLayout.loadColumn(codegen, record, *entry.shiftSlot).data.value));
            const std::initializer_list<uint32_t> sumSlots{*entry.deviationSumSlot, *entry.deviationCarrySlot};
            storeWideColumns(codegen, stateLayout, record, sumSlots,
                             wideSum(codegen, wideColumns(codegen, stateLayout, record, sumSlots), wideOf(codegen, deviation.data.value)));
            const std::initializer_list<uint32_t> squareSlots{entry.slot, *entry.squareCarrySlot, *entry.squareHighSlot};
            storeWideColumns(codegen, stateLayout, record, squareSlots,
                             wideSum(codegen, wideColumns(codegen, stateLayout, record, squareSlots), wideProduct(codegen, deviation.data.value, deviation.data.value)));
            return;
         }
         {
            // A double variance: the count and the sum, updated before this state, include the value already.
            const values::Int64 count(stateLayout.loadColumn(codegen, record, companionOf(entry, Function::Count).slot).data);
            const values::Double sum(stateLayout.loadColumn(codegen, record, companionOf(entry, Function::Sum).slot).data);
            const values::Double value(aggregate::cast(codegen, asValue(v), entry.type).data);
            storeValue(SqlValue{aggregate::addDeviations(codegen, values::Double(state.data), count, sum, value), {}, state.type});
            return;
         }
      // The value is first brought to the sum's type. addToSum writes the total through the
      // callback and counts a wrap where the sum keeps such a count.
      case Function::Sum: addToSum(codegen, entry, record, state, asValue(initialStateFromValue(codegen, entry, input, stringAllocator)), storeValue); return;
      // The addition does not check for overflow: a count that grows by at most one for each row
      // does not get near 2^63.
      case Function::Count: storeValue(aggregate::add(codegen, state, initialStateFromValue(codegen, entry, input, stringAllocator), false)); return;
      case Function::BitAnd: storeValue(SqlValue{{&codegen, ir.bitAnd(state.data.value, v.data.value, "bitand")}, {}, state.type}); return;
      case Function::BitOr: storeValue(SqlValue{{&codegen, ir.bitOr(state.data.value, v.data.value, "bitor")}, {}, state.type}); return;
      case Function::ArrayAgg: storeValue(aggregate::addToAccumulator(codegen, stringAllocator, state, v)); return;
      // Stored together with its null bit, unlike the states above, because the run time can
      // answer with the null marker.
      case Function::Collect: stateLayout.storeColumnWithNullBit(codegen, record, entry.slot, collectInto(codegen, stringAllocator, state.data, v, entry.type)); return;
      // Any ends up here: the first value that is not NULL is kept and later ones change nothing.
      default: return;
   }
}

void AggregationTranslator::foldUserDefined(CodeGen& codegen, const Entry& entry, IRValue resources, IRValue transaction, IRValue record,
                                            const UserDefinedAggregateCode::State& state, const InputValue& input) const {
   // Only a state of a string type needs memory that outlives the call. The value is passed on
   // with its null indicator, so what a NULL does to the state is up to the transition.
   IRValue stringAllocator = entry.type.isDynamicString() ? proxy::emitStringAllocatorAddress(codegen, resources) : IRValue::None;
   entry.userDefined->emitTransition(codegen, resources, transaction, stringAllocator, state, input.value, storeUserDefined(codegen, entry, record));
}

void AggregationTranslator::updateGroup(CodeGen& codegen, IRValue resources, IRValue transaction, IRValue record,
                                        std::span<const InputValue> values) const {
   IRValue stringAllocator = IRValue::None;
   for (const Entry& entry : entries) {
      // Distinct aggregates are passed over, since they may take a value only once for each group;
      // updateDistinct feeds them.
      if (!entry.hasSlot || entry.operation.function == Function::Keep || entry.operation.distinct) continue;
      InputValue input = inputOf(entry, values);
      if (entry.userDefined) {
         foldUserDefined(codegen, entry, resources, transaction, record, loadUserDefined(codegen, entry, record), input);
         continue;
      }
      // The address has to be emitted here, before the branches below open. It is reused for later
      // entries, and a value computed inside one entry's branch would not be available in the code
      // after it.
      if (needsAllocator(entry, input) && stringAllocator == IRValue::None) stringAllocator = proxy::emitStringAllocatorAddress(codegen, resources);
      SqlValue state = stateLayout.loadColumn(codegen, record, entry.slot);
      // Without a null bit there is nothing to branch on: either the value is never NULL, or the
      // state copes with NULLs itself, as counts and arrays do.
      if (!hasNullBit(entry)) {
         updateState(codegen, entry, record, state, input, stringAllocator);
         continue;
      }
      // A NULL value leaves the record as it is. Otherwise a state that is still NULL starts from
      // this value, and one that holds something is updated; updateState thus sees neither a NULL
      // state nor a NULL value.
      IfBuilder valueNotNull(values::RawValue{&codegen, isNotNull(codegen, input.value)}, "ValueNotNull");
      IfBuilder stateNull(aggregate::isNull(codegen, state), "StateNull");
      stateLayout.storeColumnWithNullBit(codegen, record, entry.slot, startState(codegen, entry, record, input, stringAllocator));
      stateNull.elseBranch();
      updateState(codegen, entry, record, asValue(state), input, stringAllocator);
   }
   updatePairMoments(codegen, record, values);
}

// Has to be called once for each distinct value of a group, since nothing here recognizes a
// repeated one. It follows updateGroup, restricted to the distinct entries over this value, and it
// copies no strings, so the bytes of the value have to outlive the record.
void AggregationTranslator::updateDistinct(CodeGen& codegen, IRValue resources, IRValue record, uint32_t valueIndex, const SqlValue& value) const {
   InputValue input{value, false};
   IRValue stringAllocator = IRValue::None;
   for (const Entry& entry : entries) {
      if (!entry.hasSlot || !entry.operation.distinct || entry.valueIndex != valueIndex) continue;
      if (needsAllocator(entry, input) && stringAllocator == IRValue::None) stringAllocator = proxy::emitStringAllocatorAddress(codegen, resources);
      SqlValue state = stateLayout.loadColumn(codegen, record, entry.slot);
      if (!hasNullBit(entry)) {
         updateState(codegen, entry, record, state, input, stringAllocator);
         continue;
      }
      IfBuilder valueNotNull(values::RawValue{&codegen, isNotNull(codegen, value)}, "ValueNotNull");
      IfBuilder stateNull(aggregate::isNull(codegen, state), "StateNull");
      stateLayout.storeColumnWithNullBit(codegen, record, entry.slot, startState(codegen, entry, record, input, stringAllocator));
      stateNull.elseBranch();
      updateState(codegen, entry, record, asValue(state), input, stringAllocator);
   }
}

void AggregationTranslator::storeMergedState(CodeGen& codegen, const Entry& entry, IRValue targetRecord, const SqlValue& target, const SqlValue& source,
                                             IRValue stringAllocator) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   auto store = [&](const SqlValue& value) { stateLayout.storeColumn(codegen, targetRecord, entry.slot, asValue(value)); };
   switch (entry.operation.function) {
      case Function::Min:
      case Function::Max: {
         // The source's rows count as read after the target's.
         IRValue takeSource = replacesExtreme(codegen, entry.operation.function, entry.collation, target, source);
         // A select is enough, as nothing is copied. A string taken over from the source still
         // refers to the source's bytes, which therefore have to live as long as the target.
         return store(SqlValue{{&codegen, ir.select(takeSource, source.data.value, target.data.value, "merged")}, {}, target.type});
      }
      case Function::Sum: return addToSum(codegen, entry, targetRecord, target, source, store);
      case Function::Count: return store(aggregate::add(codegen, target, source, false));
      case Function::BitAnd: return store(SqlValue{{&codegen, ir.bitAnd(target.data.value, source.data.value, "bitand")}, {}, target.type});
      case Function::BitOr: return store(SqlValue{{&codegen, ir.bitOr(target.data.value, source.data.value, "bitor")}, {}, target.type});
      case Function::ArrayAgg: return store(aggregate::mergeAccumulators(codegen, stringAllocator, target, source));
      case Function::Collect: {
         values::RawValue merged = proxy::GeographyRuntime::Cmerge::call(values::RawValue{&codegen, stringAllocator}, target.data, source.data);
         // The merged collection can come back as the null marker, so the null bit is written
         // anew.
         return stateLayout.storeColumnWithNullBit(codegen, targetRecord, entry.slot,
            SqlValue{merged, values::RuntimeStringValue(&codegen, merged.value).hasMarkerHeader(), target.type});
      }
      // Any keeps the target's value, which the caller has found to be present.
      default: return store(target);
   }
}

void AggregationTranslator::mergeGroupRecords(CodeGen& codegen, IRValue resources, IRValue transaction, IRValue target, IRValue source) const {
   // The pair states carry their own counts and sums and share no columns with the other entries,
   // so their place in the order is free.
   mergePairMoments(codegen, target, source);
   // The variances of doubles first: they read both groups' counts and sums before those merge.
   for (const Entry& entry : entries) {
      if (!isExactVariance(entry)) continue;
      SqlValue from = stateLayout.loadColumn(codegen, source, entry.slot);
      IfBuilder sourceNotNull(values::RawValue{&codegen, isNotNull(codegen, from)}, "SourceNotNull");
      SqlValue into = stateLayout.loadColumn(codegen, target, entry.slot);
      IfBuilder targetNull(aggregate::isNull(codegen, into), "TargetNull");
      // A target without values takes over the source's state whole. The shift has to come along
      // with the sums, since these are deviations from the source's shift and mean nothing against
      // another one.
      stateLayout.storeColumnWithNullBit(codegen, target, entry.slot, asValue(from));
      for (uint32_t slot : {*entry.shiftSlot, *entry.deviationSumSlot, *entry.deviationCarrySlot, *entry.squareCarrySlot, *entry.squareHighSlot})
         stateLayout.storeColumn(codegen, target, slot, stateLayout.loadColumn(codegen, source, slot));
      targetNull.elseBranch();
      mergeDeviationSquares(codegen, entry, target, source);
   }
   for (const Entry& entry : entries) {
      if (!isDoubleVariance(entry)) continue;
      const Entry& countEntry = companionOf(entry, Function::Count);
      const Entry& sumEntry = companionOf(entry, Function::Sum);
      SqlValue from = stateLayout.loadColumn(codegen, source, entry.slot);
      IfBuilder sourceNotNull(values::RawValue{&codegen, isNotNull(codegen, from)}, "SourceNotNull");
      SqlValue into = stateLayout.loadColumn(codegen, target, entry.slot);
      IfBuilder targetNull(aggregate::isNull(codegen, into), "TargetNull");
      stateLayout.storeColumnWithNullBit(codegen, target, entry.slot, asValue(from));
      targetNull.elseBranch();
      // These loads see each group's own count and sum only because the last loop has not run yet.
      // For 2, 4 and 6, 8 the states are count 2, sum 6, squares 2 and count 2, sum 14, squares 2;
      // the means 3 and 7 add 16 to the squares, giving 20. A target count already raised to 4
      // would spoil this.
      auto dataOf = [&](const Entry& companion, IRValue record) { return stateLayout.loadColumn(codegen, record, companion.slot).data; };
      const values::Double merged =
         aggregate::mergeDeviations(codegen, values::Int64(dataOf(countEntry, target)), values::Double(dataOf(sumEntry, target)), values::Double(into.data),
                                    values::Int64(dataOf(countEntry, source)), values::Double(dataOf(sumEntry, source)), values::Double(from.data));
      stateLayout.storeColumn(codegen, target, entry.slot, SqlValue{merged, {}, entry.type.withNullable(false)});
   }
   IRValue stringAllocator = IRValue::None;
   for (const Entry& entry : entries) {
      // The variances were merged above and must not be merged again. Their counts and sums are
      // ordinary entries and are merged here.
      if (!entry.hasSlot || entry.operation.function == Function::Keep || isDoubleVariance(entry) || isExactVariance(entry)) continue;
      if (entry.userDefined) {
         IRValue allocator = entry.type.isDynamicString() ? proxy::emitStringAllocatorAddress(codegen, resources) : IRValue::None;
         entry.userDefined->emitCombine(codegen, resources, transaction, allocator, loadUserDefined(codegen, entry, target),
                                        loadUserDefined(codegen, entry, source), storeUserDefined(codegen, entry, target));
         continue;
      }
      if ((entry.operation.function == Function::ArrayAgg || entry.operation.function == Function::Collect) && stringAllocator == IRValue::None)
         stringAllocator = proxy::emitStringAllocatorAddress(codegen, resources);
      // The counters are added outside the null tests below. That holds in each case, because a
      // sum that is still NULL has a counter of zero.
      if (entry.wrapSlot) {
         // The wraps of both add up; the addition of the two sums below may wrap once more.
         IRValue wraps = codegen.getIRBuilder().add(stateLayout.loadColumn(codegen, target, *entry.wrapSlot).data.value,
                                                    stateLayout.loadColumn(codegen, source, *entry.wrapSlot).data.value, "wraps");
         stateLayout.storeColumn(codegen, target, *entry.wrapSlot, SqlValue{{&codegen, wraps}, {}, Type(TypeTag::BigInt, false)});
      }
      SqlValue from = stateLayout.loadColumn(codegen, source, entry.slot);
      if (!hasNullBit(entry)) {
         SqlValue into = stateLayout.loadColumn(codegen, target, entry.slot);
         storeMergedState(codegen, entry, target, into, from, stringAllocator);
         continue;
      }
      IfBuilder sourceNotNull(values::RawValue{&codegen, isNotNull(codegen, from)}, "SourceNotNull");
      SqlValue into = stateLayout.loadColumn(codegen, target, entry.slot);
      IfBuilder targetNull(aggregate::isNull(codegen, into), "TargetNull");
      // Copies the data as it is and marks the target as not NULL. A string keeps referring to the
      // source's bytes.
      stateLayout.storeColumnWithNullBit(codegen, target, entry.slot, asValue(from));
      targetNull.elseBranch();
      storeMergedState(codegen, entry, target, asValue(into), asValue(from), stringAllocator);
   }
}

// Walks the entries in order and records each result under its key, so that a derived aggregate
// finds the results it builds on. The key values are expected in the order of the group keys.
AggregationTranslator::Results AggregationTranslator::computeResults(CodeGen& codegen, IRValue resources, IRValue transaction, IRValue record,
                                                                     std::span<const SqlValue> keyValues) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   Results results;
   SqlValue rowCount;
   // Looks for the count with the same distinctness as the asking entry, so an average over
   // distinct values is divided by the number of distinct values; the row count is used when there
   // is no such result.
   auto countOf = [&](const Entry& entry) {
      auto found = results.find(AggregateKey{entry.valueIndex, builtin(Function::Count, entry.operation.distinct)});
      return found != results.end() ? found->second : rowCount;
   };
   // The variance of an exact variance's states, or its square root, at the scale of the result type.
   auto exactDeviation = [&](const Entry& entry, const Type& type, bool sample, bool root) {
      SqlValue squares = stateLayout.loadColumn(codegen, record, entry.slot);
      IRValue n = countOf(entry).data.value;
      // A sample variance needs two values and a population variance one; with fewer the result is
      // NULL.
      IRValue tooFew = ir.sle(n, ir.constInt64(sample ? 1 : 0), "tooFew");
      IRValue null = ir.bitOr(tooFew, aggregate::isNull(codegen, squares).value, "isNull");
      // Where the result is NULL the state is one that divides safely: two values deviating by nothing.
      IRValue zero = ir.constInt64(0);
      auto orZero = [&](uint32_t slot) { return values::RawValue{&codegen, ir.select(null, zero, stateLayout.loadColumn(codegen, record, slot).data.value)}; };
      int64_t scale = type.getTag() == TypeTag::Numeric ? type.getSecondModifier() : 0;
      // The states as the words the run time reads, in its order.
      using R = norda::NumericRuntime;
      IRValue words[R::DeviationWords];
      words[R::DeviationCount] = ir.select(null, ir.constInt64(2), n, "count");
      words[R::DeviationSum] = orZero(*entry.deviationSumSlot).value;
      words[R::DeviationSumCarries] = orZero(*entry.deviationCarrySlot).value;
      words[R::DeviationSquares] = ir.select(null, zero, aggregate::dataOrZero(codegen, squares).value, "squares");
      words[R::DeviationSquareCarries] = orZero(*entry.squareCarrySlot).value;
      words[R::DeviationSquareHigh] = orZero(*entry.squareHighSlot).value;
      // The squares carry twice the scale of the values, and the run time is told by how many
      // decimal digits to move them. For values of scale 2 and a result of scale 6, the variance
      // moves by 6 - 4 = 2 digits. A root halves the scale, so its radicand needs scale 12 and
      // moves by 12 - 4 = 8.
      words[R::DeviationShift] = ir.constInt64((root ? 2 * scale : scale) - 2 * static_cast<int64_t>(entry.valueScale));
      words[R::DeviationSample] = ir.constInt64(sample ? 1 : 0);
      const ir::Type word(ir::Type::Int64);
      // The states are handed over in memory as one array of 64-bit words, whose positions are
      // given by the run time's own constants; the array is filled by those constants, not by the
      // order of the assignments above.
      const values::RawValue states = codegen.createArrayAlloca(word, R::DeviationWords, "deviationStates").getRawValue();
      for (unsigned i = 0; i < R::DeviationWords; ++i) {
         const IRValue index = ir.constInt64(i);
         ir.store(word, ir.gep(word, states.value, {&index, 1}), words[i], {});
      }
      values::RawValue value = root ? proxy::NumericRuntime::CdeviationOfDeviations::call(states) : proxy::NumericRuntime::CvarianceOfDeviations::call(states);
      return SqlValue{value, {&codegen, null}, type};
   };
   for (const Entry& entry : entries) {
      SqlValue result;
      switch (entry.operation.function) {
         // A key is not part of the states; its slot is its position among the key values passed
         // in.
         case Function::Keep: result = keyValues[entry.slot]; break;
         case Function::Count:
            result = stateLayout.loadColumn(codegen, record, entry.slot);
            if (entry.valueIndex == rowCountIndex) rowCount = result;
            break;
         case Function::Sum:
            result = stateLayout.loadColumn(codegen, record, entry.slot);
            // A sum that wrapped more often up than down (or the reverse) lies beyond the range.
            if (entry.wrapSlot && entry.requested) aggregate::raiseOverflowIf(codegen, values::Int64(stateLayout.loadColumn(codegen, record, *entry.wrapSlot).data).isNotZero());
            break;
         case Function::Any:
         case Function::Min:
         case Function::Max:
         case Function::BitAnd:
         case Function::BitOr: result = stateLayout.loadColumn(codegen, record, entry.slot); break;
         case Function::Avg: {
            // The sum has been recorded already because Sum comes before Avg in the order of the
            // operations; at() would throw during generation if it had not.
            const SqlValue& sum = results.at(AggregateKey{entry.valueIndex, builtin(Function::Sum, entry.operation.distinct)});
            SqlValue n = countOf(entry);
            IRValue empty = ir.sle(n.data.value, ir.constInt64(0), "empty");
            // An empty group divides by one and gives NULL, so no division by zero is ever reached.
            IRValue count = ir.select(empty, ir.constInt64(1), n.data.value);
            const Entry& sumEntry = companionOf(entry, Function::Sum);
            if (sumEntry.wrapSlot && entry.type.getTag() == TypeTag::Numeric) {
               // The mean of the whole total, however often the sum wrapped.
               int64_t factor = 1;
               for (uint32_t digit = sum.type.getTag() == TypeTag::Numeric ? sum.type.getSecondModifier() : 0; digit < entry.type.getSecondModifier(); ++digit)
                  factor *= 10;
               values::RawValue mean = proxy::NumericRuntime::CmeanOfWrappedSum::call(
                  aggregate::dataOrZero(codegen, sum), stateLayout.loadColumn(codegen, record, *sumEntry.wrapSlot).data,
                  values::RawValue{&codegen, count}, values::RawValue{&codegen, ir.constInt64(factor)});
               result = SqlValue{mean, {}, entry.type};
            } else {
               result = aggregate::average(codegen, sum, values::Int64(&codegen, count), entry.type);
            }
            // A group that cannot be empty and sums no NULL has an average of its own type, never NULL.
            result.type = entry.type;
            result.nullIndicator = {};
            // NULL when no value was summed or the count is zero; the quotient computed with the
            // replaced divisor is then ignored.
            if (entry.type.isNullable()) result.nullIndicator = aggregate::isNull(codegen, sum).bitOr(values::UInt1(&codegen, empty), "isNull");
            break;
         }
         case Function::VarPop:
         case Function::VarSamp: {
            bool sample = entry.operation.function == Function::VarSamp;
            SqlValue squares = stateLayout.loadColumn(codegen, record, entry.slot);
            if (isExactVariance(entry)) {
               // A variance that only a standard deviation reads is not computed: it may lie beyond its type.
               if (!entry.requested) continue;
               result = exactDeviation(entry, entry.type, sample, false);
               break;
            }
            // A double variance: its state is the sum of squared deviations from the running mean.
            IRValue n = countOf(entry).data.value;
            IRValue tooFew = ir.sle(n, ir.constInt64(sample ? 1 : 0), "tooFew");
            // A sample divides by n - 1, a population by n, so a state of 20 over 4 values gives
            // 20 / 3 or 5. Where the result is NULL the divisor is replaced by 1.
            IRValue denominator = ir.sint2fp(ir.select(tooFew, ir.constInt64(1), sample ? ir.sub(n, ir.constInt64(1)) : n, "denominator"));
            IRValue null = ir.bitOr(tooFew, aggregate::isNull(codegen, squares).value, "isNull");
            result = SqlValue{values::Double(aggregate::dataOrZero(codegen, squares)).div(values::Double(&codegen, denominator), "variance"), {&codegen, null}, entry.type};
            break;
         }
         case Function::StddevPop:
         case Function::StddevSamp: {
            Function variance = entry.operation.function == Function::StddevPop ? Function::VarPop : Function::VarSamp;
            if (const Entry& varianceEntry = companionOf(entry, variance); isExactVariance(varianceEntry)) {
               // The root is taken from the exact states, not from the variance already rounded to
               // its scale, so rounding happens only once.
               result = exactDeviation(varianceEntry, entry.type, variance == Function::VarSamp, true);
               break;
            }
            // The root of a double variance.
            const SqlValue& var = results.at(AggregateKey{entry.valueIndex, builtin(variance, entry.operation.distinct)});
            result = SqlValue{proxy::NumericRuntime::Cfsqrt::call(aggregate::dataOrZero(codegen, var)), var.nullIndicator, var.type};
            break;
         }
         case Function::ArrayAgg: {
            result = aggregate::finishAccumulator(codegen, stateLayout.loadColumn(codegen, record, entry.slot));
            // A group that cannot be empty has seen a row, so its array exists.
            if (!entry.type.isNullable()) result.nullIndicator = {};
            result.type = entry.type;
            break;
         }
         case Function::Collect: {
            const SqlValue state = stateLayout.loadColumn(codegen, record, entry.slot);
            result = finishCollection(codegen, proxy::emitStringAllocatorAddress(codegen, resources), state, entry.type);
            break;
         }
         case Function::UserDefined:
            result = entry.userDefined->emitFinal(codegen, resources, transaction, stateLayout.loadColumn(codegen, record, entry.slot));
            break;
         case Function::CovarPop:
         case Function::CovarSamp:
         case Function::Corr: result = pairResult(codegen, entry, loadPairMoments(codegen, entry, record)); break;
         default: refuseAggregate(entry.operation.function, "its results are not generated");
      }
      // The second value's index is part of the key; without it, the correlations of one x with
      // two different y would overwrite each other.
      results[AggregateKey{entry.valueIndex, entry.operation, entry.secondValueIndex}] = result;
   }
   return results;
}

// Computes the aggregate of a group made of one value that occurs n times, with no record at all.
// No multiplicity means once. The formulas take n to be at least one: apart from counts and sums,
// an n of zero would still give the result of a present value.
SqlValue AggregationTranslator::computeSingleRowAggregate(CodeGen& codegen, IRValue resources, const AggregateKey& aggregate, Type resultType,
                                                          const SqlValue& value, IRValue multiplicity) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const Operation& operation = aggregate.operation;
   if (operation.function == Function::UserDefined)
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "The Groupjoin operator is not supported for user-defined aggregates."));
   bool once = multiplicity == IRValue::None;
   IRValue n = once ? ir.constInt64(1) : multiplicity;
   const SqlValue& v = value;
   // The variance of one value: 0, NaN for an infinite or NaN double.
   auto zeroUnlessNull = [&] {
      if (resultType.getTag() == TypeTag::Double)
         return SqlValue{aggregate::firstDeviations(values::Double(aggregate::cast(codegen, v, resultType).data)), v.nullIndicator, resultType};
      SqlValue zero = aggregate::constantOf(codegen, resultType, 0);
      return SqlValue{zero.data, v.nullIndicator, resultType};
   };
   switch (operation.function) {
      case Function::Count: {
         // Repeated or not, it is a single distinct value. A NULL counts as 0 below, whatever its
         // multiplicity.
         IRValue counted = operation.distinct ? ir.constInt64(1) : n;
         if (v.nullIndicator.value == IRValue::None) return SqlValue{{&codegen, counted}, {}, resultType};
         return SqlValue{{&codegen, ir.select(v.nullIndicator.value, ir.constInt64(0), counted, "count")}, {}, resultType};
      }
      case Function::Sum: {
         // Otherwise the value is multiplied by its multiplicity instead of being added n times.
         // The factor is converted to the result's type first, because multiply expects both
         // operands in one type; a product that does not fit raises 22003.
         if (operation.distinct || once) return aggregate::cast(codegen, v, resultType);
         SqlValue times = aggregate::cast(codegen, SqlValue{{&codegen, n}, {}, Type(TypeTag::BigInt, false)}, resultType.withNullable(false));
         return aggregate::multiply(codegen, aggregate::cast(codegen, v, resultType), times);
      }
      case Function::VarPop:
      case Function::StddevPop: return zeroUnlessNull();
      case Function::VarSamp:
      case Function::StddevSamp: {
         // One distinct value is too few for a sample, so the result is NULL without looking at
         // the value.
         if (operation.distinct) return aggregate::nullOf(codegen, resultType);
         SqlValue result = zeroUnlessNull();
         // Equal values do not deviate, so for n of 2 or more the result is 0, but a sample of one
         // has no variance and gives NULL.
         IRValue single = ir.eq(n, ir.constInt64(1), "single");
         result.nullIndicator = aggregate::isNull(codegen, v).bitOr(values::UInt1(&codegen, single), "isNull");
         result.type = resultType.withNullable(true);
         return result;
      }
      case Function::ArrayAgg: {
         IRValue allocator = proxy::emitStringAllocatorAddress(codegen, resources);
         SqlValue single = aggregate::startAccumulator(codegen, allocator, resultType, v);
         // A distinct value goes into the array once, however often it occurs.
         SqlValue result = aggregate::finishAccumulator(codegen, operation.distinct || once ? single : repeatIntoAccumulator(codegen, allocator, single, v, n));
         result.type = resultType.withNullable(true);
         return result;
      }
      case Function::Collect: {
         // The value counted n times, once when distinct.
         IRValue allocator = proxy::emitStringAllocatorAddress(codegen, resources);
         values::RawValue isNull = v.nullIndicator.value != IRValue::None ? v.nullIndicator : values::RawValue{&codegen, ir.constInt1(false)};
         // The bytes are copied in each case, as there is no flag here to say whether that is
         // needed, and the copy is what the loop adds again for the repetitions.
         SqlValue kept{proxy::StringRuntime::CpreserveString::call(values::RawValue{&codegen, allocator}, v.data, isNull), v.nullIndicator, v.type};
         SqlValue single = collectInto(codegen, allocator, SqlValue::makeUndefined(codegen, resultType), kept, resultType);
         SqlValue state = operation.distinct || once ? single : repeatIntoCollection(codegen, allocator, single, kept, n);
         return finishCollection(codegen, allocator, state, resultType.withNullable(true));
      }
      case Function::CovarPop:
      case Function::CovarSamp:
      case Function::Corr: refuseAggregate(operation.function, "it reads a pair of values, not one");
      // For these functions repetition changes nothing: the minimum, maximum, bitwise and, bitwise
      // or, and average of n equal values are the value itself, so it only has to be converted to
      // the result's type.
      default: return aggregate::cast(codegen, v, resultType);
   }
}

// True when the states of a record can be merged into more than one other. Arrays and collections
// rule this out, and a user-defined aggregate without a combine step cannot be merged at all.
bool AggregationTranslator::canMergeRecords() const {
   return std::none_of(entries.begin(), entries.end(), [](const Entry& entry) {
      // A merged collection's source state is used up, so a record can join only one other.
      return entry.operation.function == Function::ArrayAgg || entry.operation.function == Function::Collect ||
             (entry.userDefined && !entry.userDefined->hasCombine());
   });
}

// Less strict than canMergeRecords: only collections rule it out. Arrays are allowed, and
// reusePreviousWindowFrame exists to renew their accumulators.
bool AggregationTranslator::canContinueRecords() const {
   return std::none_of(entries.begin(), entries.end(), [](const Entry& entry) { return entry.operation.function == Function::Collect; });
}

// Replaces each array accumulator of the record by the one reuseAccumulator returns, in place, and
// leaves the other states alone. A plain store is enough, since the accumulator's column is never
// nullable.
void AggregationTranslator::reusePreviousWindowFrame(CodeGen& codegen, IRValue stringAllocator, IRValue record) const {
   for (const Entry& entry : entries) {
      if (entry.operation.function != Function::ArrayAgg) continue;
      SqlValue state = stateLayout.loadColumn(codegen, record, entry.slot);
      stateLayout.storeColumn(codegen, record, entry.slot, aggregate::reuseAccumulator(codegen, stringAllocator, state));
   }
}

void AggregationTranslator::addToSum(CodeGen& codegen, const Entry& entry, IRValue record, const SqlValue& sum, const SqlValue& addend,
                                     const std::function<void(const SqlValue&)>& store) const {
   // Sums not held in 64-bit integers, such as those of doubles, have no counter and raise the
   // overflow at once.
   if (!entry.wrapSlot) return store(aggregate::add(codegen, sum, addend, true));
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // The true sum is the stored total plus the counter times 2^64. Adding 1 to 2^63 - 1 stores
   // -2^63 and counts +1; adding -1 after that wraps back to 2^63 - 1 and counts -1, which leaves
   // 0, and the sum is in range again.
   auto [total, wrapped] = ir.saddOverflow(sum.data.value, addend.data.value, "sum");
   // The total is stored before the wrap is counted, so that machine code adds into the record and branches on that
   // addition's overflow, instead of a load, an add, the branch and a store.
   store(SqlValue{{&codegen, total}, {}, sum.type});
   {
      // Past the top when the addend is positive, past the bottom when it is negative.
      IfBuilder wraps(values::RawValue{&codegen, wrapped}, "SumWraps");
      IRValue step = ir.select(ir.slt(addend.data.value, ir.constInt64(0)), ir.constInt64(-1), ir.constInt64(1));
      IRValue count = ir.add(stateLayout.loadColumn(codegen, record, *entry.wrapSlot).data.value, step, "wraps");
      stateLayout.storeColumn(codegen, record, *entry.wrapSlot, SqlValue{{&codegen, count}, {}, Type(TypeTag::BigInt, false)});
   }
}

// Zeroes the columns that an entry keeps beside its main one and skips those it does not have.
// Each way of starting a record has to do this: a sum that starts later from its first value does
// not reset the wrap counter, and a merge adds the counter even of an empty sum.
void AggregationTranslator::clearSideStates(CodeGen& codegen, const Entry& entry, IRValue record) const {
   for (const std::optional<uint32_t>& slot : {entry.wrapSlot, entry.shiftSlot, entry.deviationSumSlot, entry.deviationCarrySlot, entry.squareCarrySlot, entry.squareHighSlot})
      if (slot) stateLayout.storeColumn(codegen, record, *slot, aggregate::constantOf(codegen, bigintState, 0));
}

SqlValue AggregationTranslator::startState(CodeGen& codegen, const Entry& entry, IRValue record, const InputValue& input, IRValue stringAllocator) const {
   // The first value becomes the shift, and the sums start at zero because it does not deviate
   // from itself. If that value is NULL, the main column becomes NULL too, so the next value that
   // is not NULL comes through here again and replaces the shift.
   if (isExactVariance(entry)) {
      stateLayout.storeColumn(codegen, record, *entry.shiftSlot, bigintOf(codegen, scaledData(codegen, input.value)));
      for (uint32_t slot : {*entry.deviationSumSlot, *entry.deviationCarrySlot, *entry.squareCarrySlot, *entry.squareHighSlot})
         stateLayout.storeColumn(codegen, record, slot, aggregate::constantOf(codegen, bigintState, 0));
   }
   return initialStateFromValue(codegen, entry, input, stringAllocator);
}

// Moves the source's sums to the target's shift and adds them. Take 10, 12 (shift 10, sum 2,
// squares 4) and 20, 21 (shift 20, sum 1, squares 1): δ is 10 and nδ is 20, so the sum becomes 2 +
// 1 + 20 = 23 and the squares 4 + 1 + 2 × 10 + 10 × 20 = 225. The deviations from 10 are 0, 2, 10
// and 11, which add up to 23 and whose squares add up to 225.
void AggregationTranslator::mergeDeviationSquares(CodeGen& codegen, const Entry& entry, IRValue target, IRValue source) const {
   auto load = [&](IRValue record, uint32_t slot) { return bigintOf(codegen, stateLayout.loadColumn(codegen, record, slot).data.value); };
   // The source's deviations from the target's shift: each deviates by the difference of the shifts more.
   SqlValue difference = aggregate::subtract(codegen, load(source, *entry.shiftSlot), load(target, *entry.shiftSlot));
   // The number of values that are not NULL, which is what was summed. Where it is the shared row
   // count the two agree, since that column is shared only for values that are never NULL.
   IRValue count = load(source, companionOf(entry, Function::Count).slot).data.value;
   const std::initializer_list<uint32_t> sumSlots{*entry.deviationSumSlot, *entry.deviationCarrySlot};
   const std::initializer_list<uint32_t> squareSlots{entry.slot, *entry.squareCarrySlot, *entry.squareHighSlot};
   WideWords sourceSum = wideColumns(codegen, stateLayout, source, sumSlots);
   WideWords moved = wideProduct(codegen, count, difference.data.value);
   WideWords sum = wideSum(codegen, wideSum(codegen, wideColumns(codegen, stateLayout, target, sumSlots), sourceSum), moved);
   // Σ(d + δ)² = Σd² + 2δΣd + nδ².
   WideWords cross = wideTimes(codegen, difference.data.value, sourceSum);
   // The cross term is added to itself in place of a multiplication by two, which keeps it in
   // three words.
   WideWords squares = wideSum(codegen, wideSum(codegen, wideColumns(codegen, stateLayout, target, squareSlots), wideColumns(codegen, stateLayout, source, squareSlots)),
                               wideSum(codegen, cross, cross));
   // The last term nδ² is computed as δ times the nδ already at hand.
   squares = wideSum(codegen, squares, wideTimes(codegen, difference.data.value, moved));
   storeWideColumns(codegen, stateLayout, target, sumSlots, sum);
   storeWideColumns(codegen, stateLayout, target, squareSlots, squares);
}

aggregate::PairMoments AggregationTranslator::loadPairMoments(CodeGen& codegen, const Entry& entry, IRValue record) const {
   // The positions follow the order in which initializeFromSources added the columns and must
   // change together with it and with storePairMoments.
   auto load = [&](size_t index) { return stateLayout.loadColumn(codegen, record, entry.pairSlots[index]).data; };
   return {values::Int64(load(0)), values::Double(load(1)), values::Double(load(2)), values::Double(load(3)), values::Double(load(4)), values::Double(load(5))};
}

void AggregationTranslator::storePairMoments(CodeGen& codegen, const Entry& entry, IRValue record, const aggregate::PairMoments& moments) const {
   const Type real(TypeTag::Double, false);
   stateLayout.storeColumn(codegen, record, entry.pairSlots[0], SqlValue{moments.count, {}, bigintState});
   const values::Double sums[] = {moments.sumX, moments.deviationsX, moments.sumY, moments.deviationsY, moments.products};
   for (size_t i = 0; i < 5; ++i) stateLayout.storeColumn(codegen, record, entry.pairSlots[i + 1], SqlValue{sums[i], {}, real});
}

// Sets the count and all five sums to zero, the state without pairs. Each way of starting a record
// needs this, as pair states have no null bit to mark them empty.
void AggregationTranslator::clearPairMoments(CodeGen& codegen, IRValue record) const {
   for (const Entry& entry : entries) {
      if (entry.pairSlots.empty()) continue;
      const values::Double zero = values::Double::constant(codegen, 0.0);
      storePairMoments(codegen, entry, record, {values::Int64::constant(codegen, 0), zero, zero, zero, zero, zero});
   }
}

void AggregationTranslator::updatePairMoments(CodeGen& codegen, IRValue record, std::span<const InputValue> values) const {
   for (const Entry& entry : entries) {
      if (entry.pairSlots.empty()) continue;
      // Both values are taken from the input by their own index; one tuple supplies the pair.
      const SqlValue& x = values[entry.valueIndex].value;
      const SqlValue& y = values[entry.secondValueIndex].value;
      // Only pairs of two values count.
      IfBuilder whole(values::RawValue{&codegen, codegen.getIRBuilder().bitAnd(isNotNull(codegen, x), isNotNull(codegen, y), "wholePair")}, "WholePair");
      storePairMoments(codegen, entry, record, aggregate::addPair(codegen, loadPairMoments(codegen, entry, record), values::Double(x.data), values::Double(y.data)));
   }
}

void AggregationTranslator::mergePairMoments(CodeGen& codegen, IRValue target, IRValue source) const {
   for (const Entry& entry : entries) {
      if (entry.pairSlots.empty()) continue;
      // Both states are read whole before the target is written. Empty groups are not sorted out
      // here; their zero counts go to the merge as they are.
      storePairMoments(codegen, entry, target,
                       aggregate::mergePairMoments(codegen, loadPairMoments(codegen, entry, target), loadPairMoments(codegen, entry, source)));
   }
}

// For the pairs (1, 2), (2, 4) and (3, 6) the squared deviations are 2 and 8 and the products add
// up to 4. The population covariance is 4 / 3, the sample covariance 4 / 2 = 2 and the correlation
// 4 / √(2 × 8) = 1.
SqlValue AggregationTranslator::pairResult(CodeGen& codegen, const Entry& entry, const aggregate::PairMoments& moments) {
   const values::Double n = moments.count.toDouble();
   const values::Double one = values::Double::constant(codegen, 1.0), zero = values::Double::constant(codegen, 0.0);
   switch (entry.operation.function) {
      case Function::CovarPop:
         return SqlValue{moments.products.div(n, "covariance"), {&codegen, moments.count.sle(values::Int64::constant(codegen, 0)).value}, entry.type};
      case Function::CovarSamp:
         // The sample form divides by n - 1, so a single pair gives NULL here while the population
         // form gives 0.
         return SqlValue{moments.products.div(n.sub(one), "covariance"), {&codegen, moments.count.sle(values::Int64::constant(codegen, 1)).value}, entry.type};
      default: {
         // No pair, or a constant x or y (a horizontal or vertical line), has no correlation; it is not clamped to [-1, 1].
         values::UInt1 null = moments.count.sle(values::Int64::constant(codegen, 0));
         // Either sum of squares being zero would make the root, and so the divisor, zero; the
         // result is marked NULL for that reason.
         null = null.bitOr(moments.deviationsX.eq(zero)).bitOr(moments.deviationsY.eq(zero));
         const values::RawValue root = proxy::NumericRuntime::Cfsqrt::call(moments.deviationsX.mul(moments.deviationsY));
         return SqlValue{moments.products.div(values::Double(root), "correlation"), {&codegen, null.value}, entry.type};
      }
   }
}

// The type of the result is enough to tell: variances of integers and numerics keep their exact
// words instead and are handled by paths of their own.
bool AggregationTranslator::isDoubleVariance(const Entry& entry) {
   return (entry.operation.function == Function::VarPop || entry.operation.function == Function::VarSamp) && entry.type.getTag() == TypeTag::Double;
}

// Finds the entry of another function over the same value and with the same distinctness. The
// reference points into the entry list, so it holds until the translator is initialized again.
const AggregationTranslator::Entry& AggregationTranslator::companionOf(const Entry& entry, Function function) const {
   for (const Entry& other : entries)
      if (other.valueIndex == entry.valueIndex && other.operation.function == function && other.operation.distinct == entry.operation.distinct) return other;
   refuseAggregate(entry.operation.function, "its count and sum are missing");
}

// Asks the column, not the entry's type, because the two can differ: an array's column is never
// nullable, a collection's is nullable in each case. Call it only for an entry whose slot lies in
// the state layout; the slot of a key does not.
bool AggregationTranslator::hasNullBit(const Entry& entry) const { return stateLayout.getColumnTypes()[entry.slot].isNullable(); }

bool AggregationTranslator::needsAllocator(const Entry& entry, const InputValue& input) {
   // Arrays and collections allocate for each value they take, the other states only when they
   // have to copy a string. User-defined aggregates do not ask here; foldUserDefined fetches the
   // allocator for them.
   return entry.operation.function == Function::ArrayAgg || entry.operation.function == Function::Collect ||
          (input.copyStrings && input.value.type.isDynamicString());
}

}
