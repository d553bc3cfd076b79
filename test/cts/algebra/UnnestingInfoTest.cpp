// Tests of the unnesting state: the equalities it records from predicates, resolving outer IUs through
// them, and the correlation conditions built from the replacements.
#include "TestOperators.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/ExplicitScan.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/PassThroughOperators.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "cts/algebra/operator/Select.hpp"
#include "cts/algebra/SharedOperatorHolder.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "rts/runtime/locale/Collator.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

const Type integerType(TypeTag::Integer, false);

// The order of a and b matters to some tests: addEquivalences hangs the class of the left IU below
// that of the right one, and other tests read the two sides back separately.
std::unique_ptr<Expression> compare(const IU* a, const IU* b, Comparison::Mode mode, const Collator* collation = nullptr) {
   return std::make_unique<Comparison>(std::make_unique<IURef>(a), std::make_unique<IURef>(b), mode, collation);
}

// Strings that are equal under this collation may still differ in their bytes, so one cannot stand
// in for the other. Under the bytewise collation below, equal strings are identical.
const Collator caseInsensitive{"en-ci", 2};
const Collator bytewise{"binary", Collator::byteWiseStrength};

// One predicate between an outer and an inner column; resolves tells whether the inner column may
// then replace the outer one.
struct EquivalenceCase {
   const char* name;
   Type outerType;
   Type innerType;
   Comparison::Mode mode;
   const Collator* collation;
   bool resolves;
};

// Each case sets up a root that holds the outer IU and a child that records the predicate, then
// asks the child to resolve a scan. The case's name becomes the suffix of the test's name.
class UnnestingEquivalenceTest : public ::testing::TestWithParam<EquivalenceCase> {};

// A selection's predicate a op b above a scan that produces only b.
TEST_P(UnnestingEquivalenceTest, ScanResolvesThroughTheRecordedEquality) {
   const EquivalenceCase& c = GetParam();
   IU outerIU(c.outerType);
   UnnestingInfo root(nullptr);
   root.outer.insert(&outerIU);
   UnnestingInfo info(root);
   std::unique_ptr<Operator> scan = std::make_unique<TestScan>(std::vector<Type>{c.innerType});
   const IU* inner = static_cast<TestScan&>(*scan).column(0);
   // The predicate is handed over directly; no Select is built, since the recorded state is all
   // that matters here.
   info.addEquivalences(*compare(&outerIU, inner, c.mode, c.collation));
   EXPECT_EQ(info.resolveByEquivalence(scan), c.resolves);
   // An IU without a replacement is returned as its own replacement, so callers need no null
   // check.
   EXPECT_EQ(info.getReplacement(&outerIU), c.resolves ? inner : &outerIU);
   // The parent does not see what the child recorded.
   EXPECT_EQ(root.findKnownRepresentative(&outerIU), nullptr);
}

