// Tests of fragment deduplication: which equal subplans are shared, how the scans that replace them
// read the kept one, and the JSON form of explicit scans.
#include "TestOperators.hpp"

#include "cts/algebra/operator/EquivalenceInfo.hpp"
#include "cts/algebra/operator/ExplicitScan.hpp"
#include "cts/algebra/rewrite/FragmentDeduplication.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/PlanWalk.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// These tests pass small plans to deduplicateTree and check which operators end up behind a common
// holder and which IUs the explicit scans define and read. Two operators made for this purpose, a
// scan and an aggregation, declare themselves equal through a signature and an IU mapping; a
// barrier hides its subtree. Since the rewrite takes ownership of the plan, the tests note raw
// pointers beforehand and compare object identity afterwards. The last two tests look at
// ExplicitScan itself: how it is created and how a shared holder survives JSON.
const Type integerType(TypeTag::Integer, false);

// A table scan that is equal to every scan of the same table.
class EqualScan final : public TestOperatorBase<LeafOperator> {
   public:
   // Each scan owns a fresh IU, so two scans of one table are equal only through a mapping between
   // their columns.
   explicit EqualScan(uint64_t table) : table(table) { column = std::make_unique<IU>(integerType); }

   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   void getProduced(IUSet& out) const override { out.insert(column.get()); }
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override { out.push_back(&column); }
   // Scans of one table must agree on the signature. It ignores the column, which differs from
   // object to object.
   uint64_t getSignature(const std::unordered_map<Operator*, uint64_t>&) const override { return 1000 + table; }
   // The mapping leads from this scan's column to the other's, the direction in which the
   // aggregation above uses it.
   std::optional<IUMapping> establishEquivalenceMapping(Operator& other, EquivalenceInfo&) const override {
      auto* scan = dynamic_cast<EqualScan*>(&other);
      if (!scan || scan->table != table) return std::nullopt;
      IUMapping mapping;
      mapping.set(column.get(), scan->column.get());
      return mapping;
   }
   OperatorKind getKind() const override { return OperatorKind::TableScan; }
   void read(json::IO&) override {}
   void write(json::IO& io) const override {
      auto state = beginOperatorObject(io, *this);
      io.field("values", column);
      endOperatorObject(io, *this, state);
   }

   uint64_t table;
   std::unique_ptr<IU> column;
};

// A materialising aggregation of its input's column; equal when the inputs are.
class EqualAggregate final : public TestOperatorBase<UnaryOperator> {
   public:
   explicit EqualAggregate(std::unique_ptr<Operator> input) : TestOperatorBase(std::move(input)) {
      IUSet produced;
      // The constructor parameter has the same name as the member and has already been moved from,
      // so the input must be reached through this.
      this->input->getProduced(produced);
      value = std::make_unique<IURef>(*produced.begin());
      result = std::make_unique<IU>(integerType);
   }

   bool isLinear() const override { return false; }
   // This marks the aggregation as materialising, which the equal scans do not claim; the tests
   // expect only such operators to be shared.
   bool materializesInput() const override { return true; }
   void enumerateExpressions(const ExpressionSlotCallback& callback) override { callback(value, [] { return 1.0; }); }
   void getProduced(IUSet& out) const override { out.insert(result.get()); }
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override { out.push_back(&result); }
   // Builds on the signature of the input, which must already be in the map, as at() throws
   // otherwise. Over table 1 the result is 7 + 31 * 1001 = 31038 for every such aggregation.
   uint64_t getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const override { return 7 + 31 * signatures.at(input.get()); }
   std::optional<IUMapping> establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const override {
      auto* aggregate = dynamic_cast<EqualAggregate*>(&other);
      if (!aggregate) return std::nullopt;
      // Equality is decided from the bottom up: without a mapping between the inputs the
      // aggregations cannot be equal.
      auto inputs = getIUMapping(info, input.get(), aggregate->input.get());
      if (!inputs) return std::nullopt;
      // The two aggregations read different IU objects, so this one's IU is first translated
      // through the input mapping and then compared with the IU the other one reads.
      if (mapIU(*inputs, static_cast<IURef&>(*value).getIU()) != static_cast<IURef&>(*aggregate->value).getIU()) return std::nullopt;
      IUMapping mapping;
      mapping.set(result.get(), aggregate->result.get());
      return mapping;
   }
   OperatorKind getKind() const override { return OperatorKind::GroupBy; }
   void read(json::IO&) override {}
   void write(json::IO& io) const override {
      auto state = beginOperatorObject(io, *this);
      io.field("input", input);
      io.field("value", value);
      io.field("result", result);
      endOperatorObject(io, *this, state);
   }

