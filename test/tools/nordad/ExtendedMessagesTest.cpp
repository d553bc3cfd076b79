// Tests of the extended protocol's message decoders: fields, NULL values, format-code normalisation and malformed bodies.
#include "tools/nordad/ExtendedMessages.hpp"

#include <gtest/gtest.h>

#include <string>

namespace server {
namespace {

// The views of the result point into body, which must outlive it.
std::optional<BindMessage> bindOf(const std::string& body) {
   return decodeBind(reinterpret_cast<const unsigned char*>(body.data()), body.size());
}

// A Bind body for three values with the given parameter format codes.
std::string threeValues(const std::string& codes, char count) {
   // The first two zero bytes end the empty portal and statement names; the third is the high byte
   // of the code count, so count must equal codes.size() / 2. The value count 3 is followed by
   // length 1 with "x", length -2 without bytes, length 0, and a result code count of 0.
   return std::string("\0\0\0", 3).substr(0, 2) + std::string(1, '\0') + std::string(1, count) + codes +
      std::string("\0\x03", 2) + std::string("\0\0\0\x01x", 5) + std::string("\xff\xff\xff\xfe", 4) +
      std::string("\0\0\0\0", 4) + std::string("\0\0", 2);
}

// One code applies to every value, so {1} gives 1 three times; two codes for three values fit
// neither rule and all become 0; four codes cover the three values and the surplus stays in the
// list. Only the first body is a named local, because only its values are read after the decode.
TEST(ExtendedMessages, BindTakesNegativeLengthsAsNullAndNormalisesFormatCodes) {
   std::string body = threeValues("", 0);
   auto none = bindOf(body);
   ASSERT_TRUE(none);
   ASSERT_EQ(none->parameterValues.size(), 3u);
   EXPECT_EQ(none->parameterValues[0], std::optional<std::string_view>("x"));
   EXPECT_FALSE(none->parameterValues[1].has_value());
   EXPECT_EQ(none->parameterValues[2], std::optional<std::string_view>(""));
   auto one = bindOf(threeValues(std::string("\0\x01", 2), 1));
   ASSERT_TRUE(one);
   for (size_t i = 0; i < 3; ++i) EXPECT_EQ(one->parameterFormat(i), 1);
   auto two = bindOf(threeValues(std::string("\0\x01\0\x01", 4), 2));
   ASSERT_TRUE(two);
   for (size_t i = 0; i < 3; ++i) EXPECT_EQ(two->parameterFormat(i), 0);
   auto four = bindOf(threeValues(std::string("\0\x01\0\x02\0\x01\0\x07", 8), 4));
   ASSERT_TRUE(four);
   EXPECT_EQ(four->parameterFormat(1), 2);
   EXPECT_EQ(four->parameterFormatCodes.size(), 4u);
}

TEST(ExtendedMessages, BindRefusesTruncatedAndTrailingBytes) {
   std::string body = threeValues("", 0);
   EXPECT_FALSE(bindOf(body + "x"));
   // Dropping the last byte cuts the two-byte result code count in half.
   EXPECT_FALSE(bindOf(body.substr(0, body.size() - 1)));
   EXPECT_FALSE(bindOf(""));
}

TEST(ExtendedMessages, ParseDescribeAndExecuteFields) {
   std::string parse = std::string("s\0BEGIN\0\0\x02\0\0\0\x17\0\0\0\0", 18);
   auto parsed = decodeParse(reinterpret_cast<const unsigned char*>(parse.data()), parse.size());
   ASSERT_TRUE(parsed);
   EXPECT_EQ(parsed->statementName, "s");
   EXPECT_EQ(parsed->queryText, "BEGIN");
   EXPECT_EQ(parsed->parameterTypeOids, (std::vector<uint32_t>{23, 0}));
   // No zero byte ends this name: it runs to the end of the body.
   std::string target = "Pname";
   auto whole = decodeTarget(reinterpret_cast<const unsigned char*>(target.data()), target.size());
   ASSERT_TRUE(whole);
   EXPECT_EQ(whole->kind, 'P');
   EXPECT_EQ(whole->name, "name");
   // After the name and its zero byte come 00 00 01 00, which is 256 with the high byte first.
   std::string execute = std::string("p\0\0\0\x01\0", 6);
   auto executed = decodeExecute(reinterpret_cast<const unsigned char*>(execute.data()), execute.size());
   ASSERT_TRUE(executed);
   EXPECT_EQ(executed->portalName, "p");
   EXPECT_EQ(executed->maximumRowCount, 256u);
}

}
}
