// Tests of join regions: the reordering tables of join kinds, the conflict sets they give, the extraction of outer,
// semi and mark joins with the simplification of null-rejected outer joins, the placement of predicates, the
// rebuilding of a chosen tree by join kind, and the check that refuses a tree against the join kinds.
#include "FixedEstimateScan.hpp"
#include "JoinFixtures.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/JoinRegion.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "cts/algebra/operator/Select.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/optimizer/JoinSolver.hpp"
#include "cts/optimizer/OptimizerSettings.hpp"
#include "infra/osdep/Thread.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

namespace norda::algebra::test {
namespace {

using Mode = Comparison::Mode;

RelationSet setOf(std::initializer_list<unsigned> indices) {
   RelationSet result;
   for (unsigned i : indices) result.add(i);
   return result;
}

// The comma test looks at the length built so far: after the opening brace the size is 1, so the
// first index gets no comma and each later one does. Relations 0 and 2 give "{0,2}", the empty set
// gives "{}".
std::string text(const RelationSet& set) {
   std::string result = "{";
   set.forEach([&](unsigned i) { result += (result.size() > 1 ? "," : "") + std::to_string(i); });
   return result + "}";
}

TEST(JoinKindTables, HoldThePairsOfTheirKinds) {
   struct Case {
      // a and b are numeric join kinds. As the trees and plans further down show, 0 is inner, 1
      // left outer, 3 full outer, 4 left semi, 6 left anti and 8 left mark.
      uint32_t a, b;
      bool associative, leftAsscom, rightAsscom;
   };
   // The order of the arguments matters, so some pairs stand here both ways round: (0, 1) is
   // associative and (1, 0) is not. The pairs with 3 are false in all three tables, except that
   // only some partners are listed.
   const Case cases[] = {
      {0, 0, true, true, true},   {0, 1, true, true, false},  {1, 0, false, true, false}, {2, 0, true, false, true},
      {2, 1, true, false, false}, {1, 2, false, false, false}, {5, 4, true, false, false}, {4, 6, false, true, false},
      {9, 10, true, false, false}, {11, 9, false, false, true}, {8, 10, false, true, false}, {3, 0, false, false, false},
      {0, 3, false, false, false}, {3, 3, false, false, false}, {10, 3, false, false, false},
   };
   for (const Case& c : cases) {
      EXPECT_EQ(isAssociative(c.a, c.b), c.associative) << c.a << ", " << c.b;
      EXPECT_EQ(isLeftAsscom(c.a, c.b), c.leftAsscom) << c.a << ", " << c.b;
      EXPECT_EQ(isRightAsscom(c.a, c.b), c.rightAsscom) << c.a << ", " << c.b;
   }
   // Mirroring twice must give the kind back for all of 0 to 11. A mapping that changes nothing
   // would pass this as well, so the checks after the loop pin single values: 1 turns into 2, 8
   // into 9, and 3 stays itself.
   for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(mirrorKind(mirrorKind(k)), k);
   EXPECT_EQ(mirrorKind(1), 2u);
   EXPECT_EQ(mirrorKind(8), 9u);
   EXPECT_EQ(mirrorKind(3), 3u);
}

// Trees of join nodes over relation indices, with the predicate's relations given per join.
class Trees {
   public:
   // The returned pointer stays valid when the vector grows, because growth moves the owning
   // pointers and not the nodes themselves.
   JoinTreeNode* leaf(unsigned i) {
      auto& node = nodes.emplace_back(std::make_unique<JoinTreeNode>());
      node->relations = node->syntacticSet = setOf({i});
      return node.get();
   }
   // syntactic empty: all relations below.
   JoinTreeNode* join(uint32_t kind, JoinTreeNode* left, JoinTreeNode* right, RelationSet syntactic = {}) {
      // Both inputs must be roots still owned by this object. A node that was already used as an
      // input is no longer found by take, and the new join would get a null child.
      auto node = std::make_unique<JoinTreeNode>();
      node->kind = kind;
      node->relations = RelationSet::unionOf(left->relations, right->relations);
      // An empty set stands for the default here, so a join whose predicate reads no relation
      // cannot be expressed through this parameter.
      node->syntacticSet = syntactic.empty() ? node->relations : syntactic;
      node->left = take(left);
      node->right = take(right);
      JoinTreeNode* result = node.get();
      nodes.push_back(std::move(node));
      return result;
   }