// Replacement is allowed where equal values are interchangeable: the mode is Equal or Is, the type
// is the same, and a collation, if given, is bytewise. The lengths 5 and 9 of the two varchars do
// not matter, but integer against bigint does, since readers of the outer IU would suddenly see
// another type.
INSTANTIATE_TEST_SUITE_P(Cases, UnnestingEquivalenceTest,
                         ::testing::Values(EquivalenceCase{"Equal", integerType, integerType, Comparison::Mode::Equal, nullptr, true},
                                           EquivalenceCase{"NullSafe", integerType, integerType, Comparison::Mode::Is, nullptr, true},
                                           EquivalenceCase{"IntegerAgainstBigint", integerType, Type(TypeTag::BigInt, false), Comparison::Mode::Equal, nullptr, false},
                                           EquivalenceCase{"IntegerAgainstNumeric", integerType, Type(TypeTag::Numeric, false, 18, 2), Comparison::Mode::Equal, nullptr, false},
                                           EquivalenceCase{"Char1AgainstVarchar", Type(TypeTag::Char1, false), Type(TypeTag::Varchar, false, 5), Comparison::Mode::Equal, nullptr, false},
                                           EquivalenceCase{"CaseInsensitiveCollation", Type(TypeTag::Varchar, false, 5), Type(TypeTag::Varchar, false, 5), Comparison::Mode::Equal, &caseInsensitive, false},
                                           EquivalenceCase{"BytewiseCollation", Type(TypeTag::Varchar, false, 5), Type(TypeTag::Varchar, false, 9), Comparison::Mode::Equal, &bytewise, true},
                                           EquivalenceCase{"Less", integerType, integerType, Comparison::Mode::Less, nullptr, false},
                                           EquivalenceCase{"NotEqual", integerType, integerType, Comparison::Mode::NotEqual, nullptr, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UnnestingInfoTest, ConjunctionRecordsEveryEqualityTransitively) {
   // No operator produces b; it serves as the link between a and the scan's column.
   IU a(integerType), b(integerType);
   UnnestingInfo info(nullptr);
   info.outer.insert(&a);
   std::unique_ptr<Operator> scan = std::make_unique<TestScan>(std::vector<Type>{integerType});
   const IU* c = static_cast<TestScan&>(*scan).column(0);
   PredicateList conjuncts;
   conjuncts.push_back(compare(&a, &b, Comparison::Mode::Equal));
   conjuncts.push_back(compare(&b, c, Comparison::Mode::Equal));
   // The AND is taken apart and both equalities are recorded: a = b and b = c put all three IUs
   // into one class, so a can be read from c although no predicate compares them directly.
   info.addEquivalences(*makeConjunction(conjuncts));
   EXPECT_EQ(info.findKnownRepresentative(&a), info.findKnownRepresentative(c));
   EXPECT_TRUE(info.resolveByEquivalence(scan));
   EXPECT_EQ(info.getReplacement(&a), c);
}

TEST(UnnestingInfoTest, OuterIUWithoutEqualProducedIUStaysUnresolved) {
   IU a(integerType), b(integerType);
   UnnestingInfo info(nullptr);
   info.outer.insert(&a);
   // The class of a is {a, b}, and the scan produces neither of them, so there is no column to
   // read a from.
   info.addEquivalences(*compare(&a, &b, Comparison::Mode::Equal));
   std::unique_ptr<Operator> scan = std::make_unique<TestScan>(std::vector<Type>{integerType});
   EXPECT_FALSE(info.resolveByEquivalence(scan));
   EXPECT_EQ(info.getReplacement(&a), &a);
}

TEST(UnnestingInfoTest, RepresentativesAreFoundAndPathsCompressed) {
   IU a(integerType), b(integerType), c(integerType), d(integerType);
   UnnestingInfo info(nullptr);
   // findKnownRepresentative is a pure lookup and gives null for an IU not seen before.
   // findRepresentative registers the IU as a class of its own, which is why the same lookup
   // succeeds two lines further down.
   EXPECT_EQ(info.findKnownRepresentative(&a), nullptr);
   EXPECT_EQ(info.findRepresentative(&a), &a);
   EXPECT_EQ(info.findKnownRepresentative(&a), &a);
   // Each left class hangs below the right representative: a -> b -> c -> d.
   info.addEquivalences(*compare(&a, &b, Comparison::Mode::Equal));
   info.addEquivalences(*compare(&b, &c, Comparison::Mode::Equal));
   info.addEquivalences(*compare(&c, &d, Comparison::Mode::Equal));
   // The walk from a passes b and c and ends at d. Shortening the path on the way must not change
   // the answer for b, checked next.
   EXPECT_EQ(info.findRepresentative(&a), &d);
   EXPECT_EQ(info.findKnownRepresentative(&b), &d);
}

TEST(UnnestingInfoTest, EmptyOuterSetResolvesEverythingAndCorrelatesTrue) {
   UnnestingInfo root(nullptr);
   UnnestingInfo child(root);
   std::unique_ptr<Operator> scan = std::make_unique<TestScan>(std::vector<Type>{integerType});
   Operator* before = scan.get();
   // With no outer IU to replace, resolving succeeds trivially and must leave the plan as it was.
   EXPECT_TRUE(child.resolveByEquivalence(scan));
   EXPECT_EQ(scan.get(), before);
   // The child stands for both sides, as there is nothing to pair. The result is the constant TRUE
   // and not a null pointer, so a caller can use it as a condition without a special case.
   auto condition = root.takeReplacementsAndCorrelate(child, child);
   ASSERT_EQ(condition->getKind(), ExpressionKind::Const);
   EXPECT_TRUE(static_cast<Const&>(*condition).getValue().isTrue());
}

// The cast is unchecked: the expression must be an IURef.
const IU* readIU(const Expression& expression) { return static_cast<const IURef&>(expression).getIU(); }

// A Map passing a scan column on as m, over a Select that reads the outer IU a: a equal to the scan column is read
// from it also by the Select, but a equal only to m is not, since the Select below the Map cannot see m.
TEST(UnnestingInfoTest, ReadersBelowTheEqualColumnKeepTheOuterIU) {
   // The flag chooses which column a is equated with: the scan's own, visible to the Select and
   // the Map, or m, which exists from the Map upwards.
   struct Case {
      const char* name;
      bool equalToMapColumn;
   };
   for (const Case& c : {Case{"ScanColumn", false}, Case{"MapColumn", true}}) {
      SCOPED_TRACE(c.name);
      IU a(integerType);
      UnnestingInfo info(nullptr);
      info.outer.insert(&a);
      auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType});
      const IU* column = scan->column(0);
      auto select = std::make_unique<Select>(std::move(scan), compare(&a, column, Comparison::Mode::Less));
      const Select* filter = select.get();
      std::vector<Map::Column> columns;
      columns.push_back({std::make_unique<IU>(integerType), std::make_unique<IURef>(column)});
      // Read before the vector is moved into the Map. The IU lives on the heap, so its address
      // survives the move.
      const IU* passed = columns.back().iu.get();
      std::unique_ptr<Operator> map = std::make_unique<Map>(std::move(select), std::move(columns));
      info.addEquivalences(*compare(&a, c.equalToMapColumn ? passed : column, Comparison::Mode::Equal));
      // With a = column the whole subtree resolves. With a = m the Map could read m, but the
      // Select below it still needs a, so the attempt has to fail as a whole.
      EXPECT_EQ(info.resolveByEquivalence(map), !c.equalToMapColumn);
      // The Select's condition was a < column. On success its left side is rewritten in place to
      // the scan's column; on failure it must still be a, as must the replacement, so that no
      // half-finished change remains.
      const IU* read = readIU(static_cast<const Comparison&>(*filter->getCondition()).getLeft());
      EXPECT_EQ(read, c.equalToMapColumn ? &a : column);
      EXPECT_EQ(info.getReplacement(&a), c.equalToMapColumn ? &a : column);
   }
}

