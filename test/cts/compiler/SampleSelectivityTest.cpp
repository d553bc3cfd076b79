// Tests of the selectivity a scan's restrictions have on a table's sample: exact shares on a sample that holds
// the whole table, the cases that give no estimate, lambda predicates evaluated per sampled tuple, and suspect
// samples whose strings are damaged.
#include "test/cts/compiler/TableCodeTestSupport.hpp"

#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/Parameter.hpp"
#include "cts/algebra/operator/SampleSelectivity.hpp"
#include "infra/util/JSONNode.hpp"
#include "rts/runtime/sampling/Sampling.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

using algebra::Restriction;
using Mode = Restriction::Mode;

// Constants compared with attribute 0 take keyType and those compared with attribute 1 take
// valueType. Only valueType is nullable, so a NULL bound on the key has to name a nullable BigInt
// of its own.
const Type keyType(TypeTag::BigInt, false);
const Type valueType(TypeTag::Integer, true);

std::unique_ptr<algebra::Expression> key(int64_t value) { return algebra::Const::createInt(value, keyType); }

// Builds a restriction that owns its expressions. The two-bounded modes read value as the lower
// and value2 as the upper bound, Mode::Lambda carries its whole predicate in value, and
// Mode::False is built with no expression at all.
Restriction restrict(uint32_t attribute, Mode mode, std::unique_ptr<algebra::Expression> value, std::unique_ptr<algebra::Expression> value2 = nullptr) {
   Restriction restriction;
   restriction.attribute = attribute;
   restriction.mode = mode;
   restriction.value = std::move(value);
   restriction.value2 = std::move(value2);
   return restriction;
}

// Over the tables of both layouts, whose samples are packed alike.
class SampleSelectivity : public test::TableCodeTest, public testing::WithParamInterface<RelationType> {
   protected:
   SampleSelectivity() : TableCodeTest(GetParam()) {}

   // Keys 0 .. 999; the value 7 on even keys, NULL on odd ones. A thousand tuples are sampled whole.
   void fill() {
      // Even keys make up 500 rows and odd keys the other 500, which is where the shares of 0.5
      // come from. The ASSERT at the end leaves only this helper, so the calling test body still
      // runs on after a failure.
      create(1);
      createTable("t");
      commit();
      for (int64_t k = 0; k < 1000; ++k) insert("t", k, k % 2 ? std::nullopt : std::optional<int32_t>(7));
      commit();
      ASSERT_NE(table("t").getSample(), nullptr);
   }
   // count is written by the estimator. Callers preset it to 1 to tell a written count from an
   // untouched one.
   double estimate(const std::vector<Restriction>& restrictions, uint64_t& count) { return algebra::estimateSelectivityFromSample(table("t"), restrictions, count); }
   // Restrictions own their expressions through unique_ptr, so the single one is moved into the
   // list; an initializer list would have to copy it.
   double estimate(Restriction restriction) {
      std::vector<Restriction> list;
      list.push_back(std::move(restriction));
      uint64_t count = 1;
      return estimate(list, count);
   }
};

TEST_P(SampleSelectivity, RestrictionsKeepTheirShareOfTheSampledTuples) {
   onVM([&] {
      fill();
      // make builds a new restriction per call, because estimate() consumes its argument and a
      // const table of cases could not give one up.
      struct Case {
         const char* name;
         std::function<Restriction()> make;
         double share;
      };
      // Each share is the number of matching keys over 1000: k <= 250 matches 0 to 250, so 251
      // keys, and 100 < k < 199 matches 101 to 198, so 98. Comparing with NULL matches nothing and
      // gives 0.0, while Mode::Is with NULL finds the 500 odd keys.
      const Case cases[] = {
         {"k < 250", [] { return restrict(0, Mode::Less, key(250)); }, 0.25},
         {"k <= 250", [] { return restrict(0, Mode::LessOrEqual, key(250)); }, 0.251},
         {"k > 899", [] { return restrict(0, Mode::Greater, key(899)); }, 0.1},
         {"k >= 899", [] { return restrict(0, Mode::GreaterOrEqual, key(899)); }, 0.101},
         {"k = 17", [] { return restrict(0, Mode::Equal, key(17)); }, 0.001},
         {"100 <= k <= 199", [] { return restrict(0, Mode::Closed, key(100), key(199)); }, 0.1},
         {"100 < k < 199", [] { return restrict(0, Mode::Open, key(100), key(199)); }, 0.098},
         {"100 < k <= 199", [] { return restrict(0, Mode::LeftOpen, key(100), key(199)); }, 0.099},
         {"100 <= k < 199", [] { return restrict(0, Mode::RightOpen, key(100), key(199)); }, 0.099},
         // A bound of another integer type compares by value.
         {"k < 500 as integer", [] { return restrict(0, Mode::Less, algebra::Const::createInt(500, Type(TypeTag::Integer, false))); }, 0.5},
         {"v = 7", [] { return restrict(1, Mode::Equal, algebra::Const::createInt(7, valueType)); }, 0.5},
         {"v is NULL", [] { return restrict(1, Mode::Is, algebra::Const::createNull(valueType)); }, 0.5},
         {"v = NULL", [] { return restrict(1, Mode::Equal, algebra::Const::createNull(valueType)); }, 0.0},
         {"v is 7", [] { return restrict(1, Mode::Is, algebra::Const::createInt(7, valueType)); }, 0.5},
         {"v > 6", [] { return restrict(1, Mode::Greater, algebra::Const::createInt(6, valueType)); }, 0.5},
         {"v > NULL", [] { return restrict(1, Mode::Greater, algebra::Const::createNull(valueType)); }, 0.0},
         {"NULL <= k <= 5", [] { return restrict(0, Mode::Closed, algebra::Const::createNull(Type(TypeTag::BigInt, true)), key(5)); }, 0.0},
         {"6 <= v <= 7", [] { return restrict(1, Mode::Closed, algebra::Const::createInt(6, valueType), algebra::Const::createInt(7, valueType)); }, 0.5},
         {"k < 0", [] { return restrict(0, Mode::Less, key(0)); }, 0.0},
      };
      for (const Case& c : cases) EXPECT_DOUBLE_EQ(estimate(c.make()), c.share) << c.name;
      // Several restrictions hold together.
      std::vector<Restriction> both;
      // Of the keys 0 to 99 the 50 odd ones hold NULL, so 50 of 1000 tuples pass both
      // restrictions.
      both.push_back(restrict(0, Mode::Less, key(100)));
      both.push_back(restrict(1, Mode::Is, algebra::Const::createNull(valueType)));
      uint64_t count = 1;
      EXPECT_DOUBLE_EQ(estimate(both, count), 0.05);
      // The count is that of the sampled tuples, not of the 50 that match.
      EXPECT_EQ(count, 1000u);
   });
}

