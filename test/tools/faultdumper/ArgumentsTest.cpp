// The dump writer's numbers, read as stream extraction reads them, and the name of the full dump.
#include "tools/faultdumper/Arguments.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace norda::faultdumper {
namespace {

// Pins down how the dump writer turns its command line into numbers and how it derives the name of
// the full dump from that of the short one. Tables drive parseUnsignedDecimal and fullDumpPath,
// one row for each case, while readArguments is run once on a good and once on a bad argument
// list. A refused number is an empty optional at the lowest level and becomes an
// ArgumentException, with a line on the error stream, in readArguments.
struct NumberCase {
   std::string text;
   unsigned bits;
   std::optional<uint64_t> value;
};

class UnsignedDecimal : public testing::TestWithParam<NumberCase> {};

TEST_P(UnsignedDecimal, ReadsAsStreamExtraction) { EXPECT_EQ(parseUnsignedDecimal(GetParam().text, GetParam().bits), GetParam().value); }

// A minus sign wraps within the width, so -1 in 32 bits is 0xFFFFFFFF and -5 in 64 bits is 2^64 -
// 5. Too large a number sticks at the maximum: 4294967296 also gives 0xFFFFFFFF. Leading blanks
// are skipped, but the text must end with the number, so "12 " and "0x1A" are refused.
INSTANTIATE_TEST_SUITE_P(Cases, UnsignedDecimal,
   testing::Values(NumberCase{"12", 32, 12}, NumberCase{"  \t12", 32, 12}, NumberCase{"+7", 32, 7}, NumberCase{"0", 32, 0},
      NumberCase{"-1", 32, 0xFFFFFFFFu}, NumberCase{"-5", 64, ~uint64_t(4)}, NumberCase{"-0", 32, 0},
      NumberCase{"4294967295", 32, 0xFFFFFFFFu}, NumberCase{"4294967296", 32, 0xFFFFFFFFu},
      NumberCase{"99999999999999999999999", 64, ~uint64_t(0)}, NumberCase{"18446744073709551615", 64, ~uint64_t(0)},
      NumberCase{"3221226356", 32, 0xC0000374u}, NumberCase{"12x", 32, std::nullopt}, NumberCase{"0x1A", 32, std::nullopt},
      NumberCase{"12 ", 32, std::nullopt}, NumberCase{"", 32, std::nullopt}, NumberCase{"   ", 32, std::nullopt},
      NumberCase{"+", 32, std::nullopt}, NumberCase{"--1", 32, std::nullopt}, NumberCase{"1.5", 64, std::nullopt}),
   [](const testing::TestParamInfo<NumberCase>& info) { return "Case" + std::to_string(info.index); });

// Each number is read with its own width, and the first bad one ends the reading.
TEST(DumpArguments, AreReadInOrderWithTheirWidths) {
   std::ostringstream errors;
   // The same "-1" is passed for the code and the pointers, so the two results below reveal 32
   // bits for the one and 64 for the other.
   const char* argv[] = {"faultdumper", "42", "43", "-1", "-1", "out.dmp"};
   DumpArguments arguments = readArguments(argv, errors);
   EXPECT_EQ(arguments.processId, 42u);
   EXPECT_EQ(arguments.threadId, 43u);
   EXPECT_EQ(arguments.exceptionCode, 0xFFFFFFFFu);
   EXPECT_EQ(arguments.exceptionPointers, ~uint64_t(0));
   EXPECT_EQ(arguments.outputFile, "out.dmp");
   EXPECT_EQ(errors.str(), "");

   // Two arguments are bad here, the empty thread id and "0x1" after it.
   const char* bad[] = {"faultdumper", "42", "", "0x1", "1", "out.dmp"};
   try {
      readArguments(bad, errors);
      FAIL() << "accepted";
   } catch (const ArgumentException& error) {
      EXPECT_STREQ(error.what(), "Invalid parameter!");
   }
   // The stream was still empty after the first call, so this one line comes from the second. The
   // refused text follows the blank and is empty, which shows that reading stopped before "0x1".
   EXPECT_EQ(errors.str(), "Invalid parameter \n");
}

class FullDumpPath : public testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(FullDumpPath, StandsBesideTheShortDump) { EXPECT_EQ(fullDumpPath(GetParam().first), GetParam().second); }

// Just the last extension of the file name is replaced: "a.b.dmp" keeps ".b", and a dot in a
// directory name does not count. A leading dot starts no extension, so ".hidden" stays whole,
// while "name." loses its final dot. A doubled slash collapses to one.
INSTANTIATE_TEST_SUITE_P(Cases, FullDumpPath,
   testing::Values(std::pair<std::string, std::string>{"/d/crash.dmp", "/d/crash-full.dmp"}, std::pair<std::string, std::string>{"/d/crash", "/d/crash-full.dmp"},
      std::pair<std::string, std::string>{"a.b.dmp", "a.b-full.dmp"}, std::pair<std::string, std::string>{"crash.dmp", "crash-full.dmp"},
      std::pair<std::string, std::string>{"/crash.dmp", "/crash-full.dmp"}, std::pair<std::string, std::string>{"d//x.dmp", "d/x-full.dmp"},
      std::pair<std::string, std::string>{"d/.hidden", "d/.hidden-full.dmp"}, std::pair<std::string, std::string>{"d/name.", "d/name-full.dmp"},
      std::pair<std::string, std::string>{"d/..", "d/..-full.dmp"}, std::pair<std::string, std::string>{"a.d/x", "a.d/x-full.dmp"}),
   [](const testing::TestParamInfo<std::pair<std::string, std::string>>& info) { return "Case" + std::to_string(info.index); });

}
}