TEST(UnnestingInfoTest, CorrelationPairsTheReplacementsNullSafelyInOuterOrder) {
   IU x(integerType), y(integerType), lx(integerType), ly(integerType), rx(integerType);
   UnnestingInfo root(nullptr);
   root.outer.insert(&x);
   root.outer.insert(&y);
   UnnestingInfo left(root), right(root);
   left.setReplacement(&x, &lx);
   left.setReplacement(&y, &ly);
   right.setReplacement(&x, &rx);
   // Builds lx IS rx AND ly IS y, one comparison per outer IU in the order of insertion. The
   // comparison is null-safe because a row with a NULL outer value has to find its own
   // counterpart, which = would not let it do.
   auto condition = root.takeReplacementsAndCorrelate(left, right);
   // The root takes over the replacements of the left side, so operators above read the outer
   // values from there.
   EXPECT_EQ(root.getReplacement(&x), &lx);
   EXPECT_EQ(root.getReplacement(&y), &ly);
   ASSERT_EQ(condition->getKind(), ExpressionKind::BuiltinFunction);
   auto& call = static_cast<BuiltinExpression&>(*condition);
   EXPECT_TRUE(call.isCallOf(FunctionDescriptor::andFunction));
   ASSERT_EQ(call.getArguments().size(), 2u);
   auto& first = static_cast<Comparison&>(*call.getArguments()[0]);
   auto& second = static_cast<Comparison&>(*call.getArguments()[1]);
   EXPECT_EQ(first.getMode(), Comparison::Mode::Is);
   EXPECT_EQ(readIU(first.getLeft()), &lx);
   EXPECT_EQ(readIU(first.getRight()), &rx);
   // y has no replacement on the right: it stands for itself.
   EXPECT_EQ(readIU(second.getLeft()), &ly);
   EXPECT_EQ(readIU(second.getRight()), &y);
}