// An estimate of -1.0 means that nothing was measured, as opposed to 0.0, which says that no
// sampled tuple matched.
TEST_P(SampleSelectivity, WhatCannotBeMeasuredGivesNoEstimate) {
   onVM([&] {
      fill();
      std::vector<Restriction> none;
      uint64_t count = 1;
      EXPECT_EQ(estimate(none, count), -1.0);
      // With no restriction to measure, the caller's count is left as it was.
      EXPECT_EQ(count, 1u);
      EXPECT_EQ(estimate(restrict(0, Mode::False, nullptr)), -1.0);
      // A parameter has no value to compare the sampled tuples with here, unlike the constants in
      // the other cases.
      EXPECT_EQ(estimate(restrict(0, Mode::Less, std::make_unique<algebra::Parameter::ExplicitParameter>(1, keyType))), -1.0);
      // Attribute 7 lies beyond the two columns that fill() writes.
      EXPECT_EQ(estimate(restrict(7, Mode::Less, key(3))), -1.0);
      // A table whose sample holds no tuple.
      createTable("empty");
      commit();
      uint64_t emptyCount = 1;
      std::vector<Restriction> one;
      one.push_back(restrict(0, Mode::Less, key(3)));
      // Called directly, since the estimate() helpers are tied to table t.
      EXPECT_EQ(algebra::estimateSelectivityFromSample(table("empty"), one, emptyCount), -1.0);
   });
}

TEST_P(SampleSelectivity, LambdaPredicatesAreEvaluatedOnEverySampledTuple) {
   onVM([&] {
      fill();
      // The predicate refers to the column through the address of this IU, so it is declared
      // outside the lambda and outlives the restrictions built from it.
      algebra::IU column(valueType);
      auto lambda = [&] {
         // v <> 8: NULL on the odd keys, which counts as not satisfied.
         return restrict(1, Mode::Lambda, std::make_unique<algebra::Comparison>(std::make_unique<algebra::IURef>(&column), algebra::Const::createInt(8, valueType), algebra::Comparison::Mode::NotEqual, nullptr));
      };
      // The 500 even keys hold 7, and 7 <> 8 is true.
      EXPECT_DOUBLE_EQ(estimate(lambda()), 0.5);
      // With the setting off, the same predicate goes unmeasured; it holds from here to the end of
      // the scope.
      test::ScopedSetting<bool> off(sampleEstimateLambda, false);
      EXPECT_EQ(estimate(lambda()), -1.0);
   });
}

