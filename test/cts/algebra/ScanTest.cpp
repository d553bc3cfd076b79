// Tests of the scan base: dropping unneeded columns, the equality tests deduplication uses, the
// dependencies restrictions imply and the JSON members of columns, restrictions and residuals.
#include "ScopedOperatorFactory.hpp"
#include "TestOperators.hpp"

#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/operator/Scan.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/JSONException.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/locale/UnicodeCasing.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/osdep/Thread.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// Exercises the scan base through a minimal concrete scan whose columns, restrictions and
// residuals the tests fill directly, then checks what optimizeRestrictions leaves behind, what
// compares equal and what the plan text holds. A column counts as used while an IURef to it is
// alive, so readers have to exist before the pass runs. Expression comparison needs the thread's
// stack base, which the fixtures mark before each test. The JSON tests put FileScan in place of
// the real CSVScan operator, so that reading a plan gives back the class that wrote it.
const Type integerType(TypeTag::Integer, false);

// A scan of a file with the given columns; 100 rows.
class FileScan final : public Scan {
   public:
   // Column names follow the position (c0, c1, ...), and each column owns a fresh IU. The default
   // arguments let the reader factories create an empty scan that read() then fills. The
   // reordering tests pass 1 as scanFlags, the others leave it at 0.
   explicit FileScan(std::vector<Type> types = {}, uint8_t scanFlags = 0) {
      flags = scanFlags;
      for (size_t i = 0; i < types.size(); ++i) values.push_back(ValueColumn{std::make_unique<IU>(types[i]), "c" + std::to_string(i), types[i]});
   }
   // Returns null once the pass has dropped the column's IU, so a test that needs the old pointer
   // takes it beforehand.
   const IU* column(size_t i) const { return values[i].iu.get(); }
   // Appends without any check. The value may be null for a mode without operand, such as False; a
   // second value or a collation is set afterwards through mutableRestrictions().back().
   void restrict(uint32_t attribute, Restriction::Mode mode, std::unique_ptr<Expression> value) {
      Restriction restriction;
      restriction.attribute = attribute;
      restriction.mode = mode;
      restriction.value = std::move(value);
      restrictions.push_back(std::move(restriction));
   }

   std::vector<Restriction>& mutableRestrictions() { return restrictions; }

   // Operands are optional, so null ones are skipped and the callback sees filled restriction
   // slots. The cardinality is passed as a callable and is computed only when the callback asks
   // for it.
   void enumerateExpressions(const ExpressionSlotCallback& callback) override {
      auto rows = [this] { return estimateInputCardinality(); };
      for (auto& residual : residuals) callback(residual, rows);
      for (auto& restriction : restrictions) {
         if (restriction.value) callback(restriction.value, rows);
         if (restriction.value2) callback(restriction.value2, rows);
      }
   }
   // A dropped column keeps its entry with a null IU, which must not end up in the set.
   void getProduced(IUSet& out) const override {
      for (auto& value : values)
         if (value.iu) out.insert(value.iu.get());
   }
   // Unlike getProduced, this hands out the address of each owning pointer, null ones included, so
   // positions in the result match column positions.
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override {
      for (auto& value : values) out.push_back(&value.iu);
   }
   void unnest(UnnestingInfo&, std::unique_ptr<Operator>&) override {}
   // Stays at 100 whatever the restrictions are, and fills both cached estimates, so predicates
   // under test do not shift the numbers.
   double estimateOutputCardinality() const override {
      baseCardinality = 100;
      return cardinality = 100;
   }
   void estimateCostBounds(double& lower, double& upper) const override { lower = upper = 100; }
   // The dependencies are built on the first call and kept. A restriction added later does not
   // show up while fds is set, so tests add their restrictions before calling this.
   const FDInfo& getFDs() override {
      if (!fds) {
         fds = std::make_unique<FDInfo>();
         addRestrictionFDs(*fds);
      }
      return *fds;
   }
   bool isSingleton(bool) const override { return false; }
   OperatorKind getKind() const override { return OperatorKind::CSVScan; }
   // The columns are read first because restrictions name them by position and residual
   // expressions refer to their IUs.
   void read(json::IO& io) override {
      io.field("values", values);
      ioRestrictions(io);
   }
   // ioRestrictions serves reading and writing alike and therefore needs a non-const scan, hence
   // the cast. The state returned by beginOperatorObject has to be handed to endOperatorObject to
   // close the same object.
   void write(json::IO& io) const override {
      auto state = beginOperatorObject(io, *this);
      io.field("values", values);
      const_cast<FileScan*>(this)->ioRestrictions(io);
      endOperatorObject(io, *this, state);
   }
};

