// Tests of the text and PostgreSQL binary forms of numerics: digits at the type's scale, the base-10000
// layout written and read back, and the refusal of binary values that the type cannot hold.
#include "rts/runtime/numeric/NumericRuntime.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace norda {
namespace {

// An output writer that appends to a string and counts its reservations.
struct Collected {
   std::string bytes;
   unsigned reservations = 0;
};

char* append(StringAllocator*, void* context, char* destination, const char* bytes, uint64_t count) {
   auto* collected = static_cast<Collected*>(context);
   if (!destination && !bytes) {
      ++collected->reservations;
      return collected->bytes.data() + collected->bytes.size() + 1;
   }
   collected->bytes.append(bytes, count);
   return destination + count;
}

Type numeric(uint32_t precision, uint16_t scale) { return Type(TypeTag::Numeric, false, precision, scale); }

std::string textOf(int64_t value, uint16_t scale) {
   Collected out;
   NumericRuntime::outputNumeric(nullptr, append, &out, numeric(18, scale), static_cast<uint64_t>(value));
   EXPECT_EQ(out.reservations, 1u);
   return out.bytes;
}

std::string binaryOf(int64_t value, uint16_t scale) {
   Collected out;
   NumericRuntime::outputPGBinaryNumeric(nullptr, append, &out, numeric(18, scale), static_cast<uint64_t>(value));
   EXPECT_EQ(out.reservations, 1u);
   return out.bytes;
}

std::string bytesOf(std::initializer_list<int> values) {
   std::string bytes;
   for (int v : values) bytes.push_back(static_cast<char>(v));
   return bytes;
}

int64_t readBinary(const std::string& bytes, Type type) {
   RuntimeString view = RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size()));
   return static_cast<int64_t>(NumericRuntime::inputPGBinaryNumeric(StringAllocator::detached(), type, view).low);
}

TEST(NumericOutputTest, TextKeepsEveryDigitOfTheScale) {
   struct Case {
      int64_t value;
      uint16_t scale;
      const char* text;
   } cases[] = {{12345, 2, "123.45"}, {-5, 3, "-0.005"}, {500, 2, "5.00"},  {0, 2, "0.00"}, {7, 0, "7"}, {0, 3, "0.000"}, {-1, 1, "-0.1"},
                {10, 1, "1.0"},       {0, 0, "0"},       {30, 1, "3.0"},   {999999999999999999, 18, "0.999999999999999999"},
                {std::numeric_limits<int64_t>::min(), 0, "-9223372036854775808"}, {std::numeric_limits<int64_t>::min(), 18, "-9.223372036854775808"}};
   for (const Case& c : cases) EXPECT_EQ(textOf(c.value, c.scale), c.text) << c.value << " at " << c.scale;
}

TEST(NumericOutputTest, BinaryFormRoundTrips) {
   EXPECT_EQ(binaryOf(12345, 2), bytesOf({0, 2, 0, 0, 0, 0, 0, 2, 0, 0x7B, 0x11, 0x94}));
   EXPECT_EQ(binaryOf(0, 3), bytesOf({0, 0, 0, 0, 0, 0, 0, 3}));
   // Zero digit groups at either end are left out, as PostgreSQL 15 writes these values.
   const std::tuple<int64_t, uint16_t, std::string> normalised[] = {
      {5, 1, bytesOf({0, 1, 0xFF, 0xFF, 0, 0, 0, 1, 0x13, 0x88})},                  // 0.5
      {10000, 2, bytesOf({0, 1, 0, 0, 0, 0, 0, 2, 0, 0x64})},                       // 100.00
      {10000, 0, bytesOf({0, 1, 0, 1, 0, 0, 0, 0, 0, 1})},                          // 10000
      {1, 5, bytesOf({0, 1, 0xFF, 0xFE, 0, 0, 0, 5, 0x03, 0xE8})},                  // 0.00001
      {-100000001, 4, bytesOf({0, 3, 0, 1, 0x40, 0, 0, 4, 0, 1, 0, 0, 0, 1})},      // -10000.0001
      {1000000000000000000, 0, bytesOf({0, 1, 0, 4, 0, 0, 0, 0, 0, 0x64})},          // 10^18
   };
   for (const auto& [value, scale, bytes] : normalised) EXPECT_EQ(binaryOf(value, scale), bytes) << value << " at " << scale;
   for (int64_t value : {int64_t{12345}, int64_t{-12345}, int64_t{5}, int64_t{1}, int64_t{10000}, int64_t{999999999999999999}, int64_t{-999999999999999999}})
      for (uint16_t scale : {0, 1, 2, 3, 4, 5, 9, 17}) {
         if (scale == 17 && (value > 99999999999999999 || value < -99999999999999999)) continue;
         uint32_t precision = 18;
         EXPECT_EQ(readBinary(binaryOf(value, scale), numeric(precision, scale)), value) << value << " at " << scale;
      }
}

