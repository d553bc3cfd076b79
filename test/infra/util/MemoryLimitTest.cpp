// Tests of bounded quantities and memory limits: resolution, text forms, JSON and signatures.
#include "infra/util/MemoryLimit.hpp"

#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/LocalizedString.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace norda {
namespace {

// Checks how a quantity, given as a share or as bytes with a lower and an upper bound, is resolved
// against a total, and how it is read from and written to text and JSON. Two tables drive the
// parameterized tests for resolving and for text forms. Two helpers take a quantity through the
// JSON mapping in each direction, so that a written value can be read back and compared. The
// signature tests compare quantities that are equal or differ in a single field.
constexpr uint64_t all = BoundedQuantity::unbounded;

// Resolving the quantity against the total must give the expected number of bytes.
struct ResolveCase {
   const char* name;
   BoundedQuantity quantity;
   uint64_t total;
   uint64_t expected;
};

void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }

class ResolveTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTest, Resolves) { EXPECT_EQ(GetParam().quantity.resolve(GetParam().total), GetParam().expected); }

// A share is multiplied by the total and rounded: 0.5 of 1001 is 500.5 and becomes 501. The bounds
// follow, the upper one first: with bounds 10 and 5, half of 100 is 50, is cut to 5 and then
// raised to 10, so the minimum wins. The huge totals are there because a double cannot hold every
// 64-bit number, and the result must neither overflow nor wrap.
INSTANTIATE_TEST_SUITE_P(Quantities, ResolveTest,
   ::testing::Values(ResolveCase{"HalfOfEven", BoundedQuantity::relative(0.5), 1000, 500},
      ResolveCase{"HalfOfOddRoundsUp", BoundedQuantity::relative(0.5), 1001, 501},
      ResolveCase{"NoneOfTotal", BoundedQuantity::relative(0), 1000, 0},
      ResolveCase{"AllOfTotal", BoundedQuantity::relative(1), 12345, 12345},
      ResolveCase{"AllOfHugeTotal", BoundedQuantity::relative(1), all, all},
      ResolveCase{"HalfOfHugeTotal", BoundedQuantity::relative(0.5), all, uint64_t{1} << 63},
      ResolveCase{"AbsoluteIgnoresTotal", BoundedQuantity::absolute(4ull << 30), 7, 4ull << 30},
      ResolveCase{"AbsoluteRaisedToMinimum", BoundedQuantity::absolute(5, 10), 0, 10},
      ResolveCase{"AbsoluteCutToMaximum", BoundedQuantity::absolute(50, 0, 20), 0, 20},
      ResolveCase{"RelativeRaisedToMinimum", BoundedQuantity::relative(0.01, 10), 100, 10},
      ResolveCase{"RelativeCutToMaximum", BoundedQuantity::relative(0.9, 0, 50), 100, 50},
      ResolveCase{"MinimumWinsOverCrossedBounds", BoundedQuantity::relative(0.5, 10, 5), 100, 10}),
   [](const ::testing::TestParamInfo<ResolveCase>& info) { return info.param.name; });

