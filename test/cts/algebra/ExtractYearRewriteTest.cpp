// Tests of the rewrite of comparisons of EXTRACT(YEAR ...) with a constant year into ranges of the operand: the
// same truth values at the year boundaries for dates, timestamps and instants in several zones, the shape of
// the ranges, and the comparisons left alone.
#include "ExpressionFixtures.hpp"
#include "ExpressionText.hpp"

#include "cts/algebra/Cast.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "rts/runtime/zone/ZoneInfo.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <string>
#include <vector>

namespace norda::algebra::test {
namespace {

using CMode = Comparison::Mode;

const Type dateType(TypeTag::Date, false);
const Type timestampType(TypeTag::Timestamp, false);
const Type instantType(TypeTag::TimestampTZ, false);

// Holds the null-safe modes Is and IsNot beside the ordinary six, so the loops over it also cover
// the forms that treat NULL as a comparable value.
const CMode allModes[] = {CMode::Equal, CMode::NotEqual, CMode::Is,      CMode::IsNot,
                          CMode::Less,  CMode::LessOrEqual, CMode::Greater, CMode::GreaterOrEqual};

std::unique_ptr<Expression> yearOf(std::unique_ptr<Expression> operand) {
   return std::make_unique<UnaryExpression>(std::move(operand), FunctionDescriptor::extractYear);
}

std::unique_ptr<Expression> compare(std::unique_ptr<Expression> left, CMode mode, std::unique_ptr<Expression> right) {
   return std::make_unique<Comparison>(std::move(left), std::move(right), mode, nullptr);
}

// Searches the rendered text of the whole tree, so a call left at any depth is found, such as one
// below a cast or a NOT.
bool callsExtractYear(const Expression& expression) { return expressionText(expression).find("extractyear") != std::string::npos; }

class ExtractYearRewriteTest : public ExpressionTest {
   protected:
   // This sets the zone that evaluation uses, while yearStart reads the zone member. A test that
   // changes one has to change the other, or its samples lie at the wrong instants.
   void useZone(const char* name) { session.setParameter("time_zone", {name}); }

   // January 1 of the year at midnight as a value of the type, in the session's zone for an instant.
   uint64_t yearStart(int32_t year, Type type) {
      // A date has no zone, and a plain timestamp is taken as local time without conversion. Only
      // an instant is shifted: for America/New_York the start of 2020 is 05:00 UTC on January 1,
      // and for Australia/Lord_Howe, on summer time then, it is 13:00 UTC on December 31, 2019.
      if (type.getTag() == TypeTag::Date) return DateTimeRuntime::makeDate(year, 1, 1);
      uint64_t local = DateTimeRuntime::makeTimestamp(year, 1, 1, 0, 0, 0);
      if (type.getTag() == TypeTag::Timestamp) return local;
      const std::string& name = zone;
      return ZoneInfo::lookup(name.data(), static_cast<uint32_t>(name.size()))->localToUtc(local);
   }

   std::unique_ptr<Expression> rewritten(std::unique_ptr<Expression> comparison, bool asPredicate = false,
                                         OptimizerPass pass = OptimizerPass::PredicatePushdown) {
      // The optimizer works on the owning pointer and may replace the tree, so the comparison is
      // passed by value and the caller gets back whatever the pointer holds afterwards.
      optimizeIn(comparison, pass, asPredicate);
      return comparison;
   }