   std::unique_ptr<Expression> value;
   std::unique_ptr<IU> result;
};

// Keeps the optimizer from looking below it.
class Barrier final : public TestOperatorBase<UnaryOperator> {
   public:
   using TestOperatorBase::TestOperatorBase;
   bool isLinear() const override { return true; }
   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   void getProduced(IUSet& out) const override { input->getProduced(out); }
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>&) override {}
   // The tests rely on this kind to stop the rewrite: equal operators beneath it must not be
   // found.
   OperatorKind getKind() const override { return OperatorKind::OptimizationBarrier; }
   void read(json::IO&) override {}
   void write(json::IO&) const override {}
};

std::unique_ptr<EqualAggregate> aggregateOf(uint64_t table) { return std::make_unique<EqualAggregate>(std::make_unique<EqualScan>(table)); }

// The cast is unchecked, so the operator must be an EqualAggregate.
const IU* resultOf(const Operator& op) { return static_cast<const EqualAggregate&>(op).result.get(); }

// A map reading each listed IU, so that the IU objects the plan's top sees can be checked.
std::unique_ptr<TestMap> readerOf(std::unique_ptr<Operator> input, const std::vector<const IU*>& ius) {
   auto map = std::make_unique<TestMap>(std::move(input));
   for (const IU* iu : ius) map->add(std::make_unique<IURef>(iu));
   return map;
}

// Works only for maps whose expressions are plain IU references, as readerOf builds them.
const IU* readBy(const TestMap& map, size_t i) { return static_cast<const IURef&>(*map.expressions[i]).getIU(); }

ExplicitScan& scanAt(std::unique_ptr<Operator>& slot) {
   auto* scan = dynamic_cast<ExplicitScan*>(slot.get());
   EXPECT_NE(scan, nullptr);
   return *scan;
}

TEST(FragmentDeduplicationTest, PlanWithoutEqualOperatorsIsReturnedAsItIs) {
   // Different tables give different signatures and no mapping, so nothing may be replaced.
   auto join = std::make_unique<TestBinary>(aggregateOf(1), aggregateOf(2));
   Operator* left = join->getLeft().get();
   Operator* root = join.get();
   auto result = deduplicateTree(std::move(join));
   // Comparing addresses shows that the plan was handed back, not rebuilt with the same shape.
   EXPECT_EQ(result.get(), root);
   EXPECT_EQ(static_cast<TestBinary&>(*result).getLeft().get(), left);
}