   private:
   // Moves the ownership of a root into its new parent by searching for its address. Because of
   // the search by address, the order in which nested leaf and join calls run as arguments makes
   // no difference.
   std::unique_ptr<JoinTreeNode> take(JoinTreeNode* node) {
      for (auto& owned : nodes)
         if (owned.get() == node) return std::move(owned);
      return nullptr;
   }
   // Owns the current roots. Entries whose node went into a parent stay behind as null and can't
   // match a later search for a real node.
   std::vector<std::unique_ptr<JoinTreeNode>> nodes;
};

TEST(ConflictDetection, SetsTheRelationsEachJoinNeedsFromTheKindsBelow) {
   struct Case {
      const char* tree;
      // Builds into the Trees passed in, which therefore has to outlive the root that is returned.
      std::function<JoinTreeNode*(Trees&)> build;
      std::string conflicts;
   };
   // Where no predicate set is given, the root's syntactic set covers all relations below it.
   // LeftOuter(A, Inner(B, C)) gives {0,1} instead: its conflict set {1,2} then adds relation 2,
   // and the total set becomes {0,1,2}.
   const Case cases[] = {
      // An inner join above a left outer join on its left needs the outer join's preserved side.
      {"Inner(LeftOuter(A, B), C)", [](Trees& t) { return t.join(0, t.join(1, t.leaf(0), t.leaf(1)), t.leaf(2)); }, "{0}"},
      {"Inner(A, LeftOuter(B, C))", [](Trees& t) { return t.join(0, t.leaf(0), t.join(1, t.leaf(1), t.leaf(2))); }, "{1}"},
      // The null-supplying side of a left outer join stays together with what it joins inside.
      {"LeftOuter(A, Inner(B, C))", [](Trees& t) { return t.join(1, t.leaf(0), t.join(0, t.leaf(1), t.leaf(2)), setOf({0, 1})); }, "{1,2}"},
      {"Inner(LeftSemi(A, B), C)", [](Trees& t) { return t.join(0, t.join(4, t.leaf(0), t.leaf(1)), t.leaf(2)); }, "{0}"},
      {"LeftAnti(LeftSemi(A, B), C)", [](Trees& t) { return t.join(6, t.join(4, t.leaf(0), t.leaf(1)), t.leaf(2), setOf({0, 2})); }, "{0}"},
      {"Inner(Inner(A, B), C)", [](Trees& t) { return t.join(0, t.join(0, t.leaf(0), t.leaf(1)), t.leaf(2)); }, "{}"},
      // A full outer join anywhere below holds both its sides together for every join above.
      {"Inner(FullOuter(A, B), C)", [](Trees& t) { return t.join(0, t.join(3, t.leaf(0), t.leaf(1)), t.leaf(2)); }, "{0,1}"},
      {"Inner(Inner(FullOuter(A, B), C), D)",
       [](Trees& t) { return t.join(0, t.join(0, t.join(3, t.leaf(0), t.leaf(1)), t.leaf(2), setOf({1, 2})), t.leaf(3), setOf({2, 3})); }, "{0,1}"},
   };
   for (const Case& c : cases) {
      Trees trees;
      JoinTreeNode* root = c.build(trees);
      // One call on the root is enough, also for the last case, where the full outer join lies two
      // levels down and its sides must still reach the conflict set of the top join.
      computeConflicts(*root);
      EXPECT_EQ(text(root->conflictSet), c.conflicts) << c.tree;
      // The sets are compared as text so that a failure prints the indices.
      EXPECT_EQ(text(root->totalSet), text(RelationSet::unionOf(root->syntacticSet, root->conflictSet))) << c.tree;
      // A join counts itself among the joins of its subtree.
      EXPECT_TRUE(root->subtreeJoins.count(root)) << c.tree;
   }
}

std::unique_ptr<Expression> integer(int64_t value) { return Const::create(SqlValue::fromInteger(value, Type(TypeTag::Integer, false))); }
// The left operand is a reference to a column, while the right one can be any expression, such as
// another column or a constant. The comparison takes ownership of it.
std::unique_ptr<Expression> compare(const IU* a, std::unique_ptr<Expression> b, Mode mode = Mode::Equal) {
   return std::make_unique<Comparison>(std::make_unique<IURef>(a), std::move(b), mode, nullptr);
}
std::unique_ptr<Expression> both(std::unique_ptr<Expression> a, std::unique_ptr<Expression> b) {
   PredicateList list;
   list.push_back(std::move(a));
   list.push_back(std::move(b));
   return makeConjunction(list);
}

// Scans A, B, C, D of two columns each with the rows given.
struct Relations {
   // Makes one scan per row estimate, in the order given, so the position in the list is the index
   // used by take and column.
   explicit Relations(std::initializer_list<double> rows) {
      for (double r : rows) owned.push_back(std::make_unique<FixedEstimateScan>(r, 2));
      for (auto& scan : owned) scans.push_back(scan.get());
   }
   // Hands the scan over and leaves a null entry, so each index can be taken once.
   std::unique_ptr<Operator> take(size_t i) { return std::move(owned[i]); }
   // Goes through the raw pointers and not through the owners, so it works before and after take.
   // The tests depend on this: they call take and column among the arguments of one call, whose
   // order of evaluation C++ leaves open. The scan must still be alive in some plan.
   const IU* column(size_t relation, size_t column) const { return scans[relation]->column(column); }