   // The order of these members matters: the transaction points to the session and current refers
   // to the transaction, so they are built in this order and destroyed in reverse.
   norda::test::ConfigurationSession session;
   TransactionBase transaction{&session};
   norda::test::CurrentTransaction current{transaction};
   std::string zone = "UTC";
};

TEST_F(ExtractYearRewriteTest, RangesHoldExactlyWhereTheYearComparisonHolds) {
   struct Operand {
      Type type;
      const char* zone;
   } operands[] = {
      {dateType, "UTC"},
      {dateType.withNullable(true), "UTC"},
      {timestampType, "Europe/Berlin"},
      {instantType, "UTC"},
      {instantType.withNullable(true), "America/New_York"},
      {instantType, "Australia/Lord_Howe"},
   };
   for (const Operand& operand : operands) {
      zone = operand.zone;
      useZone(operand.zone);
      // The years are the two ends of the accepted range and one between them. Year 1 is the
      // lowest, since year 0 is left alone, and 294275 is the highest, since its range needs the
      // start of 294276 as the upper bound.
      for (int32_t year : {1, 2020, 294275}) {
         const uint64_t start = yearStart(year, operand.type), next = yearStart(year + 1, operand.type);
         std::vector<SqlValue> samples;
         // The samples are the last value before the year, its first, its last, and the first of
         // the next year. A bound that is off by one step, or that uses the wrong inclusive
         // comparison, gives a different result at one of them.
         for (uint64_t value : {start - 1, start, next - 1, next})
            samples.push_back(SqlValue::fromInteger(static_cast<int64_t>(value), operand.type));
         if (operand.type.isNullable()) samples.push_back(SqlValue::makeDefault(operand.type));
         for (CMode mode : allModes)
            for (bool asPredicate : {false, true}) {
               IU x{operand.type};
               std::unique_ptr<Expression> original = compare(yearOf(ref(x)), mode, number(year));
               // The copy has to be taken before the original is moved into the rewrite. It is
               // never optimized, so it still computes the year and serves as the expected result.
               std::unique_ptr<Expression> reference = original->clone();
               std::unique_ptr<Expression> range = rewritten(std::move(original), asPredicate);
               std::string label = std::string(operand.zone) + " year " + std::to_string(year) + " " + expressionText(*range);
               bool nullSafe = mode == CMode::Is || mode == CMode::IsNot;
               // The null-safe forms are left alone over a nullable operand.
               EXPECT_EQ(callsExtractYear(*range), nullSafe && operand.type.isNullable()) << label;
               for (const SqlValue& sample : samples) {
                  IUBindings bindings;
                  bindings.emplace(&x, sample);
                  // The values are compared as text, so a NULL result is told apart from false.
                  // The rewrite has to keep that difference even when the comparison is used as a
                  // predicate.
                  EXPECT_EQ(valueText(range->evaluate(&bindings)), valueText(reference->evaluate(&bindings))) << label << " at " << valueText(sample);
               }
            }
      }
   }
}

TEST_F(ExtractYearRewriteTest, EachModeBecomesItsRange) {
   IU d{dateType};
   struct Case {
      CMode mode;
      CMode becomes;
      int32_t boundYear;
   } single[] = {
      {CMode::Less, CMode::Less, 2020},
      {CMode::LessOrEqual, CMode::Less, 2021},
      {CMode::Greater, CMode::GreaterOrEqual, 2021},
      {CMode::GreaterOrEqual, CMode::GreaterOrEqual, 2020},
   };
   for (const Case& c : single)
      EXPECT_TRUE(sameTree(*rewritten(compare(yearOf(ref(d)), c.mode, number(2020))),
                           *compare(ref(d), c.becomes, Const::create(SqlValue::fromInteger(DateTimeRuntime::makeDate(c.boundYear, 1, 1), dateType)))));
   // Builds the expected range for 2020, d >= 2020-01-01 and d < 2021-01-01. It makes a new tree
   // per call because the NOT form below takes ownership of its operand.
   auto within = [&] {
      BuiltinExpression::Arguments bounds;
      bounds.push_back(compare(ref(d), CMode::GreaterOrEqual, Const::create(SqlValue::fromInteger(DateTimeRuntime::makeDate(2020, 1, 1), dateType))));
      bounds.push_back(compare(ref(d), CMode::Less, Const::create(SqlValue::fromInteger(DateTimeRuntime::makeDate(2021, 1, 1), dateType))));
      return std::make_unique<BuiltinExpression>(std::move(bounds), FunctionDescriptor::andFunction, nullptr);
   };
   // Is may share the range of Equal here because d isn't nullable, so neither side can be NULL.
   for (CMode mode : {CMode::Equal, CMode::Is}) EXPECT_TRUE(sameTree(*rewritten(compare(yearOf(ref(d)), mode, number(2020))), *within()));
   for (CMode mode : {CMode::NotEqual, CMode::IsNot})
      EXPECT_TRUE(sameTree(*rewritten(compare(yearOf(ref(d)), mode, number(2020))), UnaryExpression(within(), FunctionDescriptor::notFunction)));
   // A constant year on the left is moved to the right first; a year under a cast to bigint and
   // integer-valued constants of the other integer types are years too.
   EXPECT_FALSE(callsExtractYear(*rewritten(compare(number(2020), CMode::Less, yearOf(ref(d))))));
   EXPECT_FALSE(callsExtractYear(*rewritten(compare(std::make_unique<Cast>(yearOf(ref(d)), Type(TypeTag::BigInt, false), Cast::Mode::Trap), CMode::Equal,
                                                    Const::createInt(2020, Type(TypeTag::BigInt, false))))));
   EXPECT_FALSE(callsExtractYear(*rewritten(compare(yearOf(ref(d)), CMode::Equal, Const::createInt(2020, Type(TypeTag::SmallInt, false))))));
   // With scale 0 the stored integer 2020 is the year itself. The numeric with scale 2 in the next
   // test stores 202000 for 2020.00 and isn't taken as a year.
   EXPECT_FALSE(callsExtractYear(
      *rewritten(compare(yearOf(ref(d)), CMode::Equal, Const::create(SqlValue::fromInteger(2020, Type(TypeTag::Numeric, false, 10, 0)))))));
}

TEST_F(ExtractYearRewriteTest, ComparisonsOutsideTheRewriteStay) {
   IU d{dateType};
   std::vector<std::pair<const char*, std::unique_ptr<Expression>>> cases;
   cases.emplace_back("year 0", compare(yearOf(ref(d)), CMode::Equal, number(0)));
   cases.emplace_back("a year before Christ", compare(yearOf(ref(d)), CMode::Greater, number(-5)));
   // The bound for this mode would be the start of 294276 itself, yet the comparison is left
   // alone: the limit is on the year constant and is the same for the modes that need the
   // following year's start.
   cases.emplace_back("a year whose successor starts past the timestamp range", compare(yearOf(ref(d)), CMode::Less, number(294276)));
   cases.emplace_back("a NULL year", compare(yearOf(ref(d)), CMode::Equal, nullOf(nullableInteger)));
   cases.emplace_back("a double", compare(yearOf(ref(d)), CMode::Equal, Const::create(SqlValue::fromDouble(2020.0, Type(TypeTag::Double, false)))));
   cases.emplace_back("a numeric with a scale",
                      compare(yearOf(ref(d)), CMode::Equal, Const::create(SqlValue::fromInteger(202000, Type(TypeTag::Numeric, false, 10, 2)))));
   // A smallint ends at 32767 while years go beyond that, so this trapping cast can fail for some
   // operands, and a range would drop the failure. The cast to bigint holds each year and is
   // looked through.
   cases.emplace_back("a year under a cast to smallint",
                      compare(std::make_unique<Cast>(yearOf(ref(d)), Type(TypeTag::SmallInt, false), Cast::Mode::Trap), CMode::Equal,
                              Const::createInt(2020, Type(TypeTag::SmallInt, false))));
   // Equality needs two bounds, and each would evaluate the volatile operand on its own, so one
   // row could be tested with two different values.
   cases.emplace_back("the year of a volatile value as a range", compare(yearOf(volatileCall(dateType)), CMode::Equal, number(2020)));
   // Outside the pass PredicatePushdown, which would settle a comparison with NULL by itself.
   for (auto& [label, comparison] : cases) EXPECT_TRUE(callsExtractYear(*rewritten(std::move(comparison), true, OptimizerPass::Reordering))) << label;
   // A bound of a volatile value is a single comparison, which evaluates it once.
   EXPECT_FALSE(callsExtractYear(*rewritten(compare(yearOf(volatileCall(dateType)), CMode::Less, number(2020)))));
}

TEST_F(ExtractYearRewriteTest, TheSettingOffLeavesEveryComparison) {
   IU d{dateType};
   // The override lasts until resetAllParameters below. The comparison that is rewritten after the
   // reset shows that the setting, and not the form of the expressions, kept the others unchanged.
   session.setGlobalSettingOverride(optimizeExtractYear, "false");
   for (CMode mode : allModes) EXPECT_TRUE(callsExtractYear(*rewritten(compare(yearOf(ref(d)), mode, number(2020))))) << static_cast<int>(mode);
   session.resetAllParameters();
   EXPECT_FALSE(callsExtractYear(*rewritten(compare(yearOf(ref(d)), CMode::Equal, number(2020)))));
}

}
}
