// Tests of the fixed-width types: parsing fields, reading and writing streams, conversions, order,
// hashing and moving numbers in and out of direct columns.
#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/types/ScalarType.hpp"
#include "rts/rvx/types/TextFields.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

namespace norda::rvx {
namespace {

// Runs the fixed-width types through their text and column operations and compares the results as
// raw bit patterns, so that negative numbers, reals and null sentinels can be stated exactly. The
// helpers turn bits into values and values back into bits or text; tables of cases drive parsing,
// stream reading, writing and conversion. A typed suite then holds the batch operations against
// the single-value ones on random rows. A null takes two forms throughout: a value without data,
// and a value whose bytes equal the sentinel of its type.
class ScalarTypes : public testing::Test {
   protected:
   void SetUp() override { InitializeTypeSystem(); }
};

const usrtype* type(const char16_t* code) {
   // The parameterized suites have no SetUp of their own, so the lookup initializes the type
   // system itself; repeated calls keep the existing objects.
   InitializeTypeSystem();
   return builtin::instance(code);
}

// A value's bytes as a little-endian number.
uint64_t bitsOf(const typed_value& value) {
   // Starting from zero leaves the upper bytes clear for narrow types: a tiny of -5 comes back as
   // 0xFB, without sign extension. The value must have data and be at most eight bytes long.
   uint64_t bits = 0;
   std::memcpy(&bits, value.data, value.length);
   return bits;
}

typed_value number(const char16_t* code, uint64_t bits) {
   const usrtype* t = type(code);
   // The first size bytes of the number are taken, which are its low bytes on a little-endian
   // machine. The false asks for a copy, as bits is gone once the function returns.
   return typed_value(t, &bits, t->size, false);
}

std::string text(const typed_value& value) {
   std::ostringstream out;
   value.type->write(out, value);
   return out.str();
}

// Failure and null are separate results: " NuLl " is a null without failure, and so is 255 for
// uchr, whose bits are the sentinel. The bits are compared for non-null results.
struct ParseCase {
   const char16_t* code;
   std::string field;
   bool failed;
   bool null;
   uint64_t bits;
};

// Shows the field in the test output instead of a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& os, const ParseCase& c) {
   return os << "'" << c.field << "'";
}

class ScalarParse : public testing::TestWithParam<ParseCase> {};

TEST_P(ScalarParse, ReadsTheFieldOrLeavesNull) {
   const ParseCase& c = GetParam();
   typed_value out;
   // The padding reveals a parser that looks outside its range. The end is exclusive: "1,234"
   // becomes nine characters, and the field runs from 2 up to but not including 7. An empty field
   // has start and end both at 2.
   std::string padded = "##" + c.field + "##";
   EXPECT_EQ(type(c.code)->parse(out, 2, static_cast<uint32_t>(padded.size() - 2), padded.c_str()), c.failed);
   EXPECT_EQ(out.type, type(c.code));
   EXPECT_EQ(out.isNull(), c.null);
   if (!c.null) {
      EXPECT_EQ(bitsOf(out), c.bits);
   }
}

constexpr uint64_t day2000 = 2451544;
// Times count in tenths of a millisecond: 60 seconds times 10000 is 600000, and a whole day is
// 864000000.
constexpr uint64_t minute = 600000;

INSTANTIATE_TEST_SUITE_P(Fields, ScalarParse,
   testing::Values(ParseCase{u"short", "1,234", false, false, 1234}, ParseCase{u"short", "1234,567", true, true, 0},
      ParseCase{u"short", "1,23", true, true, 0}, ParseCase{u"short", ",123", true, true, 0},
      ParseCase{u"short", "1,234,", true, true, 0}, ParseCase{u"long", "(12)", false, false, 0xFFFFFFF4},
      ParseCase{u"long", " +7 ", false, false, 7}, ParseCase{u"long", "", true, true, 0}, ParseCase{u"long", "   ", true, true, 0},
      ParseCase{u"long", " NuLl ", false, true, 0}, ParseCase{u"long", "2147483648", true, true, 0},
      ParseCase{u"bigint", "-9,223,372,036,854,775,807", false, false, 0x8000000000000001},
      ParseCase{u"usht", "-5", true, true, 0}, ParseCase{u"tiny", "127", false, false, 127},
      ParseCase{u"tiny", "-128", true, true, 0}, ParseCase{u"uchr", "255", false, true, 0}, ParseCase{u"uchr", "256", true, true, 0},
      ParseCase{u"oid", "18446744073709551614", false, false, 0xFFFFFFFFFFFFFFFE}, ParseCase{u"bit", "T", false, false, 1},
      ParseCase{u"bit", " f", false, false, 0}, ParseCase{u"bit", "true", true, true, 0}, ParseCase{u"bit", "0", true, true, 0},
      ParseCase{u"bit", "1", true, true, 0}, ParseCase{u"bit", "NULL", false, true, 0},
      ParseCase{u"float", "0.5", false, false, 0x3F000000}, ParseCase{u"float", "0.1", true, true, 0},
      ParseCase{u"float", "(1,000)", false, false, 0xC47A0000}, ParseCase{u"float", "16777217", true, true, 0},
      ParseCase{u"float", "16,777,216", false, false, 0x4B800000}, ParseCase{u"float", "1e3", true, true, 0},
      ParseCase{u"float", ".", false, false, 0}, ParseCase{u"float", "-.", false, false, 0x80000000},
      ParseCase{u"float", "5%", true, true, 0}, ParseCase{u"float", "(50%)", false, false, 0xBF000000},
      ParseCase{u"double", "0.1", false, false, 0x3FB999999999999A}, ParseCase{u"double", "1,234.5", false, false, 0x40934A0000000000},
      ParseCase{u"double", "null", false, true, 0}, ParseCase{u"date", "2000-01-01", false, false, day2000},
      ParseCase{u"date", "2000-1-1", false, false, day2000}, ParseCase{u"date", "0-01-01", true, true, 0},
      ParseCase{u"date", "2000-13-01", true, true, 0}, ParseCase{u"date", "2000-01-32", true, true, 0},
      ParseCase{u"date", "2000/01/01", true, true, 0}, ParseCase{u"date", "2000-01-01x", true, true, 0},
      ParseCase{u"date", "1900-02-29", false, false, 2415079}, ParseCase{u"date", "2023-02-31", false, false, 2460006},
      ParseCase{u"datetime", "2000-01-01 12:30", false, false, day2000 * 864000000 + 450000000},
      ParseCase{u"datetime", "2000-01-01T12:30:45.123456Z", false, false, day2000 * 864000000 + 450451234},
      ParseCase{u"datetime", "2000-01-01", true, true, 0}, ParseCase{u"datetime", "2000-01-01 24:00", true, true, 0},
      ParseCase{u"datetime", "2000-01-01T", true, true, 0}, ParseCase{u"duration", "12:34", false, false, 754 * minute},
      ParseCase{u"duration", "1:02:03.5", false, false, 37235000}, ParseCase{u"duration", "12:34:", false, false, 754 * minute},
      ParseCase{u"duration", ":30", false, false, 30 * minute}, ParseCase{u"duration", "-1:00", true, true, 0},
      ParseCase{u"duration", "1:02:03:04", true, true, 0}, ParseCase{u"duration", "12:34.5", true, true, 0},
      ParseCase{u"duration", "12:", true, true, 0}, ParseCase{u"duration", "24:00", true, true, 0}));

// The state of the stream is independent of null: "nope 5" yields a null on a good stream, while
// 40000 for a short fails the stream yet leaves 32767 as the value.
struct ReadCase {
   const char16_t* code;
   std::string text;
   bool null;
   uint64_t bits;
   bool failed;
   // What the stream still holds afterwards.
   std::string rest;
};

std::ostream& operator<<(std::ostream& os, const ReadCase& c) {
   return os << "'" << c.text << "'";
}

class ScalarRead : public testing::TestWithParam<ReadCase> {};

TEST_P(ScalarRead, ReadsOneValueFromTheStream) {
   const ReadCase& c = GetParam();
   std::istringstream in(c.text);
   typed_value out;
   type(c.code)->read(in, out);
   EXPECT_EQ(out.isNull(), c.null);
   if (!c.null) {
      EXPECT_EQ(bitsOf(out), c.bits);
   }
   // This has to come before clear(), which wipes the failure.
   EXPECT_EQ(in.fail(), c.failed);
   in.clear();
   // Stream buffer iterators skip no blanks, so the remainder keeps its leading space, as in " 5".
   std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
   EXPECT_EQ(rest, c.rest);
}

// Reading is looser than parsing. One-byte numbers wrap: 300 - 256 is 44 for tiny, and 128 becomes
// 0x80, its null. Durations are counted from the right, ending in seconds: "7" is 7 seconds,
// "-1:30" is -90 seconds or -900000, and "1:02:03:04" starts with a day, 93784 seconds in all.
// Fractions are rounded here, so 3.99996 seconds become 4.
INSTANTIATE_TEST_SUITE_P(Streams, ScalarRead,
   testing::Values(ReadCase{u"tiny", "300", false, 44, false, ""}, ReadCase{u"tiny", "128", true, 0, false, ""},
      ReadCase{u"uchr", "256", false, 0, false, ""}, ReadCase{u"bit", "x", true, 0, true, "x"},
      ReadCase{u"bit", "true", false, 1, false, "rue"}, ReadCase{u"long", "nope 5", true, 0, false, " 5"},
      ReadCase{u"long", " -42 x", false, 0xFFFFFFD6, false, " x"}, ReadCase{u"short", "40000", false, 32767, true, ""},
      ReadCase{u"duration", "-1:30", false, uint64_t(-900000), false, ""},
      ReadCase{u"duration", "1:02:03:04", false, 937840000, false, ""}, ReadCase{u"duration", "7", false, 70000, false, ""},
      ReadCase{u"duration", "1:2:3.99996", false, 37240000, false, ""},
      ReadCase{u"date", "2000-01-01", false, day2000, false, ""},
      ReadCase{u"datetime", "2000-01-01 12:00:00.5", false, day2000 * 864000000 + 432005000, false, ""}));

TEST_F(ScalarTypes, WritesTheTextForms) {
   struct Case {
      const char16_t* code;
      uint64_t bits;
      const char* text;
   };
   double big = 1234567.0, half = 1234.5;
   uint64_t bigBits, halfBits;
   std::memcpy(&bigBits, &big, 8);
   std::memcpy(&halfBits, &half, 8);
   // A fraction is written with four digits and left out when zero. Days appear in a duration once
   // there is one: 864005000 is a day plus 5000 units, hence "1:00:00:00.5000". Doubles show six
   // significant digits, which turns 1234567 into 1.23457e+06. A bit that is neither 0 nor 1 is
   // written as its number.
   for (const Case& c : {Case{u"long", 0x80000000, "NULL"}, Case{u"tiny", 0xFB, "-5"}, Case{u"uchr", 200, "200"},
           Case{u"bit", 1, "t"}, Case{u"bit", 0, "f"}, Case{u"bit", 2, "2"}, Case{u"usht", 65534, "65534"},
           Case{u"oid", 0xFFFFFFFFFFFFFFFE, "18446744073709551614"}, Case{u"double", halfBits, "1234.5"},
           Case{u"double", bigBits, "1.23457e+06"}, Case{u"datetime", day2000 * 864000000, "2000-01-01 00:00:00"},
           Case{u"datetime", day2000 * 864000000 + 432005000, "2000-01-01 12:00:00.5000"},
           Case{u"duration", uint64_t(-10000), "-00:00:01"}, Case{u"duration", 37230000, "01:02:03"},
           Case{u"duration", 864005000, "1:00:00:00.5000"}, Case{u"date", 0, "-4713-01-02"},
           Case{u"date", 0xFFFFFFFF, "NULL"}, Case{u"datetime", ~0ull, "NULL"}})
      EXPECT_EQ(text(number(c.code, c.bits)), c.text);
   std::ostringstream none;
   // A value without any data has to give the same text as one holding the sentinel.
   type(u"long")->write(none, typed_value(type(u"long")));
   EXPECT_EQ(none.str(), "NULL");
}

TEST(Calendar, DayNumbersWriteBackAsTheirDates) {
   struct Case {
      int32_t year;
      int8_t month, day;
      uint32_t number;
      const char* text;
   };
   // The numbers 2299159 and 2299160 are neighbours although the dates are 4 and 15 October 1582:
   // the calendar changes from Julian to Gregorian there, and the ten days between do not exist.
   for (const Case& c : {Case{2000, 1, 1, 2451544, "2000-01-01"}, Case{1970, 1, 1, 2440587, "1970-01-01"},
           Case{1582, 10, 4, 2299159, "1582-10-04"}, Case{1582, 10, 15, 2299160, "1582-10-15"}, Case{800, 3, 1, 0, "800-03-01"},
           Case{-1, 1, 1, 0, "-1-01-01"}, Case{-4713, 1, 2, 0, "-4713-01-02"}, Case{9999, 12, 31, 0, "9999-12-31"}}) {
      uint32_t day = dayNumber(c.year, c.month, c.day);
      // A zero in the table means that no number is stated and the row checks just the way back to
      // text.
      if (c.number) {
         EXPECT_EQ(day, c.number);
      }
      std::ostringstream out;
      writeDate(out, day);
      EXPECT_EQ(out.str(), c.text);
   }
   // Nothing is range-checked.
   EXPECT_EQ(dayNumber(2023, 13, 1), dayNumber(2024, 1, 1));
   // Year 0 counts as year 1.
   EXPECT_EQ(dayNumber(0, 1, 1), dayNumber(1, 1, 1));
}

// A type whose text form is a fixed word, for conversions from text.
class WordType : public usrtype {
   public:
   explicit WordType(std::string word) : usrtype(PropertyMap{{u"datatype", u"usr"}}), word(std::move(word)) {}
   // The value is ignored, so whatever a target type makes of it comes from the word and not from
   // the stored byte.
   std::ostream& write(std::ostream& os, const typed_value&) const override { return os << word; }

