// Tests of the run-time functions of scanned fields: the text inputs through a type's input function, whose values
// pass unchanged and whose errors name the file, the line and the column, and the comparison of byte strings as if
// the shorter were filled up with blanks, against a naive padding.
#include "rts/runtime/common/RuntimeFunctions.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/uuid/UUIDRuntime.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace norda {
namespace {

using F = RuntimeFunctions;

// Inputs of the result types no value run time reads from bytes in this shape: a decimal number, or the bytes.
uint32_t inputCount(StringAllocator& allocator, const Type& type, const char* bytes, uint32_t length) {
   return static_cast<uint32_t>(NumericRuntime::inputBigIntRaw(allocator, type, bytes, length));
}
uint64_t inputWideCount(StringAllocator& allocator, const Type& type, const char* bytes, uint32_t length) {
   return static_cast<uint64_t>(NumericRuntime::inputBigIntRaw(allocator, type, bytes, length));
}
RuntimeString inputText(StringAllocator&, const Type&, const char* bytes, uint32_t length) {
   if (length == 0) throw RuntimeException(makeSqlstate("22023"), LocalizedString("test", "no text"));
   return RuntimeString::view(bytes, length);
}

// What the call gives, or its error (state and message).
template <class Call>
std::string outcomeOf(Call&& call) {
   try {
      const auto value = call();
      std::string bytes(sizeof value, '\0');
      std::memcpy(bytes.data(), &value, sizeof value);
      return "value " + bytes;
   } catch (const RuntimeException& error) {
      return toString(error.state) + " " + error.message.original();
   }
}

TEST(ScanFieldFunctions, InputsPassTheValueAndNameTheFieldInTheirErrors) {
   test::QueryEnvironment environment;
   test::SmallQueryResources resources{environment.transaction};
   StringAllocator& allocator = resources.stringAllocator;
   const Type boolean(TypeTag::Bool, false), smallint(TypeTag::SmallInt, false), integer(TypeTag::Integer, false), bigint(TypeTag::BigInt, false),
      real(TypeTag::Double, false), uuid(TypeTag::UUID, false), text(TypeTag::Varchar, false);
   const char* file = "data/part-1.csv";
   const uint64_t line = 1234567890123;
   const uint32_t column = 4;
   const std::string suffix = " file:'data/part-1.csv' line:1234567890123 column:5";
   for (const std::string& field : {std::string("42"), std::string("-7"), std::string("true"), std::string("x9"), std::string("99999999999"), std::string(),
                                    std::string("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")}) {
      SCOPED_TRACE(field);
      const char* bytes = field.data();
      const auto length = static_cast<uint32_t>(field.size());
      // The direct input's outcome, with the field named after an error's message.
      auto expected = [&](auto&& direct) {
         std::string outcome = outcomeOf(direct);
         return outcome.rfind("value ", 0) == 0 ? outcome : outcome + suffix;
      };
      EXPECT_EQ(outcomeOf([&] { return F::inputUInt1Wrapper(allocator, bytes, length, boolean, &F::inputBoolRaw, file, line, column); }),
                expected([&] { return F::inputBoolRaw(allocator, boolean, bytes, length); }));
      EXPECT_EQ(outcomeOf([&] { return F::inputInt16Wrapper(allocator, bytes, length, smallint, &NumericRuntime::inputSmallIntRaw, file, line, column); }),
                expected([&] { return NumericRuntime::inputSmallIntRaw(allocator, smallint, bytes, length); }));
      EXPECT_EQ(outcomeOf([&] { return F::inputInt32Wrapper(allocator, bytes, length, integer, &NumericRuntime::inputIntegerRaw, file, line, column); }),
                expected([&] { return NumericRuntime::inputIntegerRaw(allocator, integer, bytes, length); }));
      EXPECT_EQ(outcomeOf([&] { return F::inputUInt32Wrapper(allocator, bytes, length, bigint, &inputCount, file, line, column); }),
                expected([&] { return inputCount(allocator, bigint, bytes, length); }));
      EXPECT_EQ(outcomeOf([&] { return F::inputInt64Wrapper(allocator, bytes, length, bigint, &NumericRuntime::inputBigIntRaw, file, line, column); }),
                expected([&] { return NumericRuntime::inputBigIntRaw(allocator, bigint, bytes, length); }));
      EXPECT_EQ(outcomeOf([&] { return F::inputUInt64Wrapper(allocator, bytes, length, bigint, &inputWideCount, file, line, column); }),
                expected([&] { return inputWideCount(allocator, bigint, bytes, length); }));
      EXPECT_EQ(outcomeOf([&] { return F::inputDoubleWrapper(allocator, bytes, length, real, &NumericRuntime::inputDoubleRaw, file, line, column); }),
                expected([&] { return NumericRuntime::inputDoubleRaw(allocator, real, bytes, length); }));
      EXPECT_EQ(outcomeOf([&] { return F::inputData128Wrapper(allocator, bytes, length, uuid, &UUIDRuntime::inputUUIDRaw, file, line, column); }),
                expected([&] { return UUIDRuntime::inputUUIDRaw(allocator, uuid, bytes, length); }));
      EXPECT_EQ(outcomeOf([&] { return F::inputStringLikeWrapper(allocator, bytes, length, text, &inputText, file, line, column); }),
                expected([&] { return inputText(allocator, text, bytes, length); }));
   }
   // The column is counted from 1 in the message, also for the last one.
   try {
      F::inputInt32Wrapper(allocator, "x", 1, integer, &NumericRuntime::inputIntegerRaw, "f", 1, 0xFFFFFFFFu);
      ADD_FAILURE() << "accepted";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "22P02");
      EXPECT_NE(std::string(error.message.original()).find(" file:'f' line:1 column:4294967296"), std::string::npos) << error.message.original();
   }
}

// The comparison as its definition states it: the shorter string filled up with blanks, then compared byte by byte,
// except that where the rest of the longer one is not all blanks, the longer one is greater.
int naiveBlankPadded(const std::string& a, const std::string& b) {
   const size_t common = std::min(a.size(), b.size());
   for (size_t i = 0; i < common; ++i)
      if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
   const std::string& longer = a.size() > b.size() ? a : b;
   if (std::all_of(longer.begin() + static_cast<ptrdiff_t>(common), longer.end(), [](char c) { return c == ' '; })) return 0;
   return a.size() > b.size() ? 1 : -1;
}

TEST(ScanFieldFunctions, ByteStringsCompareAsIfFilledUpWithBlanks) {
   const std::vector<std::string> values = {"", " ", "  ", "a", "a ", "a  ", "ab", "a\x01", "a\x80", "b", "abc", "ab ", "ab !", "ab\x1f"};
   for (const std::string& a : values)
      for (const std::string& b : values)
         EXPECT_EQ(F::strncmp(a.data(), static_cast<uint32_t>(a.size()), b.data(), static_cast<uint32_t>(b.size())), naiveBlankPadded(a, b))
            << "'" << a << "' / '" << b << "'";
}

}
}