   std::vector<std::unique_ptr<FixedEstimateScan>> owned;
   std::vector<FixedEstimateScan*> scans;
};

// Optimizing expressions checks the depth of the stack, measured from the test's base.
class JoinRegionTest : public ::testing::Test {
   protected:
   void SetUp() override { Thread::markStackBase(); }
};
using JoinRegionExtraction = JoinRegionTest;
using JoinRegionReconstruction = JoinRegionTest;
using JoinRegionReordering = JoinRegionTest;

// Runs the extraction in its constructor and keeps the results together with the slot and the
// context it ran with, so that a test can look at the region afterwards.
struct Extracted {
   JoinRegion region;
   std::unique_ptr<JoinTreeNode> tree;

   explicit Extracted(std::unique_ptr<Operator> plan) : slot(std::move(plan)) {
      // The scope must be open before the extraction starts and ends with the constructor. The
      // tests therefore see the region after the scope has closed, with no current scope and no
      // rejected columns left.
      NullRejectionScope scope(region);
      extractJoinTree(region, slot, tree, context);
   }
   // Finds the first edge with exactly these sides. The direction counts: an edge stored as {1} to
   // {0} is not found by asking for {0} and {1}. The pointer goes into the region's edges and is
   // valid while they don't change.
   const JoinEdge* edgeBetween(const RelationSet& left, const RelationSet& right) const {
      for (const JoinEdge& edge : region.edges)
         if (RelationSet::equals(edge.leftRelations, left) && RelationSet::equals(edge.rightRelations, right)) return &edge;
      return nullptr;
   }