// A sample that a version writing untrustworthy samples may have left is not used for a predicate on a string
// column whose sampled strings are not valid UTF-8: the estimate is left to the value distributions and the
// column is named in a warning. Strings that are valid, other columns and sound samples are measured.
TEST_P(SampleSelectivity, ADamagedStringColumnOfASuspectSampleIsNotMeasured) {
   onVM([&] {
      create(1);
      execute("CREATE TABLE s (k bigint NOT NULL, w text)");
      execute("CREATE TABLE valid (k bigint NOT NULL, w text)");
      commit();
      // Rows bypass the text input, which would refuse the broken bytes: every tenth of s holds a cut sequence.
      auto insertText = [&](const std::string& name, int64_t key, const std::string& text) {
         // The tuple is laid out by hand: 8 bytes of key, one byte left at zero, 4 bytes of text
         // length, then the text. For "ok" that makes 9 + 4 + 2 = 15 bytes.
         std::vector<uint8_t> tuple(9);
         std::memcpy(tuple.data(), &key, 8);
         auto length = static_cast<uint32_t>(text.size());
         tuple.insert(tuple.end(), reinterpret_cast<const uint8_t*>(&length), reinterpret_cast<const uint8_t*>(&length) + 4);
         tuple.insert(tuple.end(), text.begin(), text.end());
         // The tuple is copied into the undo log's buffer, if one is handed out, before the
         // generated insert function runs.
         transaction->prepareUndoLogging(*database, tableId(name));
         if (std::byte* logged = transaction->prepareInsert(tuple.size(), *database, tableId(name))) std::memcpy(logged, tuple.data(), tuple.size());
         codegen::test::runGenerated<uint64_t>(generated(name).insertFunction, database.get(), tuple.data(), &*transaction);
      };
      for (int64_t k = 0; k < 1000; ++k) {
         // 0xC3 opens a two-byte UTF-8 sequence, and here it is the last of 128 bytes, so its
         // second byte is missing. The other 900 rows hold "ok", which leaves 100 of 1000 for w <>
         // 'ok'.
         insertText("s", k, k % 10 ? "ok" : std::string(127, 'a') + "\xC3");
         // The literal is split before "d" because a hex escape takes in every hex digit that
         // follows, and \xA4d would be read as one escape. Half of the rows differ from "ok".
         insertText("valid", k, k % 2 ? "ok" : std::string("b\xC3\xA4") + "d");
      }
      commit();
      ASSERT_NE(table("s").getSample(), nullptr);
      algebra::IU column(Type(TypeTag::Varchar, true));
      algebra::IU keyColumn(keyType);
      // The attribute number and the IU have to name the same column: 1 goes with column, 0 with
      // keyColumn.
      auto lambdaOn = [&](uint32_t attribute, algebra::IU& iu, std::unique_ptr<algebra::Expression> other) {
         std::vector<Restriction> list;
         list.push_back(restrict(attribute, Mode::Lambda,
            std::make_unique<algebra::Comparison>(std::make_unique<algebra::IURef>(&iu), std::move(other), algebra::Comparison::Mode::NotEqual, nullptr)));
         return list;
      };
      auto ok = [] { return algebra::Const::create(norda::SqlValue::fromStringCopy("ok", Type(TypeTag::Varchar, false))); };
      // The storage identifier given here is what the warning must report back below.
      const algebra::SampleSource suspect{true, StorageIdentifier{"/somewhere/db.norda", "file"}};
      struct Case {
         const char* name;
         const char* table;
         // Chooses the predicate: w <> 'ok' when true, k <> 7 when false. The latter holds for 999
         // of 1000 keys, even though table s has broken strings in its other column.
         bool onText;
         const algebra::SampleSource* source;
         double share;
      };
      const algebra::SampleSource sound;
      const Case cases[] = {
         {"broken strings of a sound sample", "s", true, &sound, 0.1},
         {"broken strings of a suspect sample", "s", true, &suspect, -1.0},
         {"valid strings of a suspect sample", "valid", true, &suspect, 0.5},
         {"another column of a suspect sample", "s", false, &suspect, 0.999},
      };
      for (const Case& c : cases) {
         // A new capture per case keeps a warning of one case from being counted in the next.
         test::LogCapture capture;
         uint64_t count = 1;
         std::vector<Restriction> list = c.onText ? lambdaOn(1, column, ok()) : lambdaOn(0, keyColumn, key(7));
         EXPECT_DOUBLE_EQ(algebra::estimateSelectivityFromSample(table(c.table), list, count, *c.source), c.share) << c.name;
         std::vector<std::unique_ptr<JSONNode>> warnings = capture.records("sample-corrupt-utf8-column");
         // Exactly the case without an estimate must warn, and only once. This has to be an
         // ASSERT, as warnings[0] is read below.
         ASSERT_EQ(warnings.size(), c.share < 0 ? 1u : 0u) << c.name;
         if (warnings.empty()) continue;
         const JSONNode& value = warnings[0]->findChild("v");
         EXPECT_EQ(value.findChild("storage-id").findChild("provider").readString(), "file");
         EXPECT_EQ(value.findChild("storage-id").findChild("path").readString(), "/somewhere/db.norda");
         EXPECT_EQ(value.findChild("relation").readString(), "s");
         EXPECT_EQ(value.findChild("column").readString(), "w");
         EXPECT_EQ(warnings[0]->findChild("sev").readString(), "warning");
      }
   });
}

// Runs each test once per layout. The generator supplies readable test names, which gtest requires
// to be unique and free of special characters.
INSTANTIATE_TEST_SUITE_P(Layouts, SampleSelectivity, testing::Values(RelationType::ColumnDynamic, RelationType::Block),
   [](const testing::TestParamInfo<RelationType>& info) { return std::string(info.param == RelationType::Block ? "Block" : "ColumnDynamic"); });

}
}