   private:
   std::string word;
};

TEST_F(ScalarTypes, ConvertsThroughTextAndFallsBackToDoubles) {
   struct Case {
      const char16_t* target;
      typed_value source;
      bool null;
      uint64_t bits;
   };
   double realBits = 3.7, bigReal = 1234567.0, negative = -3.9;
   uint64_t real, big, minus;
   std::memcpy(&real, &realBits, 8);
   std::memcpy(&big, &bigReal, 8);
   std::memcpy(&minus, &negative, 8);
   // The cases keep pointers to these types, so they are declared before the vector and outlive
   // it.
   WordType quoted("'42'"), unclosed("'42"), word("forty");
   const usrtype* blob = usrtype::instance({{u"factory", u"usr"}});
   std::vector<Case> cases;
   // Out of range for a short, 40000 ends at the limit 32767, and convert keeps that number
   // instead of giving null.
   cases.push_back({u"short", number(u"long", 40000), false, 32767});
   cases.push_back({u"long", number(u"short", 5), false, 5});
   cases.push_back({u"long", number(u"double", real), false, 3});
   // Fractions are dropped towards zero, so -3.9 becomes -3. The mask matches bitsOf, which leaves
   // the upper four bytes of a long clear.
   cases.push_back({u"long", number(u"double", minus), false, uint64_t(-3) & 0xFFFFFFFF});
   cases.push_back({u"bit", number(u"long", 5), true, 0});
   // A pair of quotes around the text is removed before the number is read; an opening quote
   // without its partner gives null.
   cases.push_back({u"long", typed_value(&quoted, "x", 1, true), false, 42});
   cases.push_back({u"long", typed_value(&unclosed, "x", 1, true), true, 0});
   cases.push_back({u"long", typed_value(&word, "x", 1, true), true, 0});
   cases.push_back({u"long", typed_value(blob, " 17 ", 4, true), false, 17});
   // The way through text costs precision: 1234567 is written as 1.23457e+06, and 0x4996B450 is
   // the float 1234570.
   cases.push_back({u"float", number(u"double", big), false, 0x4996B450});
   // These bits are the double -1.0. The result is null for ulng, whose sentinel 0xFFFFFFFF is
   // also the 32-bit pattern of -1.
   cases.push_back({u"ulng", number(u"double", 0xBFF0000000000000), true, 0});
   cases.push_back({u"long", number(u"long", 0x80000000), true, 0});
   for (const Case& c : cases) {
      typed_value out;
      type(c.target)->convert(out, c.source);
      EXPECT_EQ(out.type, type(c.target));
      EXPECT_EQ(out.isNull(), c.null) << text(c.source);
      if (!c.null) {
         EXPECT_EQ(bitsOf(out), c.bits) << text(c.source);
      }
   }
   // A value of the very type is taken as it is.
   typed_value same = number(u"long", 9), out;
   type(u"long")->convert(out, same);
   EXPECT_EQ(bitsOf(out), 9u);
   // Into a byte string, a number becomes its text.
   blob->convert(out, number(u"long", 42));
   EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data), out.length), "42");
   // A null stays a null and does not become the four letters NULL.
   blob->convert(out, number(u"date", 0xFFFFFFFF));
   EXPECT_FALSE(out.data);
}