TEST(FragmentDeduplicationTest, EqualAggregationsBecomeScansOfOneHolder) {
   auto left = aggregateOf(1);
   auto right = aggregateOf(1);
   const IU* leftResult = left->result.get();
   const IU* rightResult = right->result.get();
   // The pointers are taken before the plan is moved. The operator they name must still exist
   // afterwards, now inside the holder.
   Operator* kept = left.get();
   auto plan = deduplicateTree(readerOf(std::make_unique<TestBinary>(std::move(left), std::move(right)), {leftResult, rightResult}));
   auto& map = static_cast<TestMap&>(*plan);
   auto& join = static_cast<TestBinary&>(*map.getInput());
   ExplicitScan& first = scanAt(join.getLeft());
   ExplicitScan& second = scanAt(join.getRight());
   ASSERT_EQ(first.getHolder(), second.getHolder());
   // Of the two equal aggregations the left one is kept, and the right one gives way to a scan.
   EXPECT_EQ(first.getHolder()->op.get(), kept);
   // The top still reads the same IU objects; the scans define them now.
   EXPECT_EQ(readBy(map, 0), leftResult);
   EXPECT_EQ(readBy(map, 1), rightResult);
   // Each scan takes over the IU object of the aggregation it replaces, so expressions further up
   // need no change.
   EXPECT_EQ(first.getValues()[0].iu.get(), leftResult);
   EXPECT_EQ(second.getValues()[0].iu.get(), rightResult);
   // Both read the IU the kept aggregation defines now.
   const IU* shared = resultOf(*kept);
   // The first scan now owns the old IU, so the kept aggregation must define a new one; otherwise
   // one IU would have two producers.
   EXPECT_NE(shared, leftResult);
   EXPECT_EQ(static_cast<const IURef&>(*first.getValues()[0].source).getIU(), shared);
   EXPECT_EQ(static_cast<const IURef&>(*second.getValues()[0].source).getIU(), shared);
}

TEST(FragmentDeduplicationTest, ThreeEqualAggregationsShareOneHolder) {
   auto inner = std::make_unique<TestBinary>(aggregateOf(4), aggregateOf(4));
   auto plan = deduplicateTree(std::make_unique<TestBinary>(std::move(inner), aggregateOf(4)));
   auto& outer = static_cast<TestBinary&>(*plan);
   auto& nested = static_cast<TestBinary&>(*outer.getLeft());
   // The innermost left scan supplies the reference holder, and the other two must point to the
   // same object, not merely to an equal one.
   auto holder = scanAt(nested.getLeft()).getHolder();
   EXPECT_EQ(scanAt(nested.getRight()).getHolder(), holder);
   EXPECT_EQ(scanAt(outer.getRight()).getHolder(), holder);
   EXPECT_EQ(holder->op->getKind(), OperatorKind::GroupBy);
}

TEST(FragmentDeduplicationTest, OperatorsThatDoNotMaterialiseStayInPlace) {
   // Equal scans under different aggregations: recorded as equal, but a scan is not shared.
   auto left = std::make_unique<EqualScan>(1);
   auto right = std::make_unique<EqualScan>(1);
   Operator* leftScan = left.get();
   Operator* rightScan = right.get();
   // The map sits only above the left scan, so the two inputs of the join differ and only the
   // scans below them are equal.
   auto plan = deduplicateTree(std::make_unique<TestBinary>(readerOf(std::move(left), {}), std::move(right)));
   auto& join = static_cast<TestBinary&>(*plan);
   // Both original scans are still where they were, with no explicit scan in their place.
   EXPECT_EQ(static_cast<TestMap&>(*join.getLeft()).getInput().get(), leftScan);
   EXPECT_EQ(join.getRight().get(), rightScan);
}

TEST(FragmentDeduplicationTest, NothingBelowABarrierIsShared) {
   // Without the barrier these two aggregations over table 1 would be shared, as in the tests
   // above.
   auto plan = deduplicateTree(std::make_unique<TestBinary>(std::make_unique<Barrier>(aggregateOf(1)), aggregateOf(1)));
   auto& join = static_cast<TestBinary&>(*plan);
   EXPECT_EQ(static_cast<Barrier&>(*join.getLeft()).getInput()->getKind(), OperatorKind::GroupBy);
   EXPECT_EQ(join.getRight()->getKind(), OperatorKind::GroupBy);
}

