// Tests of the predicate pushdown of Selects and joins as plan shapes in JSON: conjuncts over one relation filter it,
// the others join, trees of inner joins are rebuilt with transitive equalities added (and ordered by the reordering
// pass), outer joins become inner only under conjuncts that reject their padded NULLs, a mark join under a test of its
// marker becomes a semi or anti join, conjuncts over grouping keys move below the grouping (one over no column not
// below a static grouping), and the physical pass chooses the join methods.
#include "ExpressionFixtures.hpp"
#include "JoinFixtures.hpp"
#include "TestOperators.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/Parameter.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "cts/algebra/operator/Select.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/Setting.hpp"
#include "test/ir/IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace norda::algebra::test {
namespace {

// Nullable, so a comparison over these columns can be NULL; the outer join and marker tests depend
// on that. The constants made by integer() are not nullable.
const Type integerType(TypeTag::Integer, true);

std::unique_ptr<Expression> ref(const IU* iu) { return std::make_unique<IURef>(iu); }
std::unique_ptr<Expression> integer(int64_t value) { return Const::create(SqlValue::fromInteger(value, Type(TypeTag::Integer, false))); }
std::unique_ptr<Expression> compare(std::unique_ptr<Expression> a, std::unique_ptr<Expression> b, Comparison::Mode mode) {
   return std::make_unique<Comparison>(std::move(a), std::move(b), mode, nullptr);
}
std::unique_ptr<Expression> conjunction(std::vector<std::unique_ptr<Expression>> parts) {
   PredicateList list;
   for (auto& part : parts) list.push_back(std::move(part));
   return makeConjunction(list);
}
template <class... Parts>
std::unique_ptr<Expression> all(Parts&&... parts) {
   // The parts are pushed one by one because unique_ptr cannot be copied out of an initializer
   // list. The comma fold runs from left to right, so the conjuncts keep the order in which the
   // test names them.
   std::vector<std::unique_ptr<Expression>> list;
   (list.push_back(std::forward<Parts>(parts)), ...);
   return conjunction(std::move(list));
}

using Mode = Comparison::Mode;

// The terse JSON of plan parts, numbered as the writer numbers operators: in the order it meets them.
class Shape {
   public:
   // A cardinality of -1 is not written: the scan has no estimate.
   std::string scan(const char* first, const char* second, int cardinality = -1) {
      // The estimate is placed before the values because the result is compared as text, where the
      // order of the members counts.
      std::string estimate = cardinality < 0 ? std::string() : R"("cardinality":)" + std::to_string(cardinality) + ",";
      return object("tablescan", estimate + std::string(R"("values":[[")") + first + R"(",["Integer","nullable"]],[")" + second + R"(",["Integer","nullable"]]])");
   }
   // An estimate below 0 is not written.
   std::string select(const std::function<std::string()>& input, const std::string& condition, int cardinality = -1) {
      // The head is made before input() runs, so this operator takes its number ahead of those
      // below it. That is why inputs are passed as callbacks: a finished string would have been
      // numbered before its parent.
      std::string head = open("select", cardinality);
      return head + R"(,"input":)" + input() + R"(,"condition":)" + condition + "}";
   }
   std::string join(const char* kind, const std::function<std::string()>& left, const std::function<std::string()>& right, const std::string& condition,
                    const char* method = nullptr, int cardinality = -1) {
      std::string head = open(kind, cardinality);
      if (method) head += std::string(R"(,"method":")") + method + R"(")";
      // The two inputs are called in separate statements because the operands of + may be
      // evaluated in any order. Inside one expression the right input could take its numbers
      // before the left one.
      std::string l = left();
      std::string r = right();
      return head + R"(,"left":)" + l + R"(,"right":)" + r + R"(,"condition":)" + condition + "}";
   }
   static std::string compare(const char* mode, const std::string& a, const std::string& b) {
      return std::string(R"({"expression":"comparison","mode":")") + mode + R"(","left":)" + a + R"(,"right":)" + b + "}";
   }
   static std::string iu(const char* name) { return std::string(R"({"expression":"iuref","iu":")") + name + R"("})"; }
   static std::string integer(int value) { return R"({"expression":"const","value":{"type":["Integer"],"value":)" + std::to_string(value) + "}}"; }
   static std::string truth() { return R"({"expression":"const","value":{"type":["Bool"],"value":true}})"; }
   static std::string conjunction(const std::vector<std::string>& parts) {
      std::string text = R"({"expression":"and","arguments":[)";
      for (size_t i = 0; i < parts.size(); ++i) text += (i ? "," : "") + parts[i];
      return text + "]}";
   }

   private:
   // The first operator gets number 1, and the counter is never reset. Each expected plan
   // therefore needs a Shape of its own, with its parts built in the order in which the writer
   // visits them.
   std::string open(const char* kind, int cardinality = -1) {
      std::string head = std::string(R"({"operator":")") + kind + R"(","operatorId":)" + std::to_string(++id);
      return cardinality < 0 ? head : head + R"(,"cardinality":)" + std::to_string(cardinality);
   }
   std::string object(const char* kind, const std::string& members) { return open(kind) + "," + members + "}"; }
   int id = 0;
};

class JoinPushdownTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
   }
   // A relation of two integer columns, named in the plan by the order the writer meets them.
   std::unique_ptr<TestScan> relation() { return std::make_unique<TestScan>(std::vector<Type>{integerType, integerType}); }
   // The first passes of the optimizer up to the pushdown; the plan in its terse form afterwards.
   static std::string pushedDown(std::unique_ptr<Operator> plan) {
      // The owning pointer is passed along with the operator because a pass may put another
      // operator in its place: a Select at the root can end as a join. Each call thus starts from
      // whatever plan holds by then. The empty IUSet says that no column is required above the
      // root.
      plan->optimize(OptimizerPass::Unnesting, plan, OptimizerContext(IUSet()));
      plan->optimize(OptimizerPass::PredicatePushdown, plan, OptimizerContext(IUSet()));
      return planText(*plan, PlanWriter::Verbosity::Terse);
   }
   // Up to the reordering pass, which orders the joins.
   static std::string reordered(std::unique_ptr<Operator> plan) {
      // Reordering comes last because it works on the joins that the pushdown has formed. In the
      // expected texts of these plans the joins and selects carry a cardinality, while a scan
      // shows one only if the test stored it.
      for (OptimizerPass pass : {OptimizerPass::Unnesting, OptimizerPass::PredicatePushdown, OptimizerPass::Reordering})
         plan->optimize(pass, plan, OptimizerContext(IUSet()));
      return planText(*plan, PlanWriter::Verbosity::Terse);
   }
};

TEST_F(JoinPushdownTest, ACommaJoinWithAnEqualityBecomesAnInnerJoinWithTheFilterBelowIt) {
   // FROM a, b WHERE a.x = b.y AND a.z > 5
   auto a = relation(), b = relation();
   // The columns are fetched before the scans are moved into the join. Moving a unique_ptr leaves
   // the operator where it is, so these pointers stay valid in the finished plan.
   const IU *ax = a->column(0), *az = a->column(1), *by = b->column(1);
   auto cross = std::make_unique<Join::Inner>(std::move(a), std::move(b), Const::createBool(true));
   auto plan = std::make_unique<Select>(std::move(cross), all(compare(ref(ax), ref(by), Mode::Equal), compare(ref(az), integer(5), Mode::Greater)));
   Shape shape;
   // The writer names columns as it meets them, and b is now the left input: v2 is b.y, v3 is a.x
   // and v4 is a.z. The comparison still has a.x first, so swapping the inputs does not turn its
   // operands around.
   std::string expected = shape.join(
      "join", [&] { return shape.scan("v", "v2"); },
      [&] { return shape.select([&] { return shape.scan("v3", "v4"); }, Shape::compare(">", Shape::iu("v4"), Shape::integer(5)), 1); },
      Shape::compare("=", Shape::iu("v3"), Shape::iu("v2")), nullptr, 1);
   EXPECT_EQ(reordered(std::move(plan)), expected + "\n");
}

TEST_F(JoinPushdownTest, ThreeRelationsAreJoinedInTheCheapestOrderEachPredicateAtTheLowestJoinThatSeesItsColumns) {
   // FROM a, b, c WHERE a.x = b.x AND b.y = c.y AND c.x > 1, with a small, b large and c between: a joins b first,
   // and the filtered c, now the smaller input, is built on the left.
   auto a = relation(), b = relation(), c = relation();
   // With an equality keeping a hundredth of the pairs, a and b give 10 * 100000 / 100 = 10000
   // rows. Joining b with the filtered c first would give 100000 * 495 / 100 = 495000, so a and b
   // go first.
   a->setStoredCardinality(10);
   b->setStoredCardinality(100000);
   c->setStoredCardinality(1000);
   const IU *ax = a->column(0), *bx = b->column(0), *by = b->column(1), *cx = c->column(0), *cy = c->column(1);
   auto ab = std::make_unique<Join::Inner>(std::move(a), std::move(b), Const::createBool(true));
   auto abc = std::make_unique<Join::Inner>(std::move(ab), std::move(c), Const::createBool(true));
   auto plan = std::make_unique<Select>(std::move(abc), all(compare(ref(ax), ref(bx), Mode::Equal), compare(ref(by), ref(cy), Mode::Equal),
                                                            compare(ref(cx), integer(1), Mode::Greater)));
   Shape shape;
   // The filter leaves 495 of the 1000 rows of c, fewer than the 10000 of the inner join, so c
   // becomes the left input and takes the names v and v2. The last join is estimated at 495 *
   // 10000 / 100 = 49500 rows. Its condition is b.y = c.y, that is v6 = v2.
   std::string expected = shape.join(
      "join",
      [&] { return shape.select([&] { return shape.scan("v", "v2", 1000); }, Shape::compare(">", Shape::iu("v"), Shape::integer(1)), 495); },
      [&] {
         return shape.join("join", [&] { return shape.scan("v3", "v4", 10); }, [&] { return shape.scan("v5", "v6", 100000); },
                           Shape::compare("=", Shape::iu("v3"), Shape::iu("v5")), nullptr, 10000);
      },
      Shape::compare("=", Shape::iu("v6"), Shape::iu("v2")), nullptr, 49500);
   EXPECT_EQ(reordered(std::move(plan)), expected + "\n");
}

TEST_F(JoinPushdownTest, ColumnsEqualThroughAChainAreJoinedDirectlyToo) {
   // FROM a, b, c WHERE a.x = b.x AND b.x = c.x, c the largest: the last join gets c.x = a.x besides b.x = c.x.
   auto a = relation(), b = relation(), c = relation();
   a->setStoredCardinality(10);
   b->setStoredCardinality(100);
   c->setStoredCardinality(1000);
   const IU *ax = a->column(0), *bx = b->column(0), *cx = c->column(0);
   auto ab = std::make_unique<Join::Inner>(std::move(a), std::move(b), Const::createBool(true));
   auto abc = std::make_unique<Join::Inner>(std::move(ab), std::move(c), Const::createBool(true));
   auto plan = std::make_unique<Select>(std::move(abc), all(compare(ref(ax), ref(bx), Mode::Equal), compare(ref(bx), ref(cx), Mode::Equal)));
   Shape shape;
   // The names are v for a.x, v3 for b.x and v5 for c.x. The equality v5 = v is in no predicate of
   // the query; it follows from the other two and is added after the one given. The joins have no
   // cardinality here because pushedDown() stops before the reordering pass.
   std::string expected = shape.join(
      "join",
      [&] {
         return shape.join("join", [&] { return shape.scan("v", "v2", 10); }, [&] { return shape.scan("v3", "v4", 100); },
                           Shape::compare("=", Shape::iu("v"), Shape::iu("v3")));
      },
      [&] { return shape.scan("v5", "v6", 1000); },
      Shape::conjunction({Shape::compare("=", Shape::iu("v3"), Shape::iu("v5")), Shape::compare("=", Shape::iu("v5"), Shape::iu("v"))}));
   EXPECT_EQ(pushedDown(std::move(plan)), expected + "\n");
}

TEST_F(JoinPushdownTest, AnOuterJoinBecomesInnerOnlyUnderAConjunctThatRejectsItsPaddedNulls) {
   struct Case {
      const char* name;
      // Over the left join of a and b on a.x = b.x: a's columns, then b's.
      std::function<std::unique_ptr<Expression>(const IU* ax, const IU* ay, const IU* bx, const IU* by)> where;
      // Takes the Shape instead of returning a fixed text, so that each case numbers its operators
      // from 1.
      std::function<std::string(Shape&)> expected;
   };
   // The cases differ in what the conjunct does to a row of a without a partner, whose b columns
   // are NULL. If it surely drops such a row, the padding is pointless and the join can be inner.
   // If it reads only a, it gives the same answer with or without a partner. Otherwise the join
   // has to stay outer.
   const Case cases[] = {
      {"a null-rejecting conjunct on the padded side", [](auto, auto, auto, auto by) { return compare(ref(by), integer(1), Mode::Equal); },
       [](Shape& shape) {
          // Without estimates the inputs keep the query's order.
          return shape.join(
             "join", [&] { return shape.scan("v", "v2"); },
             [&] { return shape.select([&] { return shape.scan("v3", "v4"); }, Shape::compare("=", Shape::iu("v4"), Shape::integer(1))); },
             Shape::compare("=", Shape::iu("v"), Shape::iu("v3")));
       }},
      {"a conjunct on the preserved side moves below the join",
       [](auto, auto ay, auto, auto) { return compare(ref(ay), integer(1), Mode::Equal); },
       [](Shape& shape) {
          // A row of a that fails the test is dropped whether or not it has a partner, so
          // filtering before the join gives the same rows. The join stays outer, since the rows of
          // a that pass may still lack a partner.
          return shape.join(
             "leftouterjoin",
             [&] { return shape.select([&] { return shape.scan("v", "v2"); }, Shape::compare("=", Shape::iu("v2"), Shape::integer(1))); },
             [&] { return shape.scan("v3", "v4"); }, Shape::compare("=", Shape::iu("v"), Shape::iu("v3")));
       }},
      {"a null-safe conjunct keeps the outer join and stays above it",
       [](auto, auto, auto, auto by) { return compare(ref(by), integer(1), Mode::Is); },
       [](Shape& shape) {
          // The select must not move into b while the join is outer. A row of a whose partners
          // were all filtered away there would come back padded with NULLs instead of being judged
          // by the conjunct.
          return shape.select(
             [&] {
                return shape.join("leftouterjoin", [&] { return shape.scan("v", "v2"); }, [&] { return shape.scan("v3", "v4"); },
                                  Shape::compare("=", Shape::iu("v"), Shape::iu("v3")));
             },
             Shape::compare("is", Shape::iu("v4"), Shape::integer(1)));
       }},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      auto a = relation(), b = relation();
      const IU *ax = a->column(0), *ay = a->column(1), *bx = b->column(0), *by = b->column(1);
      auto outer = std::make_unique<Join::LeftOuter>(std::move(a), std::move(b), compare(ref(ax), ref(bx), Mode::Equal));
      auto plan = std::make_unique<Select>(std::move(outer), c.where(ax, ay, bx, by));
      Shape shape;
      EXPECT_EQ(pushedDown(std::move(plan)), c.expected(shape) + "\n");
   }
}

TEST_F(JoinPushdownTest, AnOuterJoinOverAnInnerJoinWithoutAConditionBetweenItsSidesKeepsItsUnmatchedRows) {
   // c LEFT JOIN (a JOIN b ON a.x = 1) ON c.x = b.y
   auto a = relation(), b = relation(), c = relation();
   const IU *ax = a->column(0), *by = b->column(1), *cx = c->column(0);
   // The condition reads only a, so nothing links a and b. The pushdown can take it off this join
   // and put it on a as a filter, which leaves a join on constant true.
   auto inner = std::make_unique<Join::Inner>(std::move(a), std::move(b), compare(ref(ax), integer(1), Mode::Equal));
   auto plan = std::make_unique<Join::LeftOuter>(std::move(c), std::move(inner), compare(ref(cx), ref(by), Mode::Equal));
   Shape shape;
   // The inner join must stay below the outer join as a unit. Were its relations pulled up into
   // one tree with c, the rows of c without a match would be lost. Here v is c.x, v4 is b.y and v5
   // is a.x, as b has become the left input of the inner join.
   std::string expected = shape.join(
      "leftouterjoin", [&] { return shape.scan("v", "v2"); },
      [&] {
         return shape.join("join", [&] { return shape.scan("v3", "v4"); },
                           [&] { return shape.select([&] { return shape.scan("v5", "v6"); }, Shape::compare("=", Shape::iu("v5"), Shape::integer(1)), 1); },
                           Shape::truth(), nullptr, 1);
      },
      Shape::compare("=", Shape::iu("v"), Shape::iu("v4")), nullptr, 1);
   EXPECT_EQ(reordered(std::move(plan)), expected + "\n");
}

// The first operator of the kind, searched from the root, depth first.
const Operator* findOperator(const Operator& root, OperatorKind kind) {
   if (root.getKind() == kind) return &root;
   const Operator* found = nullptr;
   root.enumerateInputs([&](const Operator& input) {
      // The enumeration goes on after a hit, so the guard is what keeps the first match. Without
      // it a later input would overwrite the result, possibly with null.
      if (!found) found = findOperator(input, kind);
   });
   return found;
}

TEST_F(JoinPushdownTest, ASemiOrAntiJoinTestingOneRelationOfAnInnerTreeFiltersThatRelationBelowTheJoins) {
   struct Case {
      const char* name;
      OperatorKind kind;
      // Tests b.y against c.y, or also a.y: then it needs the joined rows and stays above the tree.
      bool readsBothRelations;
      // Rows of a and b; the join keeps a hundredth of their pairs: a b with more rows than the join stays joined first,
      // as the test keeps more than half of the rows.
      double aRows, bRows;
   };
   // The join of a and b has 1000 * 10 / 100 = 100 rows in the first two cases, more than the 10
   // rows of b, so testing b first is cheaper. In the last case it has 10 * 1000000 / 100 = 100000
   // rows, fewer than b has, so the test is better left above the join.
   for (const Case& c : {Case{"semi", OperatorKind::LeftSemiJoin, false, 1000, 10}, Case{"anti", OperatorKind::LeftAntiJoin, false, 1000, 10},
                         Case{"semi over two relations", OperatorKind::LeftSemiJoin, true, 1000, 10},
                         Case{"semi over a relation larger than the joined rows", OperatorKind::LeftSemiJoin, false, 10, 1e6}}) {
      SCOPED_TRACE(c.name);
      // FROM a, b WHERE a.x = b.x AND [NOT] EXISTS (c WHERE c.y = b.y [AND c.x = a.y])
      auto a = relation(), b = relation(), sub = relation();
      a->setStoredCardinality(c.aRows);
      b->setStoredCardinality(c.bRows);
      sub->setStoredCardinality(100);
      const IU *ax = a->column(0), *ay = a->column(1), *bx = b->column(0), *by = b->column(1), *cx = sub->column(0), *cy = sub->column(1);
      auto cross = std::make_unique<Join::Inner>(std::move(a), std::move(b), Const::createBool(true));
      auto where = std::make_unique<Select>(std::move(cross), compare(ref(ax), ref(bx), Mode::Equal));
      std::unique_ptr<Expression> test = compare(ref(cy), ref(by), Mode::Equal);
      // The added conjunct needs a.y and b.y together, and only the joined rows have both. No
      // single relation can then be filtered, whatever the sizes are.
      if (c.readsBothRelations) test = all(std::move(test), compare(ref(cx), ref(ay), Mode::Equal));
      std::unique_ptr<Operator> plan;
      if (c.kind == OperatorKind::LeftSemiJoin)
         plan = std::make_unique<Join::LeftSemi>(std::move(where), std::move(sub), std::move(test));
      else
         plan = std::make_unique<Join::LeftAnti>(std::move(where), std::move(sub), std::move(test));
      plan->optimize(OptimizerPass::Unnesting, plan, OptimizerContext(IUSet()));
      plan->optimize(OptimizerPass::PredicatePushdown, plan, OptimizerContext(IUSet()));
      const Operator* filter = findOperator(*plan, c.kind);
      ASSERT_NE(filter, nullptr) << planText(*plan, PlanWriter::Verbosity::Terse);
      // Comparing the rows of b with those of a is enough for these cases: only the last one has
      // the larger b, and there b also exceeds the joined rows. It is not the general condition,
      // which depends on the estimate of the join.
      if (c.readsBothRelations || c.bRows > c.aRows) {
         // The semi or anti join must still be the root itself; finding one somewhere in the plan
         // would not show that it stayed above the tree.
         EXPECT_EQ(plan.get(), filter) << planText(*plan, PlanWriter::Verbosity::Terse);
         continue;
      }
      // The root was a semi or anti join before the passes. An inner join in its place shows that
      // the test has moved into the tree.
      EXPECT_EQ(plan->getKind(), OperatorKind::Join) << planText(*plan, PlanWriter::Verbosity::Terse);
      // The left input comes first.
      const Operator* filteredInput = nullptr;
      filter->enumerateInputs([&](const Operator& input) {
         if (!filteredInput) filteredInput = &input;
      });
      // The columns of the left input tell what is being filtered. Having b.y but not a.x means
      // that it is b alone, and not the join of a and b.
      IUSet filtered = filteredInput->getProducedIUSet();
      EXPECT_TRUE(filtered.contains(by));
      EXPECT_FALSE(filtered.contains(ax)) << planText(*plan, PlanWriter::Verbosity::Terse);
   }
   {
      SCOPED_TRACE("an anti join over a semi join over the tree");
      // Both tests read only b.y, and the join has 100 rows against the 10 of b, so both should
      // sink. The anti join does not sit directly on the tree but on the semi join, so it can get
      // down only if the pass looks through that one as well.
      auto a = relation(), b = relation(), c = relation(), d = relation();
      a->setStoredCardinality(1000);
      b->setStoredCardinality(10);
      c->setStoredCardinality(100);
      d->setStoredCardinality(100);
      const IU *ax = a->column(0), *bx = b->column(0), *by = b->column(1), *cy = c->column(1), *dy = d->column(1);
      auto cross = std::make_unique<Join::Inner>(std::move(a), std::move(b), Const::createBool(true));
      auto where = std::make_unique<Select>(std::move(cross), compare(ref(ax), ref(bx), Mode::Equal));
      auto semi = std::make_unique<Join::LeftSemi>(std::move(where), std::move(c), compare(ref(cy), ref(by), Mode::Equal));
      std::unique_ptr<Operator> plan = std::make_unique<Join::LeftAnti>(std::move(semi), std::move(d), compare(ref(dy), ref(by), Mode::Equal));
      plan->optimize(OptimizerPass::Unnesting, plan, OptimizerContext(IUSet()));
      plan->optimize(OptimizerPass::PredicatePushdown, plan, OptimizerContext(IUSet()));
      std::string text = planText(*plan, PlanWriter::Verbosity::Terse);
      // With an inner join at the root, the semi and the anti join found by the next two checks
      // can only be below it. Their order among themselves is left open.
      EXPECT_EQ(plan->getKind(), OperatorKind::Join) << text;
      EXPECT_NE(findOperator(*plan, OperatorKind::LeftSemiJoin), nullptr) << text;
      EXPECT_NE(findOperator(*plan, OperatorKind::LeftAntiJoin), nullptr) << text;
   }
}

TEST_F(JoinPushdownTest, AMarkerTestTurnsTheMarkJoinIntoASemiOrAntiJoinUnlessTheMarkerCanBeNull) {
   struct Case {
      const char* name;
      Mode mode;
      bool negated;
      const char* kind;
   };
   // With = the marker is NULL when no row matches but some comparison was NULL. A plain test
   // drops both FALSE and NULL, as a semi join does. NOT over NULL is NULL and drops the row too,
   // whereas an anti join would keep it, so the mark join has to stay. A comparison by Is never
   // gives NULL, so there NOT leaves just the rows without a match.
   for (const Case& c : {Case{"the marker of =", Mode::Equal, false, "leftsemijoin"}, Case{"NOT over a NULL marker", Mode::Equal, true, "leftmarkjoin"},
                         Case{"NOT over the marker of IS", Mode::Is, true, "leftantijoin"}}) {
      SCOPED_TRACE(c.name);
      auto a = relation(), b = relation();
      const IU *ax = a->column(0), *bx = b->column(0);
      auto mark = std::make_unique<Join::LeftMark>(std::move(a), std::move(b), compare(ref(ax), ref(bx), c.mode));
      // The marker is an IU made by the join. It is fetched here because mark is moved into the
      // Select before the text is checked.
      const IU* marker = mark->getMarker();
      std::unique_ptr<Expression> test = ref(marker);
      if (c.negated) test = std::make_unique<UnaryExpression>(std::move(test), FunctionDescriptor::notFunction);
      std::string text = pushedDown(std::make_unique<Select>(std::move(mark), std::move(test)));
      // Only the kinds of the operators matter, so the text is searched instead of compared in
      // full. The quotes around the kind keep it from matching a part of a longer name.
      EXPECT_NE(text.find(std::string(R"("operator":")") + c.kind + R"(")"), std::string::npos) << text;
      // A NULL marker is still tested above the join.
      EXPECT_EQ(text.find(R"("operator":"select")") != std::string::npos, c.kind == std::string("leftmarkjoin")) << text;
   }
}

TEST_F(JoinPushdownTest, ThePhysicalPassChoosesHashForKeysAndTheNestedLoopOtherwise) {
   struct Case {
      const char* name;
      Mode mode;
      Join::Method forced;
      // No value means that the forced method cannot be used and the pass has to raise an error
      // instead of quietly taking another one.
      std::optional<Join::Method> chosen;
   };
   const Case cases[] = {
      {"an equality key", Mode::Equal, Join::Method::Auto, Join::Method::Hash},
      {"no key", Mode::Less, Join::Method::Auto, Join::Method::BlockwiseNestedLoop},
      {"forced nested loop with a key", Mode::Equal, Join::Method::BlockwiseNestedLoop, Join::Method::BlockwiseNestedLoop},
      {"forced hash without a key", Mode::Less, Join::Method::Hash, std::nullopt},
      {"forced index without a table scan to look up", Mode::Equal, Join::Method::IndexNestedLoop, std::nullopt},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Set before the physical pass, which picks the method. It is declared inside the loop, so
      // that a forced method does not reach the next case.
      ScopedSetting<Join::Method> forced(forceJoinMethod, c.forced);
      // The right input is a scan of kind Map, so an index join finds no table scan there to look
      // up. This is what makes the forced index case fail although it has an equality key.
      auto a = relation(), b = std::make_unique<TestScan>(std::vector<Type>{integerType, integerType}, OperatorKind::Map);
      const IU *ax = a->column(0), *bx = b->column(0);
      // The condition is put on the join directly, so the physical pass can run alone: there is no
      // Select above whose conjuncts would first have to be pushed into the join.
      std::unique_ptr<Operator> plan = std::make_unique<Join::Inner>(std::move(a), std::move(b), compare(ref(ax), ref(bx), c.mode));
      if (!c.chosen) {
         // 0A000 is the SQLSTATE for a feature that is not supported. Checking the code makes sure
         // that the query is refused for this reason and not by some other error.
         EXPECT_EQ(codegen::ir::test::sqlstateOf([&] { plan->optimize(OptimizerPass::ChoosePhysical, plan, OptimizerContext(IUSet())); }), "0A000");
         continue;
      }
      plan->optimize(OptimizerPass::ChoosePhysical, plan, OptimizerContext(IUSet()));
      // The cast relies on the pass keeping a join at the root. The dereference is fine because
      // the cases without a value have left the loop body above.
      EXPECT_EQ(static_cast<Join&>(*plan).getMethod(), *c.chosen);
   }
}

TEST_F(JoinPushdownTest, ConjunctsOverGroupingKeysMoveBelowTheGroupingButAConjunctOverNoColumnStaysAboveAStaticOne) {
   struct Case {
      const char* name;
      AggregationLogic::Behavior behavior;
      bool overKey;
      bool movesBelow;
   };
   // A regular grouping has no group without input rows, so a test over no column drops the same
   // rows below it as above it. A static grouping gives one row even over empty input: a failed
   // test below would still let a count of 0 through, while above it removes that row.
   for (const Case& c : {Case{"a conjunct over the key", AggregationLogic::Behavior::Regular, true, true},
                         Case{"a parameter test below a regular grouping", AggregationLogic::Behavior::Regular, false, true},
                         // SELECT count(*) FROM t HAVING $1 = 1 with $1 = 0 has no row, though the grouping has one.
                         Case{"a parameter test above a static grouping", AggregationLogic::Behavior::Static, false, false}}) {
      SCOPED_TRACE(c.name);
      auto input = relation();
      const IU* column = input->column(0);
      auto grouping = std::make_unique<GroupBy>(std::move(input), c.behavior);
      // The test reads the IU that the grouping returns for the key, not the column of the input,
      // as a HAVING condition would.
      const IU* key = grouping->getAggregation().addAggregate(ref(column), nullptr);
      grouping->getAggregation().addCountStar();
      // The parameter has no value while the plan is optimized, so this conjunct cannot be folded
      // to true or false, and its place in the plan stays visible. It reads no column at all, so
      // the columns do not limit where it may go.
      std::unique_ptr<Expression> test = c.overKey ? compare(ref(key), integer(1), Mode::Equal)
                                                   : compare(std::make_unique<Parameter::ExplicitParameter>(1, integerType), integer(1), Mode::Equal);
      std::string text = pushedDown(std::make_unique<Select>(std::move(grouping), std::move(test)));
      // The writer prints an operator's own name before its inputs, and each operator here has one
      // input. A later position in the text therefore means deeper in the plan: a select found
      // after the groupby lies below it.
      size_t select = text.find(R"("operator":"select")");
      size_t groupBy = text.find(R"("operator":"groupby")");
      // Both must be found before the positions are compared, since npos is the largest size_t and
      // a missing select would pass for one below the grouping.
      ASSERT_NE(select, std::string::npos) << text;
      ASSERT_NE(groupBy, std::string::npos) << text;
      EXPECT_EQ(select > groupBy, c.movesBelow) << text;
   }
}

}
}