// Every member's batch operations against the value operations one row at a time, and its order
// against the plain order of its numbers with nulls first.
template <typename Scalar>
class ScalarBatches : public testing::Test {};

using Members = testing::Types<bittype, tinytype, shorttype, longtype, biginttype, uchrtype, ushttype, ulngtype, oidtype,
   floattype, doubletype, datetype, datetimetype, durationtype>;
// Instantiates the test once per member type, with the number type and sentinel taken from the
// class itself.
TYPED_TEST_SUITE(ScalarBatches, Members);

TYPED_TEST(ScalarBatches, AgreeWithTheValueOperations) {
   using T = typename TypeParam::Number;
   InitializeTypeSystem();
   // The object is made directly and not interned, so the values below must name this address as
   // their type.
   const TypeParam scalar(PropertyMap{});
   // The fixed seed gives the same rows on each run, so a failing row number can be found again.
   std::mt19937_64 random(17);
   constexpr uint32_t rows = 300;
   std::vector<T> a(rows), b(rows);
   for (uint32_t i = 0; i < rows; ++i) {
      // About one pair in seven is equal by design, since random wide numbers would hardly ever
      // meet. For real types the random bits can also form NaNs.
      uint64_t x = random(), y = random() % 7 == 0 ? x : random();
      std::memcpy(&a[i], &x, sizeof(T));
      std::memcpy(&b[i], &y, sizeof(T));
      if (random() % 11 == 0) a[i] = TypeParam::sentinel;
      if (random() % 13 == 0) b[i] = TypeParam::sentinel;
      if (random() % 5 == 0) a[i] = T{};
   }
   input_column left{reinterpret_cast<const uint8_t*>(a.data()), nullptr, sizeof(T), rows, 0};
   input_column right{reinterpret_cast<const uint8_t*>(b.data()), nullptr, sizeof(T), rows, 0};
   // Comparison results are -1, 0 or 1, so a 9 that is still there marks a row the batch did not
   // touch.
   std::vector<int8_t> order(rows, 9);
   std::vector<uint32_t> hashes(rows, 7);
   uint8_t flags = 0;
   std::vector<uint32_t> selection;
   // Selects rows 0, 3, 6 and so on. Results belong at the row's own index and are not packed
   // together: the second selected row writes order[3], not order[1].
   for (uint32_t i = 0; i < rows; i += 3) selection.push_back(i);
   scalar.compare_column(static_cast<uint32_t>(selection.size()), {reinterpret_cast<uint8_t*>(order.data()), nullptr, 1, rows, &flags},
      left, right, selection.data());
   scalar.hash_column(rows, {reinterpret_cast<uint8_t*>(hashes.data()), nullptr, 4, rows, &flags}, left, nullptr);
   // The bytes are compared because a sentinel that is a NaN would not equal itself under ==.
   auto isNull = [](T x) { return std::memcmp(&x, &TypeParam::sentinel, sizeof(T)) == 0; };
   for (uint32_t i = 0; i < rows; ++i) {
      typed_value x(&scalar, &a[i], sizeof(T), true), y(&scalar, &b[i], sizeof(T), true);
      // Two nulls are equal and a null sorts below any number. The rest uses just the less-than
      // operator in both directions, so a NaN that is not the null comes out as 0 against anything
      // but a null.
      int expected = isNull(a[i]) ? (isNull(b[i]) ? 0 : -1) : isNull(b[i]) ? 1 : a[i] < b[i] ? -1 : b[i] < a[i] ? 1 : 0;
      EXPECT_EQ(scalar.compare(x, y), expected) << i;
      EXPECT_EQ(order[i], i % 3 == 0 ? expected : 9) << i;
      EXPECT_EQ(hashes[i], scalar.hash(x)) << i;
      EXPECT_EQ(x.isNull(), isNull(a[i]));
   }
   // A column compared with itself is equal everywhere.
   scalar.compare_column(rows, {reinterpret_cast<uint8_t*>(order.data()), nullptr, 1, rows, &flags}, left, left, nullptr);
   EXPECT_EQ(order, std::vector<int8_t>(rows, 0));
   // Numbers go out to a direct column and back; a value without data stores the null.
   std::vector<T> stored(4);
   output_column out{reinterpret_cast<uint8_t*>(stored.data()), nullptr, sizeof(T), 4, &flags};
   scalar.store(out, 2, typed_value(&scalar, &a[1], sizeof(T), true));
   scalar.store(out, 3, typed_value(&scalar));
   typed_value back;
   scalar.fetch({reinterpret_cast<const uint8_t*>(stored.data()), nullptr, sizeof(T), 4, 0}, 2, back);
   EXPECT_EQ(std::memcmp(back.data, &a[1], sizeof(T)), 0);
   // The fetched value has its own copy of the bytes and does not depend on the column's storage
   // afterwards, unlike the value from null_value below.
   EXPECT_FALSE(back.borrows());
   EXPECT_TRUE(isNull(stored[3]));
   typed_value null;
   scalar.null_value(null);
   EXPECT_TRUE(null.isNull());
   EXPECT_TRUE(null.borrows());
   // The two forms of null are not equal in order: a value without data sorts before one that
   // holds the sentinel.
   EXPECT_EQ(scalar.compare(null, typed_value(&scalar)), 1);
   // Only values of this very object are accepted.
   const TypeParam twin(PropertyMap{});
   EXPECT_TRUE(scalar.accepts(typed_value(&scalar, &a[0], sizeof(T), true)));
   EXPECT_FALSE(scalar.accepts(typed_value(&twin, &a[0], sizeof(T), true)));
}