TEST(UnnestingInfoTest, ChildrenKnowTheIterationTheyWereMadeFor) {
   // The iterations are bare identities: the pointers are compared and must not be dereferenced,
   // as they point at unrelated objects. Two different addresses are all the test needs.
   auto* iteration = reinterpret_cast<const Iteration*>(&integerType);
   auto* other = reinterpret_cast<const Iteration*>(&caseInsensitive);
   UnnestingInfo root(nullptr);
   UnnestingInfo recursive(root, iteration);
   // Made without an iteration, so it has to find the one of its parent. The knowledge runs
   // downwards only: the root, above recursive, is not inside the iteration.
   UnnestingInfo below(recursive);
   EXPECT_TRUE(below.isInsideIteration(iteration));
   EXPECT_FALSE(below.isInsideIteration(other));
   EXPECT_FALSE(root.isInsideIteration(iteration));
   EXPECT_EQ(below.getParent(), &recursive);
}

}
}

namespace norda::algebra::test {
namespace {

// A subtree under an increment scan of the kind, optionally below an iteration of its own.
std::unique_ptr<Operator> incrementScanSubtree(bool ownIteration) {
   // A test scan that merely reports the kind of an increment scan, which is what the search for
   // such scans looks at.
   std::unique_ptr<Operator> scan = std::make_unique<TestScan>(std::vector<Type>{integerType}, OperatorKind::IterationIncrement);
   // The increment scan is the right input, below a binary operator that plays the inner
   // iteration.
   if (ownIteration) return std::make_unique<TestBinary>(std::make_unique<TestScan>(std::vector<Type>{integerType}), std::move(scan));
   // The map puts the increment scan one level down, so that looking at the root of the subtree is
   // not enough to find it.
   return std::make_unique<TestMap>(std::move(scan));
}

TEST(UnnestingInfoTest, ResolveOuterWithoutOuterIUsChangesNothing) {
   UnnestingInfo info(nullptr);
   std::unique_ptr<Operator> scan = std::make_unique<TestScan>(std::vector<Type>{integerType});
   Operator* before = scan.get();
   // Success without a join: an empty outer set needs no domain.
   EXPECT_TRUE(info.resolveOuter(scan));
   EXPECT_EQ(scan.get(), before);
}

TEST(UnnestingInfoTest, ResolveOuterLeavesCorrelatedSubtreesToTheirRoot) {
   IU outerIU(integerType);
   UnnestingInfo root(nullptr);
   root.outer.insert(&outerIU);
   UnnestingInfo info(root);
   auto map = std::make_unique<TestMap>(std::make_unique<TestScan>(std::vector<Type>{integerType}));
   // This reference makes the subtree correlated: it cannot be computed once for all outer values.
   map->add(std::make_unique<IURef>(&outerIU));
   std::unique_ptr<Operator> plan = std::move(map);
   // False tells the caller to unnest the operator itself. No replacement may be recorded by then.
   EXPECT_FALSE(info.resolveOuter(plan));
   EXPECT_EQ(info.getReplacement(&outerIU), &outerIU);
}

TEST(UnnestingInfoTest, IncrementScanOfTheRunningIterationIsNotComputedOnce) {
   IU outerIU(integerType);
   auto* iteration = reinterpret_cast<const Iteration*>(&integerType);
   UnnestingInfo root(nullptr);
   root.outer.insert(&outerIU);
   UnnestingInfo recursive(root, iteration);
   UnnestingInfo below(recursive);
   std::unique_ptr<Operator> plan = incrementScanSubtree(false);
   // The rows of an increment scan change from round to round of the running iteration. The
   // subtree reads no outer IU, yet it must not be treated as independent.
   EXPECT_FALSE(below.resolveOuter(plan));
}

// An independent subtree becomes the cross product of a domain scan with the subtree.
TEST(UnnestingInfoTest, IndependentSubtreeIsCrossJoinedWithTheDomain) {
   // Increment scans are harmless in two situations: when the unnesting is not inside an
   // iteration, and when the scan belongs to an iteration that lies wholly within the subtree.
   struct Case {
      const char* name;
      bool insideIteration;
      bool ownIteration;
   };
   for (const Case& c : {Case{"plain leaf", false, false}, Case{"increment scan outside any iteration", false, false},
                         Case{"increment scan of an inner iteration", true, true}}) {
      SCOPED_TRACE(c.name);
      IU outerIU(integerType);
      UnnestingInfo root(nullptr);
      root.outer.insert(&outerIU);
      UnnestingInfo info(root, c.insideIteration ? reinterpret_cast<const Iteration*>(&integerType) : nullptr);
      // The first two cases have the same flags, so the name decides between the plain scan and
      // the increment scan.
      std::unique_ptr<Operator> plan = std::string_view(c.name) == "plain leaf" ? std::make_unique<TestScan>(std::vector<Type>{integerType}) : incrementScanSubtree(c.ownIteration);
      Operator* subtree = plan.get();
      EXPECT_TRUE(info.resolveOuter(plan));
      ASSERT_EQ(plan->getKind(), OperatorKind::Join);
      auto& join = static_cast<Join&>(*plan);
      // The subtree is moved below the join, not copied, and becomes its right side; the domain
      // scan is on the left.
      EXPECT_EQ(join.getRight().get(), subtree);
      ASSERT_EQ(join.getLeft()->getKind(), OperatorKind::ExplicitScan);
      auto& scan = static_cast<ExplicitScan&>(*join.getLeft());
      ASSERT_EQ(scan.getValues().size(), 1u);
      // The replacement is the IU that this scan defines, not the column of the shared domain, so
      // several scans of one domain can be told apart.
      EXPECT_EQ(info.getReplacement(&outerIU), scan.getValues()[0].iu.get());
      ASSERT_EQ(join.getCondition()->getKind(), ExpressionKind::Const);
      // A condition of TRUE pairs every outer value in the domain with every row of the subtree.
      EXPECT_TRUE(static_cast<Const&>(*join.getCondition()).getValue().isTrue());
      // The domain is kept at the root, although the child asked for it, so that other children
      // can scan the same one.
      EXPECT_EQ(scan.getHolder(), root.getDomain());
   }
}

// A scan of shared rows that an earlier scan unnested, so that they carry the outer value in a column, reads no outer
// IU itself: it still depends on the outer IU, is not resolved through an equal column nor joined with the domain,
// and takes the carrying column, which it reads already, as the replacement without reading it a second time.
TEST(UnnestingInfoTest, AScanOfRowsCarryingTheOuterValueUnnestsItselfAndReadsTheCarrierOnce) {
   IU outerIU(integerType);
   auto rows = std::make_unique<TestScan>(std::vector<Type>{integerType});
   const IU* carrier = rows->column(0);
   auto holder = std::make_shared<SharedOperatorHolder>(std::make_unique<Temp>(std::move(rows)));
   holder->optimizedByScans = true;
   // Notes that the shared rows hold the value of outerIU in the column carrier. This entry is the
   // sole trace of the dependency, as no expression in the plan mentions outerIU.
   holder->carriedOuter.emplace_back(&outerIU, carrier);
   auto scan = std::make_unique<ExplicitScan>(holder, std::vector<const IU*>{carrier});
   // Refers to the scan on the heap and stays valid after the owning pointer is moved into plan.
   const ExplicitScan& read = *scan;
   const IU* scanIU = read.getValues()[0].iu.get();
   std::unique_ptr<Operator> plan = std::move(scan);
   UnnestingInfo root(nullptr);
   root.outer.insert(&outerIU);
   UnnestingInfo info(root);
   // An equality that would let an independent scan be resolved through its own column. It is
   // recorded to show that the carried value takes precedence.
   info.addEquivalences(*compare(&outerIU, scanIU, Comparison::Mode::Equal));
   EXPECT_TRUE(info.readsOuter(*plan));
   EXPECT_FALSE(info.resolveOuter(plan));
   // Neither shortcut may have touched the plan: it is still the bare scan, and the root has no
   // domain.
   ASSERT_EQ(plan.get(), &read);
   EXPECT_EQ(root.getDomain(), nullptr);
   plan->unnest(info, plan);
   ASSERT_EQ(plan.get(), &read);
   // Still one value: carrier was already among the columns read, so unnesting reuses it instead
   // of adding a second read.
   EXPECT_EQ(read.getValues().size(), 1u);
   // The replacement is the scan's own IU for the carrier; carrier itself belongs to the shared
   // rows below.
   EXPECT_EQ(info.getReplacement(&outerIU), scanIU);
}

}
}
