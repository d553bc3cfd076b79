// The comparison kernels of the catalog on values whose order PostgreSQL fixes: numbers of different kinds and
// scales, NaN, intervals by their length, object identifiers against integers, texts with and without padding,
// booleans, and NULLs whose value slots are never read.
#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/types/RuntimeString.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace norda {
namespace {

// A value of a type in the bytes of its slot.
struct Operand {
   // Half of the key for the kernel lookup in `run`. The kernel is picked from the two types
   // alone, so a type that doesn't match the bytes makes the kernel misread them.
   Type type;
   // Zeroed, so a value narrower than the slot lies at its front with zeros behind it. Intervals
   // and texts fill all 16 bytes.
   alignas(16) unsigned char bytes[16] = {};

   // The C++ type of the value alone sets how many bytes are written, and nothing checks it
   // against `type`. Callers therefore spell out the width, as in `int16_t{5}` for a smallint. T
   // may have at most 16 bytes.
   template <class T>
   static Operand of(Type type, T value) {
      Operand operand{type};
      std::memcpy(operand.bytes, &value, sizeof(T));
      return operand;
   }
   static Operand text(Type type, const std::string& text) {
      // Texts of at most 12 bytes lie inline in the slot.
      RuntimeString value = RuntimeString::view(text.data(), static_cast<uint32_t>(text.size()));
      return of(type, value);
   }
};

// `character` has length 5, so its operands below are written already padded, "abc" as "abc  ".
const Type smallint(TypeTag::SmallInt, true), integer(TypeTag::Integer, true), bigint(TypeTag::BigInt, true), dbl(TypeTag::Double, true),
   oid(TypeTag::Oid, true), regclass(TypeTag::RegClass, true), interval(TypeTag::Interval, true), varchar(TypeTag::Varchar, true),
   character(TypeTag::Char, true, 5), boolean(TypeTag::Bool, true), uuid(TypeTag::UUID, true);
// A numeric operand carries its value as an integer scaled by 10^s: 5.00000 as numeric(6, 5) is
// the int64_t 500000.
Type numeric(uint32_t p, uint16_t s) { return Type(TypeTag::Numeric, true, p, s); }

// months, days, microseconds
Operand intervalOf(int32_t months, int32_t days, int64_t micros) {
   // The first word holds the microseconds, the second the months in its upper and the days in its
   // lower 32 bits. The days go through uint32_t because sign extension would overwrite the
   // months: 1 month and -1 day must give 0x00000001FFFFFFFF.
   uint64_t words[2] = {static_cast<uint64_t>(micros), (static_cast<uint64_t>(static_cast<uint32_t>(months)) << 32) | static_cast<uint32_t>(days)};
   Operand operand{interval};
   std::memcpy(operand.bytes, words, 16);
   return operand;
}

// `result` is the raw byte of the output slot and means something only while `null` is false.
struct Outcome {
   uint8_t result;
   bool null;
};

// The null flags come as whole bytes rather than bools, so that a test can pass patterns such as
// 0x81.
Outcome run(ComparisonKind kind, const Operand& left, const Operand& right, uint8_t leftNull = 0, uint8_t rightNull = 0) {
   KernelHandle handle = KernelCatalog::lookupComparison(kind, left.type, right.type);
   EXPECT_NE(handle.entry, nullptr);
   // EXPECT_NE records the failure but goes on, so this return keeps the null entry from being
   // called. 0xFF equals neither 0 nor 1, so checks of the result fail too.
   if (!handle.entry) return {0xFF, false};
   // Neither 0 nor 1, so a kernel that leaves the result unwritten is noticed.
   uint8_t result = 0xCC;
   bool resultNull = false;
   bool ln, rn;
   // Copied as a byte because a conversion to bool would turn 0xFE into 1 and lose the clear bit 0
   // that the test is about.
   std::memcpy(&ln, &leftNull, 1);
   std::memcpy(&rn, &rightNull, 1);
   // Comparison kernels need no query resources, hence the nullptr. The context lies within the
   // handle, which must live until the call returns.
   reinterpret_cast<BinaryKernel>(handle.entry)(nullptr, left.bytes, &ln, right.bytes, &rn, &result, &resultNull, handle.context());
   return {result, resultNull};
}

const double nan = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// Each case gives the order PostgreSQL gives the two values; the six kinds must agree with it.
TEST(ComparisonKernelsTest, SixKindsFollowTheOrder) {
   // `order` is the sign of left against right. Some pairs catch shortcuts. Scaling bigint -10 by
   // 10^18 gives -10^19, which wraps in 64 bits to a positive number and would turn the order
   // round. The largest months, at 30 days each, come to about 5.6 * 10^21 microseconds, also past
   // 64 bits. Character(5) 'abc' sorts before 'abc\t' only if its padding is ignored, as a space
   // is greater than a tab.
   struct Case {
      const char* what;
      Operand left, right;
      int order;
   } cases[] = {
      {"smallint 5 = numeric(6,5) 5.00000", Operand::of(smallint, int16_t{5}), Operand::of(numeric(6, 5), int64_t{500000}), 0},
      {"integer 7 > numeric(3,1) 0.7", Operand::of(integer, int32_t{7}), Operand::of(numeric(3, 1), int64_t{7}), 1},
      {"numeric(10,2) 1.50 = numeric(10,1) 1.5", Operand::of(numeric(10, 2), int64_t{150}), Operand::of(numeric(10, 1), int64_t{15}), 0},
      {"bigint 10^17 > numeric(18,2) 9.99", Operand::of(bigint, int64_t{100000000000000000}), Operand::of(numeric(18, 2), int64_t{999}), 1},
      {"bigint -10 < numeric(18,18) 0.5", Operand::of(bigint, int64_t{-10}), Operand::of(numeric(18, 18), int64_t{500000000000000000}), -1},
      {"numeric(18,18) 0.5 < bigint 10", Operand::of(numeric(18, 18), int64_t{500000000000000000}), Operand::of(bigint, int64_t{10}), -1},
      {"smallint 1 < numeric(3,2) 1.01", Operand::of(smallint, int16_t{1}), Operand::of(numeric(3, 2), int64_t{101}), -1},
      {"NaN = NaN", Operand::of(dbl, nan), Operand::of(dbl, nan), 0},
      {"1.0 < NaN", Operand::of(dbl, 1.0), Operand::of(dbl, nan), -1},
      {"+infinity < NaN", Operand::of(dbl, infinity), Operand::of(dbl, nan), -1},
      {"integer 1 < NaN", Operand::of(integer, int32_t{1}), Operand::of(dbl, nan), -1},
      {"NaN > integer 1", Operand::of(dbl, nan), Operand::of(integer, int32_t{1}), 1},
      {"NaN > numeric(4,2) 99.99", Operand::of(dbl, nan), Operand::of(numeric(4, 2), int64_t{9999}), 1},
      {"-0.0 = 0.0", Operand::of(dbl, -0.0), Operand::of(dbl, 0.0), 0},
      {"bigint 2^53+1 = double 2^53", Operand::of(bigint, int64_t{9007199254740993}), Operand::of(dbl, 9007199254740992.0), 0},
      {"interval 1 day = 24 hours", intervalOf(0, 1, 0), intervalOf(0, 0, 86400000000), 0},
      {"interval 1 mon = 30 days", intervalOf(1, 0, 0), intervalOf(0, 30, 0), 0},
      {"interval 25 hours > 1 day", intervalOf(0, 0, 90000000000), intervalOf(0, 1, 0), 1},
      {"interval 40 days > 1 mon", intervalOf(0, 40, 0), intervalOf(1, 0, 0), 1},
      {"interval of the largest months > the largest microseconds", intervalOf(INT32_MAX, 0, 0), intervalOf(0, 0, INT64_MAX), 1},
      {"interval -1 mon < 0", intervalOf(-1, 0, 0), intervalOf(0, 0, 0), -1},
      {"oid 1 < oid 4000000000", Operand::of(oid, uint32_t{1}), Operand::of(oid, uint32_t{4000000000}), -1},
      {"integer -1 > oid 5", Operand::of(integer, int32_t{-1}), Operand::of(oid, uint32_t{5}), 1},
      {"oid 5 < integer -1", Operand::of(oid, uint32_t{5}), Operand::of(integer, int32_t{-1}), -1},
      {"integer -1 = oid 4294967295", Operand::of(integer, int32_t{-1}), Operand::of(oid, uint32_t{4294967295}), 0},
      {"regclass 7 = oid 7", Operand::of(regclass, uint32_t{7}), Operand::of(oid, uint32_t{7}), 0},
      {"'abc' < 'abc '", Operand::text(varchar, "abc"), Operand::text(varchar, "abc "), -1},
      {"'B' < 'a'", Operand::text(varchar, "B"), Operand::text(varchar, "a"), -1},
      {"character(5) 'abc' = varchar 'abc  '", Operand::text(character, "abc  "), Operand::text(varchar, "abc  "), 0},
      {"varchar 'abc ' = character(5) 'abc'", Operand::text(varchar, "abc "), Operand::text(character, "abc  "), 0},
      {"character(5) 'abc' < varchar 'abc\\t'", Operand::text(character, "abc  "), Operand::text(varchar, "abc\t"), -1},
      {"boolean bytes 1 and 3", Operand::of(boolean, uint8_t{1}), Operand::of(boolean, uint8_t{3}), 0},
      {"boolean byte 2 is false", Operand::of(boolean, uint8_t{2}), Operand::of(boolean, uint8_t{1}), -1},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // The byte must be exactly 0 or 1, since it is compared with a bool as a number. An order of
      // -1 expects 1 from NotEqual, IsNot, Less and LessOrEqual, and 0 from Equal and Is.
      EXPECT_EQ(run(ComparisonKind::Equal, c.left, c.right).result, c.order == 0);
      EXPECT_EQ(run(ComparisonKind::NotEqual, c.left, c.right).result, c.order != 0);
      // With neither side NULL, Is and IsNot must agree with Equal and NotEqual.
      EXPECT_EQ(run(ComparisonKind::Is, c.left, c.right).result, c.order == 0);
      EXPECT_EQ(run(ComparisonKind::IsNot, c.left, c.right).result, c.order != 0);
      EXPECT_EQ(run(ComparisonKind::Less, c.left, c.right).result, c.order < 0);
      EXPECT_EQ(run(ComparisonKind::LessOrEqual, c.left, c.right).result, c.order <= 0);
      EXPECT_FALSE(run(ComparisonKind::Less, c.left, c.right).null);
   }
}

// Only bit 0 of a null flag counts; a NULL operand's slot is not read (a text slot holding a wild address).
TEST(ComparisonKernelsTest, NullFlagsComeBeforeTheValues) {
   Operand wild{varchar};
   // The length 40 exceeds the 12 inline bytes, so the second word counts as the address of the
   // text.
   const uint64_t words[2] = {40, 0xDEAD0000DEAD0000};
   std::memcpy(wild.bytes, words, 16);
   Operand text = Operand::text(varchar, "abc");
   // 0xFF and 3 differ as bytes but both have bit 0 set, so Is must call them equal. 0x81 is NULL
   // for the same reason.
   struct Case {
      uint8_t leftNull, rightNull;
      bool bothNull, oneNull;
   } cases[] = {{1, 1, true, false}, {0xFF, 3, true, false}, {1, 0, false, true}, {0, 0x81, false, true}};
   for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.leftNull) + " " + std::to_string(c.rightNull));
      // Only a NULL side gets the wild slot; the other holds a real text that a kernel may read.
      const Operand& left = c.leftNull & 1 ? wild : text;
      const Operand& right = c.rightNull & 1 ? wild : text;
      for (ComparisonKind kind : {ComparisonKind::Equal, ComparisonKind::NotEqual, ComparisonKind::Less, ComparisonKind::LessOrEqual}) {
         Outcome outcome = run(kind, left, right, c.leftNull, c.rightNull);
         EXPECT_TRUE(outcome.null);
      }
      // Is and IsNot take NULL as a value: two NULLs are the same, one NULL differs from a text,
      // and the answer itself is not NULL.
      EXPECT_EQ(run(ComparisonKind::Is, left, right, c.leftNull, c.rightNull).result, c.bothNull);
      EXPECT_EQ(run(ComparisonKind::IsNot, left, right, c.leftNull, c.rightNull).result, c.oneNull);
      EXPECT_FALSE(run(ComparisonKind::Is, left, right, c.leftNull, c.rightNull).null);
   }
   // Other bits than bit 0 set, bit 0 clear: not NULL.
   Outcome outcome = run(ComparisonKind::Equal, text, text, 0xFE, 0x02);
   // A kernel that tests the whole flag byte against zero would give NULL here.
   EXPECT_FALSE(outcome.null);
   EXPECT_EQ(outcome.result, 1);
}