TEST_F(ScalarTypes, HashesWithTheIntegerHashes) {
   // Reference values of the two integer hashes.
   EXPECT_EQ(type(u"long")->hash(number(u"long", 1)), 0x12D60BF6u);
   // The same byte is -1 as tiny and 255 as uchr; equal hashes show that the byte is hashed
   // without regard to its sign.
   EXPECT_EQ(type(u"tiny")->hash(number(u"tiny", 0xFF)), type(u"uchr")->hash(number(u"uchr", 0xFF)));
   EXPECT_EQ(type(u"uchr")->hash(number(u"uchr", 0xFF)), 0xE9772B79u);
   EXPECT_EQ(type(u"float")->hash(number(u"float", 0x7FC10000)), 0x5487ABBAu);
   EXPECT_EQ(type(u"bigint")->hash(number(u"bigint", 1)), 0x15515FBCu);
   EXPECT_EQ(type(u"double")->hash(number(u"double", 0x7FF9000000000000)), 0x1D977CD3u);
   // 0.0 and -0.0 are equal but hash apart; a NaN other than the null equals every number.
   EXPECT_EQ(type(u"float")->compare(number(u"float", 0), number(u"float", 0x80000000)), 0);
   EXPECT_NE(type(u"float")->hash(number(u"float", 0)), type(u"float")->hash(number(u"float", 0x80000000)));
   // The second pattern is 5.0. Neither number is less than the other, so the comparison falls
   // through to 0.
   EXPECT_EQ(type(u"double")->compare(number(u"double", 0x7FF8000000000000), number(u"double", 0x4014000000000000)), 0);
   // Nulls sort first, also where the sentinel is the largest pattern.
   EXPECT_EQ(type(u"ulng")->compare(number(u"ulng", 0xFFFFFFFF), number(u"ulng", 0)), -1);
   EXPECT_EQ(type(u"date")->compare(number(u"date", 0xFFFFFFFF), number(u"date", 0)), -1);
}

}
}
