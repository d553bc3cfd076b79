// Tests of the selectivity of join conditions of several conjuncts: only the predicate groups that connect the left
// relations with the right ones count, most selective first, connections within an input are divided out, and
// equalities on every column of a key select one of its rows.
#include "JoinFixtures.hpp"
#include "TestOperators.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "cts/algebra/PredicateSelectivity.hpp"
#include "cts/algebra/operator/Select.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "infra/osdep/Thread.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

using Mode = Comparison::Mode;

template <class... Parts>
std::unique_ptr<Expression> all(Parts&&... parts) {
   PredicateList list;
   (list.push_back(std::forward<Parts>(parts)), ...);
   return makeConjunction(list);
}

// A relation of the given rows whose columns have the given distinct counts.
std::unique_ptr<FixedEstimateScan> relation(double rows, std::vector<double> distinct) {
   auto scan = std::make_unique<FixedEstimateScan>(rows, distinct.size());
   for (size_t i = 0; i < distinct.size(); ++i)
      const_cast<IU*>(scan->column(i))->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(distinct[i]));
   return scan;
}

// A relation whose columns together are its key, each column a fragment of it with the given distinct count.
std::unique_ptr<FixedEstimateScan> keyed(double rows, std::vector<double> distinct) {
   auto scan = std::make_unique<FixedEstimateScan>(rows, distinct.size());
   for (size_t i = 0; i < distinct.size(); ++i)
      const_cast<IU*>(scan->column(i))
         ->setDistribution(std::make_shared<ValueDistribution::KeyFragment>(distinct[i], rows, scan.get(), static_cast<uint32_t>(i), static_cast<uint32_t>(distinct.size())));
   return scan;
}

double selectivityOf(const Expression& predicate) { return getSelectivity(*predicate.getValueDistribution()); }

class JoinSelectivityTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
   }
};

TEST_F(JoinSelectivityTest, AFilterOfOneSideSelectsNoPairs) {
   auto a = relation(1000, {100, 10}), b = relation(1000, {50});
   const IU *ax = a->column(0), *ay = a->column(1), *bx = b->column(0);
   auto key = equal(ax, bx);
   double keySelectivity = selectivityOf(*key);
   Join::Inner join(std::move(a), std::move(b), all(std::move(key), std::make_unique<Comparison>(std::make_unique<IURef>(ay), Const::create(SqlValue::fromInteger(5, Type(TypeTag::Integer, false))), Mode::Greater, nullptr)));
   EXPECT_DOUBLE_EQ(join.estimateSelectivity(), keySelectivity);
   EXPECT_DOUBLE_EQ(keySelectivity, 0.01);
}

TEST_F(JoinSelectivityTest, AConnectionTheLeftInputAlreadyMadeCountsOnce) {
   // Inner(Inner(A, B), C): a.k = b.k (0.01) within the left input, b.z = c.z (0.1) and a.w = c.w (0.5) to C.
   auto a = relation(100, {100, 2}), b = relation(100, {100, 10}), c = relation(100, {10, 2});
   const IU *ak = a->column(0), *aw = a->column(1), *bk = b->column(0), *bz = b->column(1), *cz = c->column(0), *cw = c->column(1);
   auto inner = std::make_unique<Join::Inner>(std::move(a), std::move(b), equal(ak, bk));
   Join::Inner outer(std::move(inner), std::move(c), all(equal(bz, cz), equal(aw, cw)));
   EXPECT_DOUBLE_EQ(outer.estimateSelectivity(), 0.1);
}

TEST_F(JoinSelectivityTest, TransitiveEqualitiesSelectAsOneKey) {
   // Supplier and part-supplier joined on the supplier key, then the line items on it twice (one repeated by the
   // transitive closure) and on the part key once: the repeated equality selects nothing more.
   auto s = relation(10000, {10000}), ps = relation(800000, {10000, 200000}), l = relation(6000000, {10000, 200000});
   const IU *sk = s->column(0), *psSk = ps->column(0), *psPk = ps->column(1), *lSk = l->column(0), *lPk = l->column(1);
   auto inner = std::make_unique<Join::Inner>(std::move(s), std::move(ps), equal(sk, psSk));
   Join::Inner outer(std::move(inner), std::move(l), all(equal(sk, lSk), equal(psSk, lSk), equal(psPk, lPk)));
   // The part-supplier key against the line items: both equalities, kept at one line item per pair at least.
   EXPECT_DOUBLE_EQ(outer.estimateSelectivity(), 1.0 / 6000000);
   EXPECT_NEAR(outer.estimateOutputCardinality(), 800000, 1);
}

TEST_F(JoinSelectivityTest, EqualitiesOnAWholeKeySelectOneOfItsRows) {
   // Part-suppliers keyed by (supplier, part), whose sampled distinct counts exceed the true ones, against line items.
   struct Case {
      const char* name;
      bool bySupplier, byPart;
      double selectivity;
   };
   const Case cases[] = {
      {"the whole key", true, true, 1.0 / 800000},
      {"the part alone", false, true, 1.0 / 995347},
      {"the supplier alone", true, false, 1.0 / 61035},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      auto ps = keyed(800000, {61035, 433423});
      auto l = relation(6000000, {27973, 995347});
      const IU *psSk = ps->column(0), *psPk = ps->column(1), *lSk = l->column(0), *lPk = l->column(1);
      PredicateList conjuncts;
      if (c.bySupplier) conjuncts.push_back(equal(psSk, lSk));
      if (c.byPart) conjuncts.push_back(equal(lPk, psPk));
      Join::Inner join(std::move(ps), std::move(l), makeConjunction(conjuncts));
      EXPECT_DOUBLE_EQ(join.estimateSelectivity(), c.selectivity);
   }
   // Each line item meets the one part-supplier of its pair.
   auto ps = keyed(800000, {61035, 433423});
   auto l = relation(6000000, {27973, 995347});
   const IU *psSk = ps->column(0), *psPk = ps->column(1), *lSk = l->column(0), *lPk = l->column(1);
   Join::Inner join(std::move(l), std::move(ps), all(equal(lSk, psSk), equal(psPk, lPk)));
   EXPECT_NEAR(join.estimateOutputCardinality(), 6000000, 1);
}

TEST_F(JoinSelectivityTest, FiltersBelowTheJoinAndOuterConjunctsCount) {
   // A Select in the right input adds its connecting predicate to the groups; a conjunct over no relation of the
   // tree (here a column no input produces) still filters.
   auto a = relation(100, {100}), b = relation(100, {10}), c = relation(100, {20});
   const IU *ak = a->column(0), *bk = b->column(0), *ck = c->column(0);
   auto right = std::make_unique<Select>(std::make_unique<Join::Inner>(std::move(b), std::move(c), Const::createBool(true)), equal(bk, ck));
   SelectivityColumn outerFilter(0.5);
   Join::Inner join(std::move(a), std::move(right), all(equal(ak, bk), equal(ak, ck), outerFilter.read()));
   // a.k = b.k (0.01) and a.k = c.k (0.01) against b.k = c.k (0.05) within the right input: one of them counts.
   EXPECT_DOUBLE_EQ(join.estimateSelectivity(), 0.01 * 0.01 / 0.05 * 0.5);
}

}
}
