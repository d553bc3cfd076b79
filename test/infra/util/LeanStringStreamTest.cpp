// Tests of the lean string stream: padding, bases, pointers, time text and line reading.
#include "infra/util/LeanStringStream.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>

namespace {

using Stream = norda::LeanStringStream<16>;

TEST(LeanStringStream, PadsNumbersAndResetsWidth) {
   Stream right;
   // The width covers only the next number: 42 becomes 00042 and uses it up, so 7 follows
   // unpadded.
   right << std::setw(5) << std::setfill('0') << 42 << 7;
   EXPECT_EQ(right.view(), "000427");
   Stream left;
   left.setWidth(5);
   left.setFill('0');
   // Left alignment puts the fill behind the digits: 42 becomes 42000, then 7 is added without a
   // width.
   left << std::left << 42 << 7;
   EXPECT_EQ(left.view(), "420007");
}

TEST(LeanStringStream, PutAndBoolAreNotPadded) {
   Stream s;
   // Neither the bools, the character nor putRepeated() uses up the width of 4; it waits for "ab",
   // which gets two blanks in front.
   s << std::setw(4) << true << 'x' << false;
   s.putRepeated('-', 3);
   s << "ab";
   EXPECT_EQ(s.view(), "1x0---  ab");
}

TEST(LeanStringStream, HexUsesTheValuesOwnWidth) {
   Stream s;
   // Negative values show as two's complement of their own type, so -1 gives 8 digits as int and
   // 16 as long long.
   s << std::hex << -1 << ' ' << -1LL << ' ' << 255u << ' ' << static_cast<unsigned short>(0xABC) << std::dec << ' ' << -12;
   EXPECT_EQ(s.view(), "ffffffff ffffffffffffffff ff abc -12");
}

TEST(LeanStringStream, Doubles) {
   Stream s;
   s << 0.1 << ' ' << 1e6 << ' ' << std::nan("") << ' ' << -INFINITY << ' ' << std::setw(6) << 2.5;
   EXPECT_EQ(s.view(), "0.1 1e+06 nan -inf    2.5");
}

TEST(LeanStringStream, PointersHaveSixteenDigitsAndInnerFill) {
   Stream s;
   s << reinterpret_cast<const void*>(0xABCDEFull);
   EXPECT_EQ(s.view(), "0x0000000000abcdef");
   Stream padded;
   // The fill goes between the prefix and the digits: 2 + 2 stars + 16 digits make 20.
   padded << std::setw(20) << std::setfill('*') << static_cast<const void*>(nullptr);
   EXPECT_EQ(padded.view(), "0x**0000000000000000");
}

TEST(LeanStringStream, PutTime) {
   std::tm time{};
   // std::tm counts years from 1900 and months from 0, so 121 and 2 mean March 2021.
   time.tm_year = 121;
   time.tm_mon = 2;
   time.tm_mday = 5;
   time.tm_hour = 7;
   time.tm_min = 8;
   time.tm_sec = 9;
   Stream s;
   s << std::put_time(&time, "%Y-%m-%dT%H:%M:%S");
   // The unknown %q and the lone % at the end write nothing, which leaves "07|".
   s.putTime(time, " %H%q|%");
   EXPECT_EQ(s.view(), "2021-03-05T07:08:09 07|");
}

TEST(LeanStringStream, Getline) {
   struct Case {
      const char* text;
      std::vector<std::string> lines;
   };
   for (const Case& c : {Case{"a\nb", {"a", "b"}}, Case{"a\n", {"a"}}, Case{"\n\nx", {"", "", "x"}}, Case{"", {}}}) {
      Stream s;
      s << c.text;
      // The junk shows that a failing getline() empties the line, even when no line was read.
      std::string line = "junk";
      std::vector<std::string> lines;
      while (s.getline(line, '\n')) lines.push_back(line);
      EXPECT_EQ(lines, c.lines) << c.text;
      EXPECT_EQ(line, "");
   }
}

TEST(LeanStringStream, CStrAndStandardStreamOutput) {
   norda::LeanStringStream<4> s;
   s << "longer than the inline buffer";
   std::ostringstream out;
   out << s;
   EXPECT_EQ(out.str(), "longer than the inline buffer");
   EXPECT_STREQ(s.c_str(), "longer than the inline buffer");
   // The text has 29 characters; read after c_str(), the size also counts the terminating zero.
   EXPECT_EQ(s.size(), 30u);
}

}