   OptimizerContext context{IUSet()};
   std::unique_ptr<Operator> slot;
};

TEST_F(JoinRegionExtraction, OuterJoinsWhosePaddedSideAConditionAboveRejectsBecomeInnerOrOneSided) {
   struct Case {
      const char* condition;
      std::function<std::unique_ptr<Expression>(const Relations&)> make;
      uint32_t kind;
   };
   // A full outer join pads A for unmatched rows of B and the other way round. The equality a.x =
   // c.x is not true for a NULL a.x, so it drops the rows of B without partner, and what remains
   // is a left outer join, kind 1. Rejecting b.x gives kind 2, rejecting both gives kind 0.
   const Case cases[] = {
      {"a.x = c.x AND b.x = c.x", [](const Relations& r) { return both(compare(r.column(0, 0), std::make_unique<IURef>(r.column(2, 0))), compare(r.column(1, 0), std::make_unique<IURef>(r.column(2, 0)))); }, 0},
      {"a.x = c.x", [](const Relations& r) { return compare(r.column(0, 0), std::make_unique<IURef>(r.column(2, 0))); }, 1},
      {"b.x = c.x", [](const Relations& r) { return compare(r.column(1, 0), std::make_unique<IURef>(r.column(2, 0))); }, 2},
      // IS keeps NULLs.
      {"a.x IS c.x", [](const Relations& r) { return compare(r.column(0, 0), std::make_unique<IURef>(r.column(2, 0)), Mode::Is); }, 3},
   };
   for (const Case& c : cases) {
      Relations r({10, 20, 30});
      auto full = makeJoin(JoinType::FullOuter, r.take(0), r.take(1), compare(r.column(0, 1), std::make_unique<IURef>(r.column(1, 1))));
      Extracted e(makeJoin(JoinType::Inner, std::move(full), r.take(2), c.make(r)));
      // The edge keeps the sides as written even when the join becomes right outer, which is why
      // the third case expects kind 2 and not kind 1 with the sides swapped.
      const JoinEdge* edge = e.edgeBetween(setOf({0}), setOf({1}));
      ASSERT_NE(edge, nullptr) << c.condition;
      EXPECT_EQ(edge->kind, c.kind) << c.condition;
      EXPECT_EQ(e.region.relations.size(), 3u);
      EXPECT_TRUE(e.region.nullRejected.empty()) << c.condition;
      EXPECT_EQ(e.region.currentScope, nullptr);
   }
}

TEST_F(JoinRegionExtraction, ALeftOuterJoinKeepsItsConditionOnThePreservedSideAndPushesTheOtherSideDown) {
   Relations r({10, 20, 30});
   const IU* a = r.column(0, 0);
   const IU* b = r.column(1, 0);
   // The three conjuncts read both sides, the preserved side alone and the null-supplying side
   // alone, so each takes a different way through the extraction.
   PredicateList condition;
   condition.push_back(compare(a, std::make_unique<IURef>(b)));
   condition.push_back(compare(a, integer(1)));
   condition.push_back(compare(b, integer(2)));
   auto outer = makeJoin(JoinType::LeftOuter, r.take(0), r.take(1), makeConjunction(condition));
   // b.y = c.y above rejects the padded NULLs of B: the join becomes inner, its own conjuncts still stay by its kind.
   Extracted e(makeJoin(JoinType::Inner, std::move(outer), r.take(2), compare(r.column(1, 1), std::make_unique<IURef>(r.column(2, 1)))));
   const JoinEdge* edge = e.edgeBetween(setOf({0}), setOf({1}));
   ASSERT_NE(edge, nullptr);
   EXPECT_EQ(edge->kind, 0u);
   // The predicate is a conjunction and not a single comparison, because a = 1 stayed beside a =
   // b. In a left outer join a condition on the preserved side decides whether a row finds a
   // partner; as a filter on A it would remove rows that have to come out padded.
   EXPECT_EQ(edge->predicate->getKind(), ExpressionKind::BuiltinFunction);
   // The extra conjunct a = 1 does not make the edge complex, as the equality between the two
   // sides is still there.
   EXPECT_FALSE(edge->complex);
   // b = 2 reads only the null-supplying side: a Select on B.
   EXPECT_EQ(e.region.relations[1]->getKind(), OperatorKind::Select);
   EXPECT_EQ(e.region.relations[0]->getKind(), OperatorKind::TableScan);
   EXPECT_NE(e.edgeBetween(setOf({1}), setOf({2})), nullptr);
}

TEST_F(JoinRegionExtraction, APredicateAboveAnOuterJoinStopsAtItsNullSupplyingSide) {
   Relations r({10, 20, 30});
   auto outer = makeJoin(JoinType::LeftOuter, r.take(0), r.take(1), compare(r.column(0, 0), std::make_unique<IURef>(r.column(1, 0))));
   auto inner = makeJoin(JoinType::Inner, std::move(outer), r.take(2), compare(r.column(0, 1), std::make_unique<IURef>(r.column(2, 1))));
   // The condition reads B alone but has to wait above the outer join. Moved down to B, it would
   // turn a row of A whose single partner has b.y = 4 into a padded row, where the query drops it.
   Extracted e(std::make_unique<Select>(std::move(inner), compare(r.column(1, 1), integer(5))));
   ASSERT_EQ(e.region.filters.size(), 1u);
   EXPECT_EQ(text(e.region.filters[0].relations), "{0,1,2}");
   const JoinEdge* outerEdge = e.edgeBetween(setOf({0}), setOf({1}));
   ASSERT_NE(outerEdge, nullptr);
   EXPECT_EQ(outerEdge->kind, 1u);
   // The inner edge over A and C needs A, the preserved side, which it reads anyway.
   const JoinEdge* innerEdge = e.edgeBetween(setOf({0}), setOf({2}));
   ASSERT_NE(innerEdge, nullptr);
   EXPECT_EQ(text(innerEdge->leftConflicts), "{0}");
}

TEST_F(JoinRegionExtraction, EdgesOfPlainEqualitiesAreSimple) {
   struct Case {
      const char* predicate;
      std::function<std::unique_ptr<Expression>(const Relations&)> make;
      bool complex;
   };
   // IS counts as a plain equality although it also matches NULL with NULL. An order comparison
   // such as < makes the edge complex.
   const Case cases[] = {
      {"a.x = c.x", [](const Relations& r) { return compare(r.column(0, 0), std::make_unique<IURef>(r.column(1, 0))); }, false},
      {"a.x IS c.x", [](const Relations& r) { return compare(r.column(0, 0), std::make_unique<IURef>(r.column(1, 0)), Mode::Is); }, false},
      {"a.x < c.x", [](const Relations& r) { return compare(r.column(0, 0), std::make_unique<IURef>(r.column(1, 0)), Mode::Less); }, true},
      {"a.x = c.x + c.y",
       [](const Relations& r) {
          return compare(r.column(0, 0), std::make_unique<Comparison>(std::make_unique<IURef>(r.column(1, 0)), std::make_unique<IURef>(r.column(1, 1)), Mode::Less, nullptr));
       },
       true},
   };
   for (const Case& c : cases) {
      Relations r({10, 20});
      Extracted e(makeJoin(JoinType::Inner, r.take(0), r.take(1), c.make(r)));
      ASSERT_EQ(e.region.edges.size(), 1u) << c.predicate;
      EXPECT_EQ(e.region.edges[0].complex, c.complex) << c.predicate;
   }
}

TEST_F(JoinRegionExtraction, AMarkerBelongsToAllRelationsOfItsMarkJoin) {
   Relations r({10, 20, 30});
   auto mark = makeJoin(JoinType::LeftMark, r.take(0), r.take(1), compare(r.column(0, 0), std::make_unique<IURef>(r.column(1, 0))));
   // The marker is fetched before the join moves into the plan, and the raw pointer is used from
   // here on to build the condition and to recognize the marker in the region.
   const IU* marker = mark->getMarker();
   ASSERT_NE(marker, nullptr);
   PredicateList condition;
   condition.push_back(std::make_unique<IURef>(marker));
   condition.push_back(compare(r.column(0, 1), std::make_unique<IURef>(r.column(2, 1))));
   auto inner = makeJoin(JoinType::Inner, std::move(mark), r.take(2), compare(r.column(0, 1), std::make_unique<IURef>(r.column(2, 0))));
   Extracted e(std::make_unique<Select>(std::move(inner), makeConjunction(condition)));
   ASSERT_TRUE(e.region.iuRelations.count(marker));
   // The mark join returns rows of its left side, but the marker gets its value only when both
   // sides have met. Mapping it to {0} alone would allow its test to run on A before the join.
   EXPECT_EQ(text(e.region.iuRelations.at(marker)), "{0,1}");
   const JoinEdge* markEdge = e.edgeBetween(setOf({0}), setOf({1}));
   ASSERT_NE(markEdge, nullptr);
   EXPECT_EQ(markEdge->kind, 8u);
   ASSERT_NE(markEdge->extras, nullptr);
   // The edge carries the same marker object and not a new one, so expressions above that refer to
   // it stay valid.
   EXPECT_EQ(markEdge->extras->marker.get(), marker);
   // The test of the marker is never placed below the mark join.
   bool markerAbove = false;
   for (const JoinFilter& filter : e.region.filters) markerAbove = markerAbove || filter.predicate->collectInputs().contains(marker);
   // The marker's test may also end up in an edge. That is accepted if the left side of the edge
   // holds both 0 and 1, which means the mark join has run by then.
   for (const JoinEdge& edge : e.region.edges)
      if (edge.predicate->collectInputs().contains(marker)) markerAbove = markerAbove || RelationSet::isSubsetOf(setOf({0, 1}), edge.leftRelations);
   EXPECT_TRUE(markerAbove);
}

// A join whose right side reads its left side is kept whole: ordered apart, its right side could run without the
// rows it reads.
TEST_F(JoinRegionExtraction, ADependentJoinIsARelationOfTheRegion) {
   Relations r({10, 20, 30});
   // The Select on B compares with a column of A, which is what makes the join dependent. Its own
   // condition is a constant true, so the dependency shows in the right input and not in the
   // predicate.
   auto reading = std::make_unique<Select>(r.take(1), compare(r.column(1, 0), std::make_unique<IURef>(r.column(0, 0))));
   auto dependent = makeJoin(JoinType::Inner, r.take(0), std::move(reading), Const::createBool(true));
   EXPECT_FALSE(isDissolvable(*dependent));
   Extracted e(makeJoin(JoinType::Inner, std::move(dependent), r.take(2), compare(r.column(0, 1), std::make_unique<IURef>(r.column(2, 1)))));
   // The dependent join takes number 0 as a whole, so C gets number 1 and not 2. Columns of both A
   // and B belong to relation 0, as the lookup of B's column confirms.
   ASSERT_EQ(e.region.relations.size(), 2u);
   EXPECT_NE(dynamic_cast<const Join*>(e.region.relations[0].get()), nullptr);
   EXPECT_EQ(text(e.region.iuRelations.at(r.column(1, 0))), "{0}");
   ASSERT_EQ(e.region.edges.size(), 1u);
   EXPECT_EQ(text(e.region.edges[0].leftRelations), "{0}");
   EXPECT_EQ(text(e.region.edges[0].rightRelations), "{1}");
}

// Merging works on bare edges without any plan, so constant true predicates are enough here.
TEST(JoinRegionMerging, InnerAndSemiEdgesOverTheSameSetsBecomeOne) {
   struct EdgeSpec {
      RelationSet left, right;
      uint32_t kind;
      bool complex;
      RelationSet leftConflicts = {};
   };
   struct Case {
      const char* name;
      std::vector<EdgeSpec> edges;
      size_t count;
      uint32_t firstKind;
      bool firstComplex;
   };
   const RelationSet a = setOf({0}), b = setOf({1});
   // A semi join absorbs an inner edge and sets the kind. The merged edge keeps the direction of
   // the first one: with the inner edge written as B to A, the left semi join of A and B turns
   // into kind 5. An inner edge must not join a left outer one, since its predicate drops rows
   // where an outer join's condition would pad them. Differing conflict sets also keep edges
   // apart.
   const Case cases[] = {
      {"two inner", {{a, b, 0, false}, {a, b, 0, true}}, 1, 0, false},
      {"two inner written the other way round", {{a, b, 0, true}, {b, a, 0, true}}, 1, 0, true},
      {"inner and left semi", {{a, b, 0, false}, {a, b, 4, false}}, 1, 4, false},
      {"inner and left semi the other way round", {{b, a, 0, false}, {a, b, 4, false}}, 1, 5, false},
      {"left semi and inner", {{a, b, 4, false}, {a, b, 0, false}}, 1, 4, false},
      {"left outer and inner", {{a, b, 1, false}, {a, b, 0, false}}, 2, 1, false},
      {"two left outer", {{a, b, 1, false}, {a, b, 1, false}}, 2, 1, false},
      {"inner with other conflicts", {{a, b, 0, false}, {a, b, 0, false, setOf({0, 2})}}, 2, 0, false},
   };
   for (const Case& c : cases) {
      std::vector<JoinEdge> edges;
      for (const EdgeSpec& spec : c.edges) {
         JoinEdge edge;
         edge.predicate = Const::createBool(true);
         edge.leftRelations = spec.left;
         edge.rightRelations = spec.right;
         edge.leftConflicts = spec.leftConflicts;
         edge.kind = spec.kind;
         edge.complex = spec.complex;
         edges.push_back(std::move(edge));
      }
      mergeEdges(edges);
      ASSERT_EQ(edges.size(), c.count) << c.name;
      EXPECT_EQ(edges[0].kind, c.firstKind) << c.name;
      // One simple edge makes the merged edge simple: false and true give false, while true and
      // true give true.
      EXPECT_EQ(edges[0].complex, c.firstComplex) << c.name;
      // A conjunction proves that both predicates survived the merge. Edges that stay apart keep
      // their single constant, so the check applies to merged ones.
      if (c.count == 1) {
         EXPECT_EQ(edges[0].predicate->getKind(), ExpressionKind::BuiltinFunction) << c.name;
      }
   }
}

TEST(JoinRegionMerging, FiltersOverTheSameRelationsBecomeOneAndSimpleEdgesComeFirst) {
   std::vector<JoinFilter> filters;
   // The two equal sets are not next to each other, so merging has to look beyond neighbours. The
   // result takes the place of the first one.
   for (const RelationSet& set : {setOf({0, 1}), setOf({1, 2}), setOf({0, 1})}) filters.push_back({Const::createBool(true), set, false});
   mergeFilters(filters);
   ASSERT_EQ(filters.size(), 2u);
   EXPECT_EQ(text(filters[0].relations), "{0,1}");
   EXPECT_EQ(filters[0].predicate->getKind(), ExpressionKind::BuiltinFunction);
   EXPECT_EQ(text(filters[1].relations), "{1,2}");

   std::vector<JoinEdge> edges;
   // These edges have no predicate, so the ordering has to work from the flag alone. The input
   // reads c, s, c, s, s.
   for (bool complex : {true, false, true, false, false}) {
      JoinEdge edge;
      edge.complex = complex;
      edges.push_back(std::move(edge));
   }
   orderBySimplicity(edges);
   std::string order;
   for (const JoinEdge& edge : edges) order += edge.complex ? 'c' : 's';
   EXPECT_EQ(order, "ssscc");
}

// Plan trees built by hand.
class Plans {
   public:
   // A leaf is a plan entry whose left points to a relation entry and whose right is not set. The
   // id is the index of the relation in the region the plan is applied to.
   const PlanEntry* relation(int32_t id, double rows) {
      RelationEntry& r = relations.emplace_back();
      r.relation = id;
      PlanEntry& entry = joins.emplace_back();
      entry.left = &r;
      entry.cardinality = rows;
      return &entry;
   }
   // The inputs are linked and not copied, so they must live as long as the new entry. The tests
   // get that by building a plan from one Plans object.
   const PlanEntry* join(const PlanEntry* left, const PlanEntry* right, double rows) {
      PlanEntry& entry = joins.emplace_back();
      entry.left = left;
      entry.right = right;
      entry.cardinality = rows;
      return &entry;
   }