TEST(FragmentDeduplicationTest, ScansOfOtherMembersAreRedirectedToTheKeptOne) {
   // The plan already contains explicit scans with two separate holders over equal aggregations,
   // and a third equal aggregation stands between them unshared.
   auto kept = ExplicitScan::createFor(aggregateOf(3));
   auto keptHolder = kept->getHolder();
   auto other = ExplicitScan::createFor(aggregateOf(3));
   auto otherHolder = other->getHolder();
   // Read after createFor, because creating the scan passes the aggregation's former IU on to the
   // scan.
   const IU* keptResult = resultOf(*keptHolder->op);
   auto plan = deduplicateTree(std::make_unique<TestBinary>(std::move(kept), std::make_unique<TestBinary>(aggregateOf(3), std::move(other))));
   auto& outer = static_cast<TestBinary&>(*plan);
   auto& inner = static_cast<TestBinary&>(*outer.getRight());
   EXPECT_EQ(scanAt(outer.getLeft()).getHolder(), keptHolder);
   // The plain aggregation becomes a scan of the holder that already exists; no additional holder
   // is created for it.
   EXPECT_EQ(scanAt(inner.getLeft()).getHolder(), keptHolder);
   ExplicitScan& redirected = scanAt(inner.getRight());
   EXPECT_EQ(redirected.getHolder(), keptHolder);
   // Changing the holder is not enough: the source must also be mapped from the IU of the other
   // aggregation to that of the kept one.
   EXPECT_EQ(static_cast<const IURef&>(*redirected.getValues()[0].source).getIU(), keptResult);
   // Only the scan that was redirected held the other holder.
   EXPECT_EQ(otherHolder.use_count(), 1);
}

TEST(FragmentDeduplicationTest, CreatedScanKeepsTheConsumersIUs) {
   auto aggregate = aggregateOf(1);
   const IU* result = aggregate->result.get();
   auto scan = ExplicitScan::createFor(std::move(aggregate));
   ASSERT_EQ(scan->getValues().size(), 1u);
   EXPECT_EQ(scan->getValues()[0].iu.get(), result);
   IUMapping map = LeafOperator::buildIUMap(*scan);
   // The map leads from the IU the consumers see to the one the shared aggregation now defines.
   EXPECT_EQ(map.find(result), resultOf(*scan->getHolder()->op));
   EXPECT_EQ(scan->getProducedIUSet().size(), 1u);
}

TEST(FragmentDeduplicationTest, ExplicitScansRoundTripThroughJSON) {
   registerTestOperators();
   // Explicit scans need a reader of their own, which starts from an empty object that is filled
   // while reading.
   PlanReader::registerOperator(OperatorKind::ExplicitScan, [](PlanReader&) -> std::unique_ptr<Operator> { return std::make_unique<ExplicitScan>(); });
   auto source = std::make_unique<TestScan>(std::vector<Type>{integerType});
   auto holder = share(std::move(source));
   const IU* column = static_cast<TestScan&>(*holder->op).column(0);
   // Both scans name the same source column, but each of them defines its own IU for it.
   auto join = std::make_unique<TestBinary>(std::make_unique<ExplicitScan>(holder, std::vector<const IU*>{column}),
                                            std::make_unique<ExplicitScan>(holder, std::vector<const IU*>{column}));
   std::string text = planText(*join);
   EXPECT_NE(text.find(R"("operator": "explicitscan")"), std::string::npos) << text;
   PlanReader reader(nullptr);
   auto plan = reader.readPlan(text);
   registerTestOperators();
   // Writing the plan that was read must reproduce the text exactly, which covers the structure
   // and all written fields at once.
   EXPECT_EQ(planText(*plan), text);
   auto& readJoin = static_cast<TestBinary&>(*plan);
   ExplicitScan& first = scanAt(readJoin.getLeft());
   ExplicitScan& second = scanAt(readJoin.getRight());
   // Equal text alone would not prove sharing, so the test checks that both scans received one
   // holder object and not two copies of the subplan.
   EXPECT_EQ(first.getHolder(), second.getHolder());
   const IU* readColumn = static_cast<TestScan&>(*first.getHolder()->op).column(0);
   // The second scan must refer to the column of the shared operator that was read, not to an IU
   // of its own.
   EXPECT_EQ(static_cast<const IURef&>(*second.getValues()[0].source).getIU(), readColumn);
}

}
}
