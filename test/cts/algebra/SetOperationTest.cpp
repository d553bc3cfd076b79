// Tests of the set operations: merging of nested set operations, reordering and pruning by kind,
// estimates, equivalence, unnesting and the JSON form.
#include "FixedEstimateScan.hpp"

#include "cts/algebra/operator/EquivalenceInfo.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/operator/SetOperation.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "rts/runtime/locale/UnicodeCasing.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONException.hpp"
#include "rts/runtime/locale/Collator.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace norda::algebra::test {
namespace {

using Inputs = std::vector<std::unique_ptr<Operator>>;

// A set operation of the kind over the inputs, reading each input's columns in order.
std::unique_ptr<SetOperation> make(OperatorKind kind, Inputs inputs, std::vector<const Collator*> collates = {}) {
   // columns[i][j] is column j of input i. The pointers are collected before the inputs move into
   // the operator and remain valid, because only the owning pointers move and not the operators.
   std::vector<std::vector<const IU*>> columns;
   for (auto& in : inputs) {
      std::vector<std::unique_ptr<IU>*> produced;
      in->getProducedIUs(produced);
      std::vector<const IU*> list;
      for (auto* slot : produced) list.push_back(slot->get());
      columns.push_back(list);
   }
   // An empty list stands for no collation on any column and grows to one null per column. This
   // reads columns[0], so at least one input is required.
   if (collates.empty()) collates.resize(columns[0].size(), nullptr);
   // ExceptAll is the default branch, so a kind not listed here also becomes ExceptAll.
   switch (kind) {
      case OperatorKind::Union: return std::make_unique<SetOperation::Union>(std::move(inputs), columns, std::move(collates));
      case OperatorKind::UnionAll: return std::make_unique<SetOperation::UnionAll>(std::move(inputs), columns, std::move(collates));
      case OperatorKind::Intersect: return std::make_unique<SetOperation::Intersect>(std::move(inputs), columns, std::move(collates));
      case OperatorKind::IntersectAll: return std::make_unique<SetOperation::IntersectAll>(std::move(inputs), columns, std::move(collates));
      case OperatorKind::Except: return std::make_unique<SetOperation::Except>(std::move(inputs), columns, std::move(collates));
      default: return std::make_unique<SetOperation::ExceptAll>(std::move(inputs), columns, std::move(collates));
   }
}

std::unique_ptr<Operator> scan(double rows, size_t columns = 1) { return std::make_unique<FixedEstimateScan>(rows, columns); }

// An initializer list would have to copy the unique pointers, which is impossible, so the fold
// expression moves them in one by one, in argument order.
template <typename... Ops>
Inputs inputs(Ops&&... ops) {
   Inputs result;
   (result.push_back(std::move(ops)), ...);
   return result;
}

// The plan is both the operator and the slot that owns it, so the pass can put another operator in
// its place.
void optimize(std::unique_ptr<Operator>& plan) { plan->optimize(OptimizerPass::Reordering, plan, OptimizerContext(IUSet())); }

// The scans have fixed estimates, so row counts serve as names for them and show the input order
// after a pass. The cast requires that the plan is still a set operation.
std::vector<double> inputRows(Operator& op) {
   std::vector<double> rows;
   for (auto& in : static_cast<SetOperation&>(op).getInputs()) rows.push_back(in->estimateOutputCardinality());
   return rows;
}

// An empty rows list means that the inner operation must survive; otherwise it gives the merged
// inputs in their expected order.
struct MergeCase {
   const char* name;
   OperatorKind outer;
   OperatorKind inner;
   bool innerFirst;
   std::vector<double> rows;
};

class SetOperationMergeTest : public ::testing::TestWithParam<MergeCase> {};

// The inner set operation over the scans 1 and 2, next to the scan 3.
TEST_P(SetOperationMergeTest, NestedSetOperationsMergeByKind) {
   const MergeCase& c = GetParam();
   std::unique_ptr<Operator> inner = make(c.inner, inputs(scan(1), scan(2)));
   std::unique_ptr<Operator> plan = c.innerFirst ? make(c.outer, inputs(std::move(inner), scan(3))) : make(c.outer, inputs(scan(3), std::move(inner)));
   // Keep the output used, so that UNION ALL does not drop it.
   IURef user(static_cast<SetOperation&>(*plan).getIUs()[0].get());
   optimize(plan);
   auto& set = static_cast<SetOperation&>(*plan);
   if (c.rows.empty()) {
      ASSERT_EQ(set.getInputs().size(), 2u);
      // Without a merge, the inner operation must still be at the position where it was put.
      EXPECT_EQ(set.getInputs()[c.innerFirst ? 0 : 1]->getKind(), c.inner);
   } else {
      EXPECT_EQ(inputRows(*plan), c.rows);
   }
}

// Merging is allowed only where the number of duplicates cannot change the result. Union over
// UnionAll merges because the outer one removes duplicates anyway, and 3 except (1 union 2) equals
// 3 except 1 except 2. ExceptAll over Union must not merge: a row found in both 1 and 2 is
// subtracted once through the union, but twice if both were subtracted directly.
INSTANTIATE_TEST_SUITE_P(Cases, SetOperationMergeTest,
                         ::testing::Values(MergeCase{"UnionOverUnionAll", OperatorKind::Union, OperatorKind::UnionAll, true, {1, 2, 3}},
                                           MergeCase{"UnionAllOverUnion", OperatorKind::UnionAll, OperatorKind::Union, true, {}},
                                           MergeCase{"IntersectOverIntersectAll", OperatorKind::Intersect, OperatorKind::IntersectAll, true, {1, 2, 3}},
                                           MergeCase{"IntersectAllOverIntersect", OperatorKind::IntersectAll, OperatorKind::Intersect, true, {}},
                                           MergeCase{"ExceptOverExceptLeft", OperatorKind::Except, OperatorKind::Except, true, {1, 2, 3}},
                                           MergeCase{"ExceptOverUnionRight", OperatorKind::Except, OperatorKind::Union, false, {3, 1, 2}},
                                           MergeCase{"ExceptAllOverUnionRight", OperatorKind::ExceptAll, OperatorKind::Union, false, {}},
                                           MergeCase{"ExceptOverExceptAllLeft", OperatorKind::Except, OperatorKind::ExceptAll, true, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three levels nested on the left become a single operation in one pass, and the scans keep their
// order from left to right.
TEST(SetOperationTest, ChainCollapsesInOrder) {
   std::unique_ptr<Operator> plan = make(OperatorKind::Union, inputs(make(OperatorKind::Union, inputs(make(OperatorKind::Union, inputs(scan(1), scan(2))), scan(3))), scan(4)));
   optimize(plan);
   EXPECT_EQ(inputRows(*plan), (std::vector<double>{1, 2, 3, 4}));
}

// Intersection is symmetric, so any input may lead: for 50, 10, 10 a 10 moves ahead of the 50. In
// a difference the first input is the one subtracted from and has to stay, so 5, 40, 7 reorders
// only its right sides and 50, 10 does not change.
TEST(SetOperationTest, SmallestInputMovesFirst) {
   struct Case {
      OperatorKind kind;
      std::vector<double> before;
      std::vector<double> after;
   };
   for (const Case& c : {Case{OperatorKind::Intersect, {50, 10, 10}, {10, 50, 10}}, Case{OperatorKind::Except, {5, 40, 7}, {5, 7, 40}},
                         Case{OperatorKind::Except, {50, 10}, {50, 10}}}) {
      Inputs list;
      for (double rows : c.before) list.push_back(scan(rows));
      std::unique_ptr<Operator> plan = make(c.kind, std::move(list));
      auto& set = static_cast<SetOperation&>(*plan);
      // Taken before the pass, to show later that a first input that stayed in place is still read
      // through the same column.
      const IU* firstEntry = static_cast<const IURef&>(*set.getValues()[0][0]).getIU();
      optimize(plan);
      EXPECT_EQ(inputRows(*plan), c.after);
      // The value lists move with their inputs.
      std::vector<std::unique_ptr<IU>*> produced;
      set.getInputs()[0]->getProducedIUs(produced);
      // If only the inputs moved, list 0 would still read a column of the scan that used to be
      // first.
      EXPECT_EQ(static_cast<const IURef&>(*set.getValues()[0][0]).getIU(), produced[0]->get());
      if (c.after[0] == c.before[0]) {
         EXPECT_EQ(produced[0]->get(), firstEntry);
      }
   }
}

// A removed column's place is taken by the last one, so order is not kept: with column 0 unread,
// columns 1 and 2 end up as 2, 1. With column 1 unread, column 2 moves into its place and the
// result is 0, 2.
TEST(SetOperationTest, UnionAllDropsColumnsNothingReads) {
   struct Case {
      std::vector<size_t> used;
      std::vector<size_t> remaining;
   };
   for (const Case& c : {Case{{0, 2}, {0, 2}}, Case{{1, 2}, {2, 1}}}) {
      std::unique_ptr<Operator> plan = make(OperatorKind::UnionAll, inputs(scan(1, 3), scan(2, 3)));
      auto& set = static_cast<SetOperation&>(*plan);
      // Remembers the IUs by address before the pass. Those of dropped columns may be gone
      // afterwards, so the pointers are only compared and never followed.
      std::vector<const IU*> original;
      for (auto& iu : set.getIUs()) original.push_back(iu.get());
      std::vector<std::unique_ptr<IURef>> users;
      for (size_t i : c.used) users.push_back(std::make_unique<IURef>(original[i]));
      optimize(plan);
      std::vector<const IU*> expected;
      for (size_t i : c.remaining) expected.push_back(original[i]);
      std::vector<const IU*> actual;
      for (auto& iu : set.getIUs()) actual.push_back(iu.get());
      EXPECT_EQ(actual, expected);
      // Value lists and collations must shrink together with the IUs, because entry i of each
      // describes output column i.
      EXPECT_EQ(set.getValues()[1].size(), expected.size());
      EXPECT_EQ(set.getCollates().size(), expected.size());
   }
}

TEST(SetOperationTest, CardinalityEstimates) {
   auto ten = std::make_unique<FixedEstimateScan>(10);
   auto twenty = std::make_unique<FixedEstimateScan>(20);
   auto all = make(OperatorKind::UnionAll, inputs(std::move(ten), std::move(twenty)));
   EXPECT_DOUBLE_EQ(all->estimateOutputCardinality(), 30);
   EXPECT_EQ(all->getIUs()[0]->getDistribution()->getKind(), ValueDistribution::Kind::Unknown);

   // The earlier scans were moved into the first operation, so both variables need new ones.
   ten = std::make_unique<FixedEstimateScan>(10);
   twenty = std::make_unique<FixedEstimateScan>(20);
   ten->columns[0]->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(5));
   twenty->columns[0]->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(100));
   auto distinct = make(OperatorKind::Union, inputs(std::move(ten), std::move(twenty)));
   // The numbers match the smaller of the distinct count and 0.9 times the rows, per input: min(5,
   // 9) = 5 for the ten rows and min(100, 18) = 18 for the twenty. Union adds the two up.
   EXPECT_DOUBLE_EQ(distinct->estimateOutputCardinality(), 5 + 18);
   EXPECT_EQ(distinct->getIUs()[0]->getDistribution()->getKind(), ValueDistribution::Kind::Unknown);

   // Never below one row, and at most the smaller side for INTERSECT.
   for (OperatorKind kind : {OperatorKind::Union, OperatorKind::Intersect, OperatorKind::Except}) {
      auto set = make(kind, inputs(scan(0), scan(0)));
      EXPECT_GE(set->estimateOutputCardinality(), 1);
      EXPECT_FALSE(set->isSingleton(true));
   }
   // Without statistics 100 distinct values each: D = 100 and 45, the equality selectivity 1/100.
   auto intersect = make(OperatorKind::Intersect, inputs(scan(1000), scan(50)));
   // Each of the 45 distinct rows finds a partner among the other 100 with probability 1 -
   // 0.99^100, about 0.63, so roughly 28.5 rows are expected.
   EXPECT_NEAR(intersect->estimateOutputCardinality(), 45 * (1 - std::pow(0.99, 100)), 1e-9);
   auto except = make(OperatorKind::Except, inputs(scan(1000), scan(50)));
   // Of the 100 distinct left rows, those with a match among the 45 on the right are taken away,
   // which leaves 100 * 0.99^45, about 63.6.
   EXPECT_NEAR(except->estimateOutputCardinality(), 100 - (1 - std::pow(0.99, 45)) * 100, 1e-9);
   // The right side with the most distinct rows counts; one input is its own estimate.
   auto threeWay = make(OperatorKind::Except, inputs(scan(1000), scan(10), scan(50)));
   // The right sides have 9 and 45 distinct rows. Only the 45 counts, so the result is the same as
   // with two inputs.
   EXPECT_NEAR(threeWay->estimateOutputCardinality(), 100 - (1 - std::pow(0.99, 45)) * 100, 1e-9);
   Inputs single;
   single.push_back(scan(20));
   // With a single input nothing is combined, and the estimate is just its distinct rows, 0.9 * 20
   // = 18.
   EXPECT_DOUBLE_EQ(make(OperatorKind::IntersectAll, std::move(single))->estimateOutputCardinality(), 18);
}

TEST(SetOperationTest, CostBoundsAndDependencies) {
   auto both = [](OperatorKind kind) { return make(kind, inputs(scan(1), scan(2))); };
   double lower = 0, upper = 0;
   both(OperatorKind::Union)->estimateCostBounds(lower, upper);
   EXPECT_DOUBLE_EQ(lower, 20);
   EXPECT_DOUBLE_EQ(upper, 100);
   both(OperatorKind::Except)->estimateCostBounds(lower, upper);
   EXPECT_DOUBLE_EQ(lower, 10);
   EXPECT_DOUBLE_EQ(upper, 100);
   auto intersect = both(OperatorKind::IntersectAll);
   // Compares addresses: the intersection returns the dependency object of its first input and no
   // copy. The operation is kept in a variable because both references point into it.
   EXPECT_EQ(&intersect->getFDs(), &intersect->getInputs()[0]->getFDs());
   // The two inputs may hold equal rows, so a key of one input does not have to be a key of the
   // combined result.
   EXPECT_TRUE(both(OperatorKind::UnionAll)->getFDs().keys.empty());
}

// Two set operations over pairwise equivalent scans with the columns (x, y) and (y, x).
struct EquivalenceFixture {
   EquivalenceInfo info;
   std::unique_ptr<SetOperation> first;
   std::unique_ptr<SetOperation> second;

   // Scans 0 and 1 become the inputs of first and scans 2 and 3 those of second, where scan i + 2
   // is equivalent to scan i. The equivalences are registered by address before the scans move
   // into the operators, which does not change those addresses.
   EquivalenceFixture(OperatorKind firstKind, OperatorKind secondKind, bool swapSecond, const Collator* collation = nullptr, bool duplicateFirst = false) {
      std::vector<std::unique_ptr<FixedEstimateScan>> scans;
      for (int i = 0; i < 4; ++i) scans.push_back(std::make_unique<FixedEstimateScan>(5, 2));
      for (int i = 0; i < 2; ++i) {
         IUMapping mapping;
         // The mapping leads from the columns of the later scan to those of the earlier one, in
         // the same order as the two operators given to addEquivalence.
         mapping.set(scans[i + 2]->column(0), scans[i]->column(0));
         mapping.set(scans[i + 2]->column(1), scans[i]->column(1));
         info.addEquivalence(scans[i + 2].get(), scans[i].get(), mapping);
      }
      // With swap the outputs are (y, x), and the collation moves along with y to the front. With
      // duplicate both outputs read the same column.
      auto create = [&](OperatorKind kind, size_t offset, bool swap, const Collator* yCollation, bool duplicate) {
         size_t x = swap ? 1 : 0, y = swap ? 0 : 1;
         if (duplicate) y = x;
         std::vector<std::vector<const IU*>> columns{{scans[offset]->column(x), scans[offset]->column(y)}, {scans[offset + 1]->column(x), scans[offset + 1]->column(y)}};
         std::vector<const Collator*> collates = swap ? std::vector<const Collator*>{yCollation, nullptr} : std::vector<const Collator*>{nullptr, yCollation};
         Inputs list;
         list.push_back(std::move(scans[offset]));
         list.push_back(std::move(scans[offset + 1]));
         // Both returns spell out the base pointer type, because the return type of the lambda is
         // deduced and has to be the same in each.
         if (kind == OperatorKind::Union) return std::unique_ptr<SetOperation>(new SetOperation::Union(std::move(list), columns, std::move(collates)));
         return std::unique_ptr<SetOperation>(new SetOperation::UnionAll(std::move(list), columns, std::move(collates)));
      };
      first = create(firstKind, 0, false, nullptr, duplicateFirst);
      // The collation goes to second alone, so a non-null one makes the two operations differ.
      // duplicateFirst is passed in both calls, so then both operations read x twice.
      second = create(secondKind, 2, swapSecond, collation, duplicateFirst);
   }
};

TEST(SetOperationTest, EquivalenceMapsColumnsInAnyOrder) {
   // These tests have no fixture, so the stack base that expression comparison needs is marked
   // here.
   Thread::markStackBase();
   EquivalenceFixture permuted(OperatorKind::Union, OperatorKind::Union, true);
   auto mapping = permuted.first->establishEquivalenceMapping(*permuted.second, permuted.info);
   ASSERT_TRUE(mapping.has_value());
   // Output 0 of the first reads x, which the second returns as output 1, so the mapping crosses
   // over.
   EXPECT_EQ(mapping->find(permuted.first->getIUs()[0].get()), permuted.second->getIUs()[1].get());
   EXPECT_EQ(mapping->find(permuted.first->getIUs()[1].get()), permuted.second->getIUs()[0].get());
   // The signature ignores the value lists.
   std::unordered_map<Operator*, uint64_t> signatures;
   for (auto* set : {permuted.first.get(), permuted.second.get()})
      for (auto& in : set->getInputs()) signatures[in.get()] = 11;
   // All four inputs have the signature 11, so a difference could come only from the set
   // operations themselves.
   EXPECT_EQ(permuted.first->getSignature(signatures), permuted.second->getSignature(signatures));

   const Collator* root = findCollator("root");
   ASSERT_NE(root, nullptr);
   // The columns are in the same order on both sides, so only the collation on y of the second can
   // prevent the match.
   EquivalenceFixture collated(OperatorKind::Union, OperatorKind::Union, false, root);
   EXPECT_FALSE(collated.first->establishEquivalenceMapping(*collated.second, collated.info).has_value());
   EquivalenceFixture kinds(OperatorKind::Union, OperatorKind::UnionAll, false);
   EXPECT_FALSE(kinds.first->establishEquivalenceMapping(*kinds.second, kinds.info).has_value());
   EXPECT_NE(kinds.first->getSignature(signatures), kinds.second->getSignature(signatures));
   // Both columns of the first take the first matching column of the copy.
   EquivalenceFixture duplicated(OperatorKind::Union, OperatorKind::Union, false, nullptr, true);
   // Both outputs of the first would map to one output of the second and leave its other output
   // without a partner, so no mapping is given.
   EXPECT_FALSE(duplicated.first->establishEquivalenceMapping(*duplicated.second, duplicated.info).has_value());
}

// The child decides under the root collation which rows are duplicates, the parent without one. A
// merged operation has one collation per column and could not keep both rules, so the call returns
// false and changes nothing.
TEST(SetOperationTest, FlattenRefusesDifferentCollations) {
   const Collator* root = findCollator("root");
   auto child = make(OperatorKind::Union, inputs(scan(1), scan(2)), {root});
   auto plan = make(OperatorKind::Union, inputs(std::move(child), scan(3)));
   EXPECT_FALSE(plan->flattenInput(0));
   EXPECT_EQ(plan->getInputs().size(), 2u);
   EXPECT_EQ(plan->getInputs()[0]->getKind(), OperatorKind::Union);
}

// Flattening input 1 puts 10, 11 and 12 where the child was and moves the scan 4 from position 2
// to position 4.
TEST(SetOperationTest, FlattenInsertsTheChildsInputsInPlace) {
   auto child = make(OperatorKind::Union, inputs(scan(10), scan(11), scan(12)));
   auto plan = make(OperatorKind::Union, inputs(scan(1), std::move(child), scan(4)));
   ASSERT_TRUE(plan->flattenInput(1));
   EXPECT_EQ(inputRows(*plan), (std::vector<double>{1, 10, 11, 12, 4}));
   for (size_t k = 0; k < plan->getInputs().size(); ++k) {
      std::vector<std::unique_ptr<IU>*> produced;
      plan->getInputs()[k]->getProducedIUs(produced);
      // The value lists have to be inserted and shifted like the inputs. A list left at its old
      // index would read a column of a different input.
      EXPECT_EQ(static_cast<const IURef&>(*plan->getValues()[k][0]).getIU(), produced[0]->get());
   }
}

TEST(SetOperationTest, UnnestingAddsTheOuterValuesAsColumns) {
   // The two types differ so that the type check at the end notices if the new columns are mixed
   // up.
   IU o1(Type(TypeTag::Integer, false)), o2(Type(TypeTag::BigInt, false));
   UnnestingInfo root(nullptr);
   root.outer.insert(&o1);
   root.outer.insert(&o2);
   UnnestingInfo info(root);
   // Each call builds an independent input that reads both outer values, so every branch of the
   // union depends on them.
   auto correlated = [&] {
      auto map = std::make_unique<TestMap>(std::make_unique<FixedEstimateScan>(3));
      map->add(std::make_unique<IURef>(&o1));
      map->add(std::make_unique<IURef>(&o2));
      return map;
   };
   std::unique_ptr<Operator> plan = make(OperatorKind::Union, inputs(correlated(), correlated()));
   auto& set = static_cast<SetOperation&>(*plan);
   plan->unnest(info, plan);
   // Each map defines two columns of its own, and these are what make() connects to the union. One
   // more per outer value gives 2 + 2 = 4.
   ASSERT_EQ(set.getIUs().size(), 4u);
   EXPECT_EQ(set.getValues()[0].size(), 4u);
   EXPECT_EQ(set.getValues()[1].size(), 4u);
   EXPECT_EQ(set.getCollates(), (std::vector<const Collator*>{nullptr, nullptr, nullptr, nullptr}));
   // The new columns follow the iteration order of the set of outer values, which need not be o1
   // before o2.
   std::vector<const IU*> order(info.outer.begin(), info.outer.end());
   for (size_t i = 0; i < 2; ++i) {
      // Below the operation the outer value is read directly from the input. Above it the new
      // output column stands in for it, which is what getReplacement must return.
      EXPECT_EQ(static_cast<const IURef&>(*set.getValues()[0][2 + i]).getIU(), order[i]);
      EXPECT_EQ(set.getIUs()[2 + i]->getType(), order[i]->getType());
      EXPECT_EQ(info.getReplacement(order[i]), set.getIUs()[2 + i].get());
   }
}

TEST(SetOperationTest, JsonRoundTripKeepsCollations) {
   registerTestOperators();
   const Collator* root = findCollator("root");
   auto plan = make(OperatorKind::ExceptAll, inputs(std::make_unique<TestScan>(std::vector<Type>{Type(TypeTag::Integer, false), Type(TypeTag::Varchar, false)}),
                                                    std::make_unique<TestScan>(std::vector<Type>{Type(TypeTag::Integer, false), Type(TypeTag::Varchar, false)})),
                    {nullptr, root});
   std::string text = planText(*plan);
   PlanReader reader(nullptr);
   auto read = reader.readPlan(text);
   ASSERT_EQ(read->getKind(), OperatorKind::ExceptAll);
   auto& set = static_cast<SetOperation&>(*read);
   // Compares pointers, so the reader has to find the same collator object by its name that
   // findCollator returned.
   EXPECT_EQ(set.getCollates(), (std::vector<const Collator*>{nullptr, root}));
   EXPECT_EQ(planText(*read), text);

   PlanReader unknown(nullptr);
   std::string bad = text;
   // The 6 is the length of the name with its two quotes, so the text stays well-formed JSON and
   // differs only in the collation name.
   bad.replace(bad.find("\"root\""), 6, "\"nope\"");
   EXPECT_THROW(unknown.readPlan(bad), JSONException);
   // Without "collates" every column compares without collation.
   PlanReader plain(nullptr);
   auto noCollates = plain.readPlan(R"({"operator": "union", "input": [{"operator": "tablescan", "values": [["a", ["Integer"]]]}, {"operator": "tablescan", "values": [["b", ["Integer"]]]}], "ius": [["u", ["Integer"]]], "values": [[{"expression": "iuref", "iu": "a"}], [{"expression": "iuref", "iu": "b"}]]})");
   EXPECT_EQ(static_cast<SetOperation&>(*noCollates).getCollates(), (std::vector<const Collator*>{nullptr}));
   PlanReader mismatched(nullptr);
   // One output column is declared but the input's value list is empty. Each list needs one value
   // per output column, so the plan is rejected.
   EXPECT_THROW(mismatched.readPlan(R"({"operator": "union", "input": [{"operator": "tablescan", "values": [["a", ["Integer"]]]}], "ius": [["u", ["Integer"]]], "values": [[]]})"), JSONException);
}

}
}