// Numerics of every scale pair (each difference of the scales has a kernel of its own) against a naive order of their
// decimal values.
TEST(ComparisonKernelsTest, NumericScalesAgainstExactCrossProducts) {
   // The 64-bit limits have 19 digits, more than precision 18 allows, so the kernels are tried
   // over the whole range of the stored integer.
   const int64_t values[] = {0, 1, -1, 5, 15, 150, 999999999999999999, -999999999999999999, 123456789, -50, INT64_MAX, INT64_MIN};
   for (uint16_t leftScale = 0; leftScale <= 18; ++leftScale)
      for (uint16_t rightScale = 0; rightScale <= 18; ++rightScale)
         for (int64_t a : values)
            for (int64_t b : values) {
               // a / 10^ls against b / 10^rs: a * 10^rs against b * 10^ls, exact in 128 bits (|x| < 10^18 * 10^18).
               __int128 scaledA = a, scaledB = b;
               // Each side is multiplied by the other side's power of ten: 15 at scale 1 and 150
               // at scale 2 both become 1500, hence equal. Even INT64_MIN * 10^18, about -9.2 *
               // 10^36, stays within 128 bits.
               for (int i = 0; i < rightScale; ++i) scaledA *= 10;
               for (int i = 0; i < leftScale; ++i) scaledB *= 10;
               bool less = scaledA < scaledB;
               Operand left = Operand::of(numeric(18, leftScale), a), right = Operand::of(numeric(18, rightScale), b);
               // ASSERT ends the test at the first wrong pair; the loops visit 19 * 19 * 12 * 12 =
               // 51984 of them. The message shows the operands as in 15e-1 150e-2.
               ASSERT_EQ(run(ComparisonKind::Less, left, right).result, less) << a << "e-" << leftScale << " " << b << "e-" << rightScale;
               ASSERT_EQ(run(ComparisonKind::Equal, left, right).result, scaledA == scaledB) << a << "e-" << leftScale << " " << b << "e-" << rightScale;
               ASSERT_EQ(run(ComparisonKind::NotEqual, left, right).result, scaledA != scaledB) << a << "e-" << leftScale << " " << b << "e-" << rightScale;
               ASSERT_EQ(run(ComparisonKind::Is, left, right).result, scaledA == scaledB) << a << "e-" << leftScale << " " << b << "e-" << rightScale;
               ASSERT_EQ(run(ComparisonKind::IsNot, left, right).result, scaledA != scaledB) << a << "e-" << leftScale << " " << b << "e-" << rightScale;
               ASSERT_EQ(run(ComparisonKind::LessOrEqual, left, right).result, scaledA <= scaledB) << a << "e-" << leftScale << " " << b << "e-" << rightScale;
            }
}

}
}