   private:
   // Deques keep references to their elements valid when more are appended at the end. The entries
   // point at each other and are handed out by address, which a growing vector would break.
   std::deque<RelationEntry> relations;
   std::deque<PlanEntry> joins;
};

// Steps down through any number of Selects. If something other than a join lies below them, the
// cast to a reference throws std::bad_cast and the test fails.
const Join& joinBelow(const Operator& op) {
   if (op.getKind() == OperatorKind::Select) return joinBelow(*const_cast<Select&>(static_cast<const Select&>(op)).getInput());
   return dynamic_cast<const Join&>(op);
}

TEST_F(JoinRegionReconstruction, TheFirstEdgeOfAnotherKindThanInnerMakesTheJoin) {
   struct Case {
      const char* name;
      uint32_t firstKind, secondKind;
      JoinType expected;
      bool selectAbove;
   };
   // With a left outer join the inner predicate goes into a Select above, whichever edge comes
   // first, because it must remove rows and not pad them. After a left semi join the columns of
   // the right side are gone, so there the inner predicate has to be part of the join itself.
   const Case cases[] = {
      {"inner then left outer", 0, 1, JoinType::LeftOuter, true},
      {"left outer then inner", 1, 0, JoinType::LeftOuter, true},
      {"left semi then inner", 4, 0, JoinType::LeftSemi, false},
      {"inner then inner", 0, 0, JoinType::Inner, false},
   };
   for (const Case& c : cases) {
      Relations r({10, 100});
      JoinRegion region;
      region.relations.push_back(r.take(0));
      region.relations.push_back(r.take(1));
      for (uint32_t kind : {c.firstKind, c.secondKind}) {
         JoinEdge edge;
         // Inner edges compare the second columns and the others the first, so two edges of
         // different kind carry different predicates.
         edge.predicate = compare(r.column(0, kind ? 0 : 1), std::make_unique<IURef>(r.column(1, kind ? 0 : 1)));
         edge.leftRelations = setOf({0});
         edge.rightRelations = setOf({1});
         edge.kind = kind;
         region.edges.push_back(std::move(edge));
      }
      Plans plans;
      std::unique_ptr<Operator> slot;
      // The smaller input is already on the left, 10 against 100 rows, so the join types keep
      // their direction here.
      RelationSet all = reconstructJoinTree(region, slot, *plans.join(plans.relation(0, 10), plans.relation(1, 100), 0.5));
      EXPECT_EQ(text(all), "{0,1}");
      EXPECT_EQ(slot->getKind() == OperatorKind::Select, c.selectAbove) << c.name;
      const Join& join = joinBelow(*slot);
      EXPECT_EQ(join.getJoinType(), c.expected) << c.name;
      // The plan's estimate of 0.5 rows is stored as 1, on the topmost operator, whether that is
      // the Select or the join.
      EXPECT_EQ(slot->getStoredCardinality(), 1.0) << c.name;
      EXPECT_TRUE(region.edges[0].applied && region.edges[1].applied);
   }
}

TEST_F(JoinRegionReconstruction, InputsGoBySizeAndAJoinWithoutEdgeIsAnInnerProduct) {
   Relations r({100, 10});
   JoinRegion region;
   region.relations.push_back(r.take(0));
   region.relations.push_back(r.take(1));
   JoinEdge edge;
   edge.predicate = compare(r.column(0, 0), std::make_unique<IURef>(r.column(1, 0)));
   edge.leftRelations = setOf({0});
   edge.rightRelations = setOf({1});
   // Kind 6 is a left anti join, whose sides are not interchangeable: swapping the inputs without
   // changing the type would return rows of the wrong relation.
   edge.kind = 6;
   region.edges.push_back(std::move(edge));
   Plans plans;
   std::unique_ptr<Operator> slot;
   reconstructJoinTree(region, slot, *plans.join(plans.relation(0, 100), plans.relation(1, 10), 40));
   // The smaller right input goes left: the anti join turns around.
   const Join& anti = joinBelow(*slot);
   EXPECT_EQ(anti.getJoinType(), JoinType::RightAnti);
   EXPECT_EQ(slot->getStoredCardinality(), 40.0);

   Relations s({10, 20});
   JoinRegion product;
   product.relations.push_back(s.take(0));
   product.relations.push_back(s.take(1));
   std::unique_ptr<Operator> productSlot;
   // The Plans object can be reused because each call adds new entries. The ids 0 and 1 now mean
   // the relations of the second region.
   reconstructJoinTree(product, productSlot, *plans.join(plans.relation(0, 10), plans.relation(1, 20), 200));
   const Join& inner = joinBelow(*productSlot);
   EXPECT_EQ(inner.getJoinType(), JoinType::Inner);
   // A product still has a condition, the constant true, so code that reads the condition needs no
   // special case for null.
   EXPECT_TRUE(isConstantTrue(*inner.getCondition()));
}

// c LEFT JOIN (a JOIN b ON a.k = 1) ON c.x = b.y: no predicate joins a and b, so only a product of them keeps the
// unmatched rows of c.
TEST_F(JoinRegionReordering, AnOuterJoinOverAProductKeepsItsUnmatchedRows) {
   Relations r({10, 20, 30});
   const IU* a = r.column(0, 0);
   const IU* b = r.column(1, 1);
   const IU* c = r.column(2, 0);
   auto product = makeJoin(JoinType::Inner, r.take(0), r.take(1), compare(a, integer(1)));
   std::unique_ptr<Operator> slot = makeJoin(JoinType::LeftOuter, r.take(2), std::move(product), compare(c, std::make_unique<IURef>(b)));
   {
      // Relations are numbered from left to right in the plan: c is 0, a is 1 and b is 2. That is
      // why relation 0 has 30 rows in the plans below.
      Extracted e(std::move(slot));
      // Nothing connects a and b, as a.k = 1 reads a alone, so the inner join between them is
      // recorded as a cross edge.
      ASSERT_EQ(e.region.crossEdges.size(), 1u);
      // A plan that joins c with a first would apply the outer join's predicate as an inner one.
      Plans plans;
      const PlanEntry* wrong = plans.join(plans.join(plans.relation(0, 30), plans.relation(1, 10), 300), plans.relation(2, 20), 20);
      EXPECT_FALSE(keepsJoinSemantics(e.region, *wrong));
      // Joining a and b first gives the product of 10 times 20 rows, and c meets it as a whole, so
      // its unmatched rows can still be padded.
      const PlanEntry* right = plans.join(plans.relation(0, 30), plans.join(plans.relation(1, 10), plans.relation(2, 20), 200), 300);
      EXPECT_TRUE(keepsJoinSemantics(e.region, *right));
   }
   // The first plan was given to the extraction, so the full reordering gets a new one of the same
   // shape.
   Relations s({10, 20, 30});
   auto again = makeJoin(JoinType::Inner, s.take(0), s.take(1), compare(s.column(0, 0), integer(1)));
   slot = makeJoin(JoinType::LeftOuter, s.take(2), std::move(again), compare(s.column(2, 0), std::make_unique<IURef>(s.column(1, 1))));
   OptimizerContext context{IUSet()};
   reorderJoinRegion(slot, context);
   const Join& outer = joinBelow(*slot);
   // Both directions are right, because the inputs are placed by size. The preserved and the
   // padded side are therefore picked by the join type.
   ASSERT_TRUE(outer.getJoinType() == JoinType::LeftOuter || outer.getJoinType() == JoinType::RightOuter);
   auto& sides = const_cast<Join&>(outer);
   const Operator& preserved = outer.getJoinType() == JoinType::LeftOuter ? *sides.getLeft() : *sides.getRight();
   const Operator& padded = outer.getJoinType() == JoinType::LeftOuter ? *sides.getRight() : *sides.getLeft();
   // The comparison is by address: the preserved side must be the scan of c itself, with nothing
   // placed on top of it.
   EXPECT_EQ(&preserved, s.scans[2]);
   EXPECT_TRUE(padded.getProducedIUSet().contains(s.column(0, 0)));
   EXPECT_TRUE(padded.getProducedIUSet().contains(s.column(1, 0)));
}

TEST_F(JoinRegionReordering, TheChosenTreeIsLoggedOnlyWhenAsked) {
   // The capture opens before the loop and so covers the run with logging off as well as the one
   // with logging on.
   norda::test::LogCapture capture;
   for (bool logged : {false, true}) {
      norda::test::ScopedSetting<bool> setting(logJoinPlan, logged);
      Relations r({1000, 50});
      std::unique_ptr<Operator> slot = makeJoin(JoinType::Inner, r.take(0), r.take(1), compare(r.column(0, 0), std::make_unique<IURef>(r.column(1, 0))));
      OptimizerContext context{IUSet()};
      reorderJoinRegion(slot, context);
      EXPECT_EQ(joinBelow(*slot).getJoinType(), JoinType::Inner);
   }
   auto record = capture.only("query-join-plan");
   ASSERT_NE(record, nullptr);
   std::string plan = record->findChild("v").findChild("plan").readString();
   // Each relation is written as its number with its estimated rows in brackets. The order of the
   // two is left open, as the smaller input, here the 50 rows of relation 1, may go to the left.
   EXPECT_NE(plan.find("0[1000]"), std::string::npos) << plan;
   EXPECT_NE(plan.find("1[50]"), std::string::npos) << plan;
   EXPECT_NE(plan.find(")join("), std::string::npos) << plan;
}

}
}