// Expression equality checks the stack against the thread's base.
class ScanTest : public ::testing::Test {
   protected:
   void SetUp() override { Thread::markStackBase(); }
};

// Integers need no collation, hence the null argument. The result reads the IU through an IURef,
// so holding it also counts as a use of the column.
std::unique_ptr<Expression> greaterThan(const IU* iu, int64_t bound) {
   return std::make_unique<Comparison>(std::make_unique<IURef>(iu), Const::create(SqlValue::fromInteger(bound, integerType)), Comparison::Mode::Greater, nullptr);
}

// Nothing reads c0; c1 has an outside reader, c2 a restriction and c3 a residual. Only c0 loses
// its IU, yet all four entries stay, because restrictions address columns by position: with c0
// erased, attribute 2 would suddenly mean c3.
TEST_F(ScanTest, UnreferencedColumnsLoseTheirIUsButKeepTheirPlace) {
   std::unique_ptr<Operator> slot = std::make_unique<FileScan>(std::vector<Type>{integerType, integerType, integerType, integerType});
   auto& scan = static_cast<FileScan&>(*slot);
   const IU* used = scan.column(1);
   // The reader belongs to no plan. Its existence alone marks c1 as used, so it must live until
   // the pass is done.
   IURef reader(used);
   scan.restrict(2, Restriction::Mode::Equal, Const::create(SqlValue::fromInteger(1, integerType)));
   scan.addResidual(greaterThan(scan.column(3), 5));
   OptimizerContext context{IUSet()};
   // True means that the scan stays in its slot. The slot is passed along because the pass can
   // replace the operator, as the reordering tests show for predicates that can never hold.
   EXPECT_TRUE(scan.optimizeRestrictions(OptimizerPass::PredicatePushdown, slot, context, {}));
   EXPECT_EQ(slot.get(), &scan);
   ASSERT_EQ(scan.getValues().size(), 4u);
   EXPECT_EQ(scan.column(0), nullptr);
   EXPECT_EQ(scan.column(1), used);
   // Kept by its restriction, and by the residual reading it.
   EXPECT_NE(scan.column(2), nullptr);
   EXPECT_NE(scan.column(3), nullptr);
   EXPECT_EQ(scan.findValue(used), 1u);
   // Null equals the cleared pointer of c0 and is found at position 0, while an IU that belongs to
   // no column gives noValue.
   EXPECT_EQ(scan.findValue(nullptr), 0u);
   IU stranger(integerType);
   EXPECT_EQ(scan.findValue(&stranger), Scan::noValue);
}

// The length of each vector is the number of columns of that scan, and each flag says whether the
// column at that position still has its IU. The field maps tells whether a mapping is expected.
struct ValuesCase {
   const char* name;
   std::vector<bool> ownPresent;
   std::vector<bool> otherPresent;
   bool maps;
};

class ScanMapValuesTest : public ::testing::TestWithParam<ValuesCase> {
   protected:
   void SetUp() override { Thread::markStackBase(); }
};