// The flag decides whether a text of zero means a limit of zero bytes or no limit. The shown text
// may be coarser than the value.
struct TextCase {
   const char* name;
   const char* text;
   bool zeroIsLimit;
   BoundedQuantity expected;
   const char* shown;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class MemoryLimitTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(MemoryLimitTextTest, ReadsAndShows) {
   const TextCase& c = GetParam();
   auto result = MemoryLimit::fromString(c.text, c.zeroIsLimit);
   // The message is read only on failure, when it says why the text was refused.
   ASSERT_TRUE(result.isSuccess()) << result.message->original();
   EXPECT_TRUE(result.value == c.expected);
   EXPECT_EQ(result.value.toString(), c.shown);
   EXPECT_EQ(result.value.toJSON(), std::string("\"") + c.shown + "\"");
}

// Showing a value may lose bytes: 12345 is 12 KiB and 57 bytes and appears as 12k, which would
// read back as 12288. Smaller units are kept while the number is low, so 1536 stays in bytes and 4
// GiB appears as 4096m. The unlimited value has no special word and is cut to whole tebibytes.
INSTANTIATE_TEST_SUITE_P(Texts, MemoryLimitTextTest,
   ::testing::Values(TextCase{"Percentage", "50%", false, BoundedQuantity::relative(0.5), "50%"},
      TextCase{"NoPercent", "0%", false, BoundedQuantity::relative(0), "0%"},
      TextCase{"Gibibytes", "4g", false, BoundedQuantity::absolute(4ull << 30), "4096m"},
      TextCase{"FractionalKibibytes", "1.5k", false, BoundedQuantity::absolute(1536), "1536"},
      TextCase{"PlainBytes", "12345", false, BoundedQuantity::absolute(12345), "12k"},
      TextCase{"ZeroIsUnlimited", "0", false, BoundedQuantity::absolute(all), "16777215t"},
      TextCase{"ZeroCountsAsLimit", "0", true, BoundedQuantity::absolute(0), "0"}),
   [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST(MemoryLimitTest, MalformedTextsFailWithOneMessage) {
   // The list covers an empty text, a doubled sign, no number, shares below 0 and above 100
   // percent, and an unknown unit. All share one message, so a caller cannot tell them apart by
   // it.
   for (const char* text : {"", "12%%", "abc", "-5%", "101%", "5x"}) {
      auto result = MemoryLimit::fromString(text, false);
      ASSERT_FALSE(result.isSuccess()) << text;
      EXPECT_STREQ(result.message->original(),
         "memory limit must either be a percentage value or an absolute value in kibi (k), mebi (m), gibi (g), or "
         "tebi (t) bytes")
         << text;
   }
}

TEST(MemoryLimitTest, SettingInterpreterCarriesTheZeroFlag) {
   // Without an argument the interpreter takes zero as a real limit; with false it takes zero as
   // no limit.
   MemoryLimitSettingInterpreter counting, unlimited(false);
   EXPECT_EQ(counting.interpret("0").value.resolve(100), 0u);
   EXPECT_EQ(unlimited.interpret("0").value.resolve(100), BoundedQuantity::unbounded);
   EXPECT_EQ(counting.interpret("25%").value.resolve(100), 25u);
   EXPECT_FALSE(counting.interpret("lots").isSuccess());
   // 3 << 20 is 3145728 bytes, or 3072 KiB, and is shown in that unit rather than as 3m.
   EXPECT_EQ(counting.toString(MemoryLimit(BoundedQuantity::absolute(3 << 20))), "3072k");
   EXPECT_EQ(counting.toJSON(MemoryLimit(BoundedQuantity::relative(0.5))), "\"50%\"");
}

BoundedQuantity readJSON(const std::string& text) {
   std::unique_ptr<JSONNode> root = JSONReader::parse(text);
   // The reader works through the address of this cursor, which points into the tree that root
   // owns, so both have to outlive the reading.
   JSONNode* cursor = root.get();
   json::IO io(&cursor, nullptr, false);
   BoundedQuantity value;
   json::ValueIO<BoundedQuantity>::input(io, value);
   return value;
}

std::string writeJSON(const BoundedQuantity& value) {
   LeanStringStream<256> out;
   // The writer refers to the stream, so the text is taken only after the value has been written.
   JSONDocWriter writer(out, JSONWriter::AllowOverride::Yes, JSONWriter::Style::Compact);
   json::IO io(writer, nullptr, 0);
   json::ValueIO<BoundedQuantity>::output(io, value);
   return out.str();
}

TEST(MemoryLimitTest, JsonFormRoundTrips) {
   BoundedQuantity absolute = readJSON(R"({"unit": "absolute", "value": 3, "minValue": 0, "maxValue": 10})");
   EXPECT_TRUE(absolute == BoundedQuantity::absolute(3, 0, 10));
   // The unbounded value is included because it has to come back to the last digit; a detour
   // through a double would change it.
   for (BoundedQuantity value : {BoundedQuantity::absolute(3, 0, 10), BoundedQuantity::relative(0.25, 7, all),
           BoundedQuantity::absolute(all)}) {
      std::string text = writeJSON(value);
      EXPECT_TRUE(readJSON(text) == value) << text;
   }
   // The text is compared as a whole, which fixes the order of the keys and the spacing too.
   EXPECT_EQ(writeJSON(BoundedQuantity::relative(0.25, 7, 9)), R"({"unit": "relative", "value": 0.25, "minValue": 7, "maxValue": 9})");
}

TEST(MemoryLimitTest, JsonFormRequiresEveryKeyAndAKnownUnit) {
   // The three texts lack maxValue, name an unknown unit and carry a surplus key. None of them may
   // be read with a default or by skipping a part.
   EXPECT_ANY_THROW(readJSON(R"({"unit": "absolute", "value": 3, "minValue": 0})"));
   EXPECT_ANY_THROW(readJSON(R"({"unit": "proportional", "value": 3, "minValue": 0, "maxValue": 10})"));
   EXPECT_ANY_THROW(readJSON(R"({"unit": "absolute", "value": 3, "minValue": 0, "maxValue": 10, "extra": 1})"));
}

TEST(MemoryLimitTest, SignatureCoversEveryFieldAndIgnoresTheSignOfZero) {
   // The two zeros compare equal but have different bits, so a signature over the raw bits would
   // tell equal quantities apart.
   EXPECT_EQ(BoundedQuantity::relative(-0.0).signature(), BoundedQuantity::relative(0.0).signature());
   EXPECT_EQ(BoundedQuantity::absolute(5).signature(), BoundedQuantity::absolute(5).signature());
   uint64_t base = BoundedQuantity::absolute(5, 1, 9).signature();
   // Each line changes one field against the base, so a field left out of the signature fails its
   // own line.
   EXPECT_NE(BoundedQuantity::absolute(6, 1, 9).signature(), base);
   EXPECT_NE(BoundedQuantity::absolute(5, 2, 9).signature(), base);
   EXPECT_NE(BoundedQuantity::absolute(5, 1, 8).signature(), base);
   // All numbers are the same here and only the unit differs, so the unit has to be part of the
   // signature.
   EXPECT_NE(BoundedQuantity::relative(0, 0, all).signature(), BoundedQuantity::absolute(0, 0, all).signature());
}

}
}
