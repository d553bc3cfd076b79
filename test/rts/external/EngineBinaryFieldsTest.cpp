// Tests of the engine's binary form of values outside the dates and times: each type's output function for the
// form writes the value's own little-endian bytes (a variable-size value without a length), and the field reader
// of the engine's binary COPY format reads those bytes back into the same value, refusing bytes that are no value.
#include "rts/external/ExternalFieldInput.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/value/ValueOutputTable.hpp"
#include "test/rts/runtime/OutputWriterRecording.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

namespace norda {
namespace {

class EngineBinaryFields : public ::testing::Test {
   protected:
   // The bytes the type's engine binary output writes for the value as the output functions take it: a word,
   // or for variable-size and 128-bit values the address of the string view, respectively of the 16 bytes.
   static std::string written(Type type, uint64_t word) {
      OutputFunction output = findValueOutput(type.getTag(), ValueOutputFormat::Binary);
      if (!output) {
         ADD_FAILURE() << "no engine binary output for tag " << int(type.getTagCode());
         return {};
      }
      test::OutputWriterRecording recording;
      output(nullptr, &test::OutputWriterRecording::write, &recording, type, word);
      EXPECT_EQ(recording.reserved, std::vector<uint64_t>{recording.text.size()});
      return recording.text;
   }
   data128_t read(Type type, const std::string& bytes) {
      return ExternalFieldInput::inputNordaBinaryRaw(&resources.stringAllocator, type, bytes.data(), static_cast<uint32_t>(bytes.size()));
   }
   static std::string textOf(data128_t value) {
      RuntimeString string;
      string.words[0] = value.low;
      string.words[1] = value.high;
      return std::string(string.data(), string.length());
   }

   test::QueryEnvironment environment;
   test::LargeQueryResources resources{environment.transaction};
};

std::string bytes(std::initializer_list<int> values) {
   std::string result;
   for (int value : values) result.push_back(static_cast<char>(value));
   return result;
}

TEST_F(EngineBinaryFields, FixedWidthValuesAreTheirLittleEndianStorageBytes) {
   struct Case {
      Type type;
      data128_t value;
      std::string bytes;
   };
   const data128_t uuid{0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull};
   std::string sixteen;
   for (int i = 0; i < 16; ++i) sixteen.push_back(static_cast<char>(i));
   const Case cases[] = {
      {Type(TypeTag::Bool, true), {1, 0}, bytes({1})},
      {Type(TypeTag::Bool, true), {0, 0}, bytes({0})},
      {Type(TypeTag::SmallInt, true), {0xFFFE, 0}, bytes({0xFE, 0xFF})},
      {Type(TypeTag::Integer, true), {0x80000001u, 0}, bytes({1, 0, 0, 0x80})},
      {Type(TypeTag::BigInt, true), {~uint64_t{0}, 0}, std::string(8, '\xFF')},
      // numeric(10, 2) -123.45: the scaled integer without its scale.
      {Type(TypeTag::Numeric, true, 10, 2), {static_cast<uint64_t>(int64_t{-12345}), 0}, bytes({0xC7, 0xCF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {Type(TypeTag::Double, true), {std::bit_cast<uint64_t>(1.5), 0}, bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F})},
      // character(1) holds a code point; 0 is the blank.
      {Type(TypeTag::Char1, true), {0x1F600, 0}, bytes({0, 0xF6, 1, 0})},
      {Type(TypeTag::Char1, true), {0, 0}, bytes({0, 0, 0, 0})},
      {Type(TypeTag::Oid, true), {4000000000u, 0}, bytes({0, 0x28, 0x6B, 0xEE})},
      {Type(TypeTag::RegClass, true), {1259, 0}, bytes({0xEB, 4, 0, 0})},
      {Type(TypeTag::UUID, true), uuid, sixteen},
      {Type(TypeTag::AclItem, true), uuid, sixteen},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(int(c.type.getTagCode()));
      const bool wide = c.type.getBasicType() == BasicType::Fixed128;
      const std::string out = written(c.type, wide ? reinterpret_cast<uint64_t>(&c.value) : c.value.low);
      EXPECT_EQ(out, c.bytes);
      ASSERT_EQ(out.size(), c.type.getNordaBinarySize());
      EXPECT_EQ(read(c.type, out), c.value);
   }
}

TEST_F(EngineBinaryFields, VariableSizeValuesAreTheirBytesAndReadBackOwned) {
   struct Case {
      Type type;
      std::string stored, bytes;
   };
   const std::string longText = "a text longer than the twelve bytes held inline";
   const Case cases[] = {
      {Type(TypeTag::Varchar, true), longText, longText},
      {Type(TypeTag::Clob, true), "", ""},
      // character(n) is kept without its padding and written with it; reading drops it again.
      {Type(TypeTag::Char, true, 5), "ab", "ab   "},
      {Type(TypeTag::JSON, true), "{\"k\": [1, 2.5, null]}", "{\"k\": [1, 2.5, null]}"},
      {Type(TypeTag::Bytea, true), std::string("\0\xFF\\x", 4), std::string("\0\xFF\\x", 4)},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(int(c.type.getTagCode()));
      RuntimeString view = RuntimeString::view(c.stored.data(), static_cast<uint32_t>(c.stored.size()));
      const std::string out = written(c.type, reinterpret_cast<uint64_t>(&view));
      EXPECT_EQ(out, c.bytes);
      std::string copy = out;
      const data128_t back = read(c.type, copy);
      // The value lives in the query's memory, not in the reader's buffer.
      copy.assign(copy.size(), '?');
      EXPECT_EQ(textOf(back), c.stored);
   }
}

TEST_F(EngineBinaryFields, BytesThatAreNoValueAreRefused) {
   struct Case {
      Type type;
      std::string bytes;
      const char* state;
   };
   const Case cases[] = {
      {Type(TypeTag::SmallInt, true), bytes({1, 0, 0, 0}), "22P03"},
      {Type(TypeTag::Double, true), bytes({1, 0, 0, 0}), "22P03"},
      {Type(TypeTag::UUID, true), std::string(15, 'x'), "22P03"},
      // A surrogate and a number beyond Unicode are no characters.
      {Type(TypeTag::Char1, true), bytes({0, 0xD8, 0, 0}), "22P03"},
      {Type(TypeTag::Char1, true), bytes({0, 0, 0x11, 0}), "22P03"},
      {Type(TypeTag::JSON, true), "[1,", "22P02"},
      {Type(TypeTag::Varchar, true), "\xC3\x28", "22021"},
      // An integer array's header announces more slots than its 12 bytes hold.
      {Type(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Integer) + 1), true), bytes({1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0}), "22P03"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(int(c.type.getTagCode()));
      try {
         read(c.type, c.bytes);
         ADD_FAILURE() << "read";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), c.state) << error.message.original();
      }
   }
}

}
}