// Columns pair up by index, and a pair must be present on both sides or absent on both. {true,
// true} against {true, false} fails at index 1, and {true} against {true, true} fails on the
// length.
TEST_P(ScanMapValuesTest, PairsColumnsPositionByPosition) {
   // Absent columns are made by the pass itself: it runs with readers for just the wanted columns
   // and clears the others.
   auto make = [](const std::vector<bool>& present) {
      auto scan = std::make_unique<FileScan>(std::vector<Type>(present.size(), integerType));
      OptimizerContext context{IUSet()};
      // The readers must outlive the call of the pass. They die when the lambda returns, which
      // does no harm because the pass is not run again on this scan.
      std::vector<std::unique_ptr<IURef>> keep;
      for (size_t i = 0; i < present.size(); ++i)
         if (present[i]) keep.push_back(std::make_unique<IURef>(scan->column(i)));
      // The scan is owned by the local pointer, not by a slot. An empty slot is enough here, since
      // without predicates the pass has no cause to replace the scan.
      std::unique_ptr<Operator> slot;
      scan->optimizeRestrictions(OptimizerPass::Unnesting, slot, context, {});
      return scan;
   };
   auto own = make(GetParam().ownPresent);
   auto other = make(GetParam().otherPresent);
   auto mapping = own->mapValues(other->getValues());
   ASSERT_EQ(mapping.has_value(), GetParam().maps);
   if (!mapping) return;
   // Columns absent on both sides have no IU to look up and are skipped.
   for (size_t i = 0; i < own->getValues().size(); ++i)
      if (own->column(i)) {
         EXPECT_EQ(mapping->find(own->column(i)), other->column(i));
      }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanMapValuesTest,
                         ::testing::Values(ValuesCase{"AllPresent", {true, true}, {true, true}, true}, ValuesCase{"BothAbsent", {true, false}, {true, false}, true},
                                           ValuesCase{"OneAbsent", {true, true}, {true, false}, false}, ValuesCase{"DifferentLength", {true}, {true, true}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both scans hold the same predicates, but each over its own IUs, so they are equal only after the
// columns of a are translated into those of b. Residuals match in any order.
TEST_F(ScanTest, RestrictionsAndResidualsCompareThroughTheMapping) {
   FileScan a({integerType, integerType});
   FileScan b({integerType, integerType});
   // Dereferenced without a check because both scans have two present integer columns, which
   // always pair up.
   IUMapping mapping = *a.mapValues(b.getValues());
   a.restrict(0, Restriction::Mode::Equal, Const::create(SqlValue::fromInteger(1, integerType)));
   b.restrict(0, Restriction::Mode::Equal, Const::create(SqlValue::fromInteger(1, integerType)));
   a.addResidual(greaterThan(a.column(0), 5));
   a.addResidual(greaterThan(a.column(1), 7));
   // The same residuals in the other order.
   b.addResidual(greaterThan(b.column(1), 7));
   b.addResidual(greaterThan(b.column(0), 5));
   EXPECT_TRUE(a.restrictionsEqual(b.getRestrictions(), mapping));
   EXPECT_TRUE(a.residualsEqual(b.getResiduals(), mapping));
   // Without the mapping the columns differ.
   EXPECT_FALSE(a.residualsEqual(b.getResiduals(), IUMapping()));
   FileScan c({integerType, integerType});
   // Differs from a in two ways, one for each check below: the mode is Is instead of Equal,
   // although the column cannot be null and the value is the same, and one of the two residuals is
   // left out.
   c.restrict(0, Restriction::Mode::Is, Const::create(SqlValue::fromInteger(1, integerType)));
   c.addResidual(greaterThan(c.column(1), 7));
   IUMapping toC = *a.mapValues(c.getValues());
   EXPECT_FALSE(a.restrictionsEqual(c.getRestrictions(), toC));
   EXPECT_FALSE(a.residualsEqual(c.getResiduals(), toC));
}

// The closure of the empty set holds the columns that depend on nothing, which are the constant
// ones. Is 1 fixes c0 to a single value; Less 1 leaves c1 many values.
TEST_F(ScanTest, EqualityRestrictionsMakeTheirColumnConstant) {
   FileScan scan({integerType, integerType, Type(TypeTag::Varchar, false, 5)});
   scan.restrict(0, Restriction::Mode::Is, Const::create(SqlValue::fromInteger(1, integerType)));
   scan.restrict(1, Restriction::Mode::Less, Const::create(SqlValue::fromInteger(1, integerType)));
   scan.restrict(2, Restriction::Mode::Equal, Const::create(SqlValue::fromStringCopy("a", Type(TypeTag::Varchar, false, 5))));
   // The restriction stores only the pointer, so the collator must be alive when getFDs looks at
   // it.
   const Collator caseInsensitive{"en-ci", 2};
   scan.mutableRestrictions().back().collate = &caseInsensitive;
   // Called after the last restriction and its collation are set, because the dependencies are
   // computed once and then kept.
   const FDInfo& fds = scan.getFDs();
   IUSet none;
   IUSet closure = none;
   fds.computeClosure(closure);
   EXPECT_TRUE(closure.contains(scan.column(0)));
   EXPECT_FALSE(closure.contains(scan.column(1)));
   // 'A' equals 'a' under that collation: the column is not constant.
   EXPECT_FALSE(closure.contains(scan.column(2)));
}

TEST_F(ScanTest, ColumnsRestrictionsAndResidualsRoundTripThroughJSON) {
   registerTestOperators();
   // Must stay in scope until the plan is read, since it makes the reader create an empty FileScan
   // for this kind; its destructor gives the kind back to the previous factory.
   norda::test::ScopedOperatorFactory fileScan(OperatorKind::CSVScan, [](PlanReader&) -> std::unique_ptr<Operator> { return std::make_unique<FileScan>(); });
   FileScan scan({integerType, Type(TypeTag::Varchar, true, 255)});
   scan.restrict(0, Restriction::Mode::GreaterOrEqual, Const::create(SqlValue::fromInteger(3, integerType)));
   scan.addResidual(greaterThan(scan.column(0), 5));
   // A lambda restriction that names no column keeps the unset attribute.
   scan.restrict(Restriction::noAttribute, Restriction::Mode::Lambda, Const::createBool(true));
   std::string text = planText(scan);
   EXPECT_NE(text.find(R"({"name": "c1", "type": ["Varchar", 255, "nullable"], "iu": ["v2", ["Varchar", 255, "nullable"]]})"), std::string::npos) << text;
   EXPECT_NE(text.find(R"("restrictions": [{"attribute": 0, "mode": ">=", "value": )"), std::string::npos) << text;
   PlanReader reader(nullptr);
   auto plan = reader.readPlan(text);
   // Writing the plan that was read must give the same text again, so nothing was lost or
   // reordered on the way. The searches above make sure that the text held the expected keys in
   // the first place.
   EXPECT_EQ(planText(*plan), text);
   // Without predicates neither key is written.
   FileScan bare({integerType});
   EXPECT_EQ(planText(bare).find("restrictions"), std::string::npos);
   EXPECT_EQ(planText(bare).find("residuals"), std::string::npos);
}

// Covers the three shapes a restriction takes: False without operand, Open with two bounds and a
// collation, and Lambda, whose value is a whole predicate instead of a bound.
TEST_F(ScanTest, EveryRestrictionModeWritesItsKeysAndReadsBack) {
   norda::test::ScopedOperatorFactory fileScan(OperatorKind::CSVScan, [](PlanReader&) -> std::unique_ptr<Operator> { return std::make_unique<FileScan>(); });
   FileScan scan({integerType, Type(TypeTag::Varchar, true, 255), integerType});
   scan.restrict(0, Restriction::Mode::False, nullptr);
   scan.restrict(1, Restriction::Mode::Open, Const::createString("a"));
   scan.mutableRestrictions().back().value2 = Const::createString("m");
   scan.mutableRestrictions().back().collate = findCollator("de");
   // findCollator gives null for a name it does not know, and the collate key checked below would
   // then have nothing to show.
   ASSERT_TRUE(scan.mutableRestrictions().back().collate);
   scan.restrict(2, Restriction::Mode::Lambda, greaterThan(scan.column(2), 5));
   std::string text = planText(scan);
   // The first text closes right after the mode, so False writes no value keys. The last one can
   // come only from the lambda restriction, because the open range has a second bound and False
   // has no such key.
   for (const char* expected : {R"({"attribute": 0, "mode": "false"})", R"x({"attribute": 1, "mode": "()", "collate": "de", "value": )x", R"("value2": null})"})
      EXPECT_NE(text.find(expected), std::string::npos) << expected << " in " << text;
   PlanReader reader(nullptr);
   auto plan = reader.readPlan(text);
   EXPECT_EQ(planText(*plan), text);
}

TEST_F(ScanTest, MalformedRestrictionsAreRejected) {
   norda::test::ScopedOperatorFactory fileScan(OperatorKind::CSVScan, [](PlanReader&) -> std::unique_ptr<Operator> { return std::make_unique<FileScan>(); });
   // The attribute 4294967296 is 2^32, one more than a uint32_t can hold; cut to 32 bits it would
   // silently become column 0. The "[]" entry is a range with only one of its two bounds.
   for (const char* restriction : {R"({"attribute": 0, "mode": "~"})", R"({"attribute": -1, "mode": "false"})", R"({"attribute": 4294967296, "mode": "false"})", R"({"mode": "false"})",
                                   R"({"attribute": 0, "mode": "[]", "value": {"expression": "const", "value": {"type": ["Integer"], "value": 1}}})",
                                   R"({"attribute": 0, "mode": "false", "collate": "no-such-collation"})",
                                   R"({"attribute": 0, "mode": "lambda", "value": {"expression": "const", "value": {"type": ["Bool"], "value": true}}})"}) {
      std::string text = std::string(R"({"operator": "csvscan", "values": [], "restrictions": [)") + restriction + "]}";
      // Each text gets its own reader, so nothing from a rejected plan carries over to the next.
      PlanReader reader(nullptr);
      EXPECT_THROW(reader.readPlan(text), JSONException) << text;
   }
}

std::unique_ptr<Expression> constant(int64_t value, Type type = integerType) { return Const::create(SqlValue::fromInteger(value, type)); }

// With columnOnRight the operands trade places but the mode stays: Less with the constant 5 then
// means 5 < column, that is column > 5.
std::unique_ptr<Expression> compareColumn(const IU* column, Comparison::Mode mode, std::unique_ptr<Expression> value, bool columnOnRight = false, const Collator* collate = nullptr) {
   if (columnOnRight) return std::make_unique<Comparison>(std::move(value), std::make_unique<IURef>(column), mode, collate);
   return std::make_unique<Comparison>(std::make_unique<IURef>(column), std::move(value), mode, collate);
}

const Type boolType(TypeTag::Bool, false);

// A predicate on the scan's first column, given the column.
using PredicateMaker = std::function<std::unique_ptr<Expression>(const IU*)>;

// The predicates are stored as makers because the column they read exists only once the test has
// built its scan. When empties is set, the expected restrictions and residual count are not looked
// at.
struct ReorderingCase {
   const char* name;
   Type columnType;
   std::vector<PredicateMaker> predicates;
   bool empties;
   std::string restrictions;
   size_t residuals;
};

// Writes each restriction as its mode, its operands and a semicolon, so 5 < x < 10 becomes "() 5
// 10;". This keeps the expected values in the case table short.
std::string describe(const Scan& scan) {
   std::string out;
   for (auto& restriction : scan.getRestrictions()) {
      // Indexed by the numeric value of the mode, so the names must stand in the order of the
      // enum; a mode inserted in the middle would shift the ones after it.
      static const char* names[] = {"false", "=", "is", "<", "<=", ">", ">=", "[]", "(]", "[)", "()", "lambda"};
      out += names[static_cast<int>(restriction.mode)];
      for (auto* value : {restriction.value.get(), restriction.value2.get()}) {
         if (!value) continue;
         // Evaluated without any row, which works because the operands in these cases are
         // constants. Booleans go through the integer branch, so true prints as 1.
         SqlValue v = value->evaluate();
         if (v.isNull())
            out += " null";
         else if (v.getType().getBasicType() == BasicType::Varlen)
            out += " " + std::string(v.getPayload());
         else
            out += " " + std::to_string(v.getIntegerValue(v.getType()));
      }
      out += ";";
   }
   return out;
}

class ScanReorderingTest : public ::testing::TestWithParam<ReorderingCase> {
   protected:
   void SetUp() override { Thread::markStackBase(); }
};

// Predicates go in as residuals, and the pass turns those it can into restrictions, joining the
// ones on the same column. Either the scan survives with the expected restrictions and leftovers,
// or an empty relation takes its place.
TEST_P(ScanReorderingTest, ResidualsBecomeRestrictions) {
   const ReorderingCase& c = GetParam();
   std::unique_ptr<Operator> slot = std::make_unique<FileScan>(std::vector<Type>{c.columnType, integerType}, 1);
   auto* scan = static_cast<FileScan*>(slot.get());
   const IU* column = scan->column(0);
   // The column is read above the scan.
   IURef reader(column);
   for (auto& make : c.predicates) scan->addResidual(make(column));
   OptimizerContext context{IUSet()};
   bool kept = scan->optimizeRestrictions(OptimizerPass::Reordering, slot, context, {});
   if (c.empties) {
      // From here on the slot holds another operator, so the old scan pointer must not be used.
      // The column pointer stays usable because the replacement takes over the IU objects.
      ASSERT_FALSE(kept);
      ASSERT_EQ(slot->getKind(), OperatorKind::TableConstruction);
      // The empty relation defines the very IU objects read above.
      EXPECT_TRUE(slot->getProducedIUSet().contains(column));
      EXPECT_EQ(reader.getIU(), column);
      EXPECT_EQ(slot->estimateOutputCardinality(), 0);
      return;
   }
   ASSERT_TRUE(kept);
   EXPECT_EQ(slot.get(), scan);
   EXPECT_EQ(describe(*scan), c.restrictions);
   EXPECT_EQ(scan->getResiduals().size(), c.residuals);
}

// A smallint ends at 32767, so equality with 40000 can hold for no row and the case using this
// type expects an empty relation.
const Type smallintType(TypeTag::SmallInt, true);
// The two collators have the same strength and differ in name. Bounds under different collations
// order strings differently and cannot form one range, so the first becomes a restriction and the
// second remains a residual.
const Collator binaryCollation{"binary", Collator::byteWiseStrength};
const Collator otherCollation{"other", Collator::byteWiseStrength};

// Bounds on one column are intersected: x > 5 and x < 10 give an open range, x >= 3 and x <= 3
// shrink to the point 3, x > 5 and x >= 7 keep only the tighter bound, and x > 10 and x < 5 leave
// nothing. Equality with null is never true and empties the scan, while Is with null is an
// ordinary test and stays.
INSTANTIATE_TEST_SUITE_P(
   Cases, ScanReorderingTest,
   ::testing::Values(
      ReorderingCase{"NoPredicates", integerType, {}, false, "", 0},
      ReorderingCase{"OpenRange", integerType, {[](const IU* x) { return compareColumn(x, Comparison::Mode::Greater, constant(5)); }, [](const IU* x) { return compareColumn(x, Comparison::Mode::Less, constant(10)); }}, false, "() 5 10;", 0},
      ReorderingCase{"EmptyRange", integerType, {[](const IU* x) { return compareColumn(x, Comparison::Mode::Greater, constant(10)); }, [](const IU* x) { return compareColumn(x, Comparison::Mode::Less, constant(5)); }}, true, "", 0},
      ReorderingCase{"TouchingBoundsMakeAPoint", integerType, {[](const IU* x) { return compareColumn(x, Comparison::Mode::GreaterOrEqual, constant(3)); }, [](const IU* x) { return compareColumn(x, Comparison::Mode::LessOrEqual, constant(3)); }}, false, "= 3;", 0},
      ReorderingCase{"ColumnOnTheRightIsMirrored", integerType, {[](const IU* x) { return compareColumn(x, Comparison::Mode::Less, constant(5), true); }}, false, "> 5;", 0},
      ReorderingCase{"TighterBoundWins", integerType, {[](const IU* x) { return compareColumn(x, Comparison::Mode::Greater, constant(5)); }, [](const IU* x) { return compareColumn(x, Comparison::Mode::GreaterOrEqual, constant(7)); }}, false, ">= 7;", 0},
      ReorderingCase{"ConstantTheColumnCannotHold", smallintType, {[](const IU* x) { return compareColumn(x, Comparison::Mode::Equal, constant(40000)); }}, true, "", 0},
      ReorderingCase{"BooleanColumn", boolType, {[](const IU* x) { return std::make_unique<IURef>(x); }}, false, "= 1;", 0},
      ReorderingCase{"EqualityWithNull", integerType.withNullable(true), {[](const IU* x) { return compareColumn(x, Comparison::Mode::Equal, Const::createNull(Type(TypeTag::Integer, true))); }}, true, "", 0},
      ReorderingCase{"NullSafeEqualityWithNull", integerType.withNullable(true), {[](const IU* x) { return compareColumn(x, Comparison::Mode::Is, Const::createNull(Type(TypeTag::Integer, true))); }}, false, "is null;", 0},
      ReorderingCase{"DifferentCollationsStayApart", Type(TypeTag::Varchar, false, 5),
                     {[](const IU* x) { return compareColumn(x, Comparison::Mode::Greater, Const::createString("a"), false, &binaryCollation); }, [](const IU* x) { return compareColumn(x, Comparison::Mode::Less, Const::createString("c"), false, &otherCollation); }}, false, "> a;", 1},
      ReorderingCase{"AlwaysTrueResidualDisappears", integerType, {[](const IU*) { return Const::createBool(true); }}, false, "", 0},
      ReorderingCase{"NeverTrueResidualEmptiesTheScan", integerType, {[](const IU*) { return Const::createBool(false); }}, true, "", 0},
      ReorderingCase{"NullResidualCountsAsFalse", integerType, {[](const IU*) { return Const::createNullBool(); }}, true, "", 0}),
   [](const auto& info) { return std::string(info.param.name); });

// The residuals arrive in the order c2, c0, c1, so insertion order cannot give the expected
// result. c1 with 1000 distinct values goes before c0, which has no statistics set, and the string
// column c2 goes last although its count of 100000 is the highest.
TEST_F(ScanTest, RestrictionsOnColumnsWithMoreDistinctValuesComeFirstAndStringsLast) {
   std::unique_ptr<Operator> slot = std::make_unique<FileScan>(std::vector<Type>{integerType, integerType, Type(TypeTag::Varchar, false, 5)}, 1);
   auto* scan = static_cast<FileScan*>(slot.get());
   std::vector<IURef> readers;
   for (size_t i = 0; i < 3; ++i) readers.emplace_back(scan->column(i));
   const_cast<IU*>(scan->column(1))->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(1000));
   const_cast<IU*>(scan->column(2))->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(100000));
   scan->addResidual(compareColumn(scan->column(2), Comparison::Mode::Equal, Const::createString("a")));
   scan->addResidual(compareColumn(scan->column(0), Comparison::Mode::Equal, constant(1)));
   scan->addResidual(compareColumn(scan->column(1), Comparison::Mode::Equal, constant(2)));
   OptimizerContext context{IUSet()};
   ASSERT_TRUE(scan->optimizeRestrictions(OptimizerPass::Reordering, slot, context, {}));
   std::vector<uint32_t> order;
   for (auto& restriction : scan->getRestrictions()) order.push_back(restriction.attribute);
   EXPECT_EQ(order, (std::vector<uint32_t>{1, 0, 2}));
}

}
}