TEST(NumericOutputTest, BinaryInputRefusesWhatTheTypeCannotHold) {
   struct Refusal {
      std::string bytes;
      Type type;
      const char* state;
   } refusals[] = {
      {bytesOf({0, 1, 0, 0, 0}), numeric(18, 2), "22P03"},                                  // shorter than the header
      {bytesOf({0, 0, 0, 0, 0xC0, 0, 0, 2}), numeric(18, 2), "0A000"},                      // NaN
      {bytesOf({0, 1, 0, 0, 0xC0, 0, 0, 2}), numeric(18, 2), "0A000"},                      // NaN of a wrong length
      {bytesOf({0, 0, 0, 0, 0xD0, 0, 0, 2}), numeric(18, 2), "22P03"},                      // +infinity
      {bytesOf({0, 2, 0, 0, 0, 0, 0, 3, 0, 1, 0x04, 0xE2}), numeric(18, 2), "0A000"},       // 1.125: a place to cut
      {bytesOf({0, 3, 0, 0, 0, 0, 0, 5, 0, 1, 0, 0, 0x13, 0x88}), numeric(18, 2), "0A000"}, // 1.00005: a place to cut
      {bytesOf({0, 2, 0, 0, 0, 0, 0, 2, 0, 1}), numeric(18, 2), "22P03"},                   // fewer digits than ndigits
      {bytesOf({0, 1, 0, 0, 0, 0, 0, 2, 0x27, 0x10}), numeric(18, 2), "22P03"},             // a digit of 10000
      {bytesOf({0, 0, 0, 0, 0, 0, 0xFF, 0xFF}), numeric(18, 2), "22P03"},                   // a negative display scale
      {bytesOf({0, 0, 0, 0, 0x20, 0, 0, 2}), numeric(18, 2), "22P03"},                      // a sign word of no meaning
      {bytesOf({0, 1, 0, 4, 0, 0, 0, 2, 0, 1}), numeric(18, 2), "0A000"},                   // weight 4 at scale 2: 10^18
      {bytesOf({0, 2, 0, 0, 0, 0, 0, 2, 0, 1, 0x04, 0xD3}), numeric(18, 2), "22P03"},       // 1.1235: digits beyond the scale
      {bytesOf({0, 3, 0, 0, 0, 0, 0, 2, 0, 1, 0, 0, 0, 5}), numeric(18, 2), "22P03"},       // a whole digit beyond the scale
      {bytesOf({0, 1, 0, 0, 0, 0, 0, 2, 0x03, 0xE8}), numeric(3, 2), "22003"},              // 1000 beyond numeric(3,2)
   };
   for (const Refusal& r : refusals) EXPECT_EQ(test::sqlstateOf([&] { readBinary(r.bytes, r.type); }), r.state) << r.type.getFirstModifier();
   // Fewer decimal places than the scale, and more whose extra places are zero, are read exactly.
   const std::pair<std::string, int64_t> otherScales[] = {
      {bytesOf({0, 0, 0, 0, 0, 0, 0, 2}), 0},                          // 0 at scale 2
      {bytesOf({0, 1, 0, 0, 0, 0, 0, 0, 0, 3}), 3000},                  // 3
      {bytesOf({0, 1, 0xFF, 0xFF, 0, 0, 0, 1, 0x13, 0x88}), 500},       // 0.5
      {bytesOf({0, 2, 0, 0, 0x40, 0, 0, 2, 0, 1, 0x09, 0xC4}), -1250},  // -1.25
      {bytesOf({0, 2, 0, 0, 0, 0, 0, 4, 0, 1, 0x13, 0x88}), 1500},      // 1.5000
      {bytesOf({0, 1, 0, 1, 0, 0, 0, 0, 0, 7}), 70000000},              // 70000
   };
   for (const auto& [bytes, value] : otherScales) EXPECT_EQ(readBinary(bytes, numeric(18, 3)), value) << value;
   // Weight 3 at scale 2 with first digit 99 is 14 digits; no digits at all is zero whatever the weight says.
   EXPECT_EQ(readBinary(bytesOf({0, 1, 0, 3, 0, 0, 0, 2, 0, 99}), numeric(18, 2)), 9900000000000000);
   EXPECT_EQ(readBinary(bytesOf({0, 0, 0x7F, 0, 0x40, 0, 0, 2}), numeric(18, 2)), 0);
}

}
}
