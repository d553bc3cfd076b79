// Tests of the vector types: their space-separated text with the element inputs' errors, the
// element access, the engine form shared as it is and the PostgreSQL binary form as a
// one-dimensional array from lower bound 0.
#include "rts/runtime/value/VectorRuntime.hpp"

#include "infra/util/RuntimeException.hpp"
#include "test/rts/runtime/OutputWriterRecording.hpp"
#include "test/rts/runtime/RoleSessionTestSupport.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace norda {
namespace {

const Type int2vector(TypeTag::Int2Vector, false);
const Type oidvector(TypeTag::OidVector, false);

// Built from pointer and length, since element bytes may contain zeros.
std::string bytesOf(RuntimeString value) { return {value.data(), value.length()}; }

template <typename T>
std::string elements(std::initializer_list<T> values) {
   // The engine form of a vector is its elements side by side in the host's byte order, without a
   // header, so a plain copy of the array gives the expected bytes.
   std::string bytes(values.size() * sizeof(T), '\0');
   std::memcpy(bytes.data(), std::data(values), bytes.size());
   return bytes;
}

// Big-endian 32-bit words followed by raw bytes.
std::string words(std::initializer_list<int64_t> values, const std::string& tail = "") {
   std::string bytes;
   // The parameters are 64 bits wide so that both -1 and 4000000000 can be listed. The low 32 bits
   // are kept, highest byte first: 300 becomes 00 00 01 2c.
   for (int64_t value : values)
      for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(static_cast<uint32_t>(value) >> shift));
   return bytes + tail;
}

// Short forms of the calls under test, all sharing the allocator of one session's query. Texts go
// through kept so that the views handed to the inputs outlast the call.
class Vectors : public testing::Test {
   protected:
   RuntimeString read(const Type& type, const std::string& text) { return VectorRuntime::inputVector(allocator(), type, kept(text)); }
   test::RecordingSink write(const Type& type, RuntimeString vector) {
      test::RecordingSink sink;
      VectorRuntime::outputVector(allocator(), &test::RecordingSink::write, &sink, type, vector);
      return sink;
   }
   RuntimeString readPG(const Type& type, const std::string& bytes) {
      return VectorRuntime::inputPGBinaryVectorRaw(allocator(), type, bytes.data(), static_cast<uint32_t>(bytes.size()));
   }
   std::string writePG(const Type& type, RuntimeString vector) {
      test::RecordingSink sink;
      VectorRuntime::outputPGBinaryVector(allocator(), &test::RecordingSink::write, &sink, type, vector);
      // The size of the binary form must be known before the first byte is written: one
      // reservation, equal to the length of everything written.
      EXPECT_EQ(sink.reserved, std::vector<uint64_t>{sink.text.size()});
      return sink.text;
   }
   StringAllocator& allocator() { return query.resources.stringAllocator; }

   test::RoleSession query{{"postgres"}};
   test::KeptTexts kept;
};

TEST_F(Vectors, TextIsReadBetweenSeparatorsAndWrittenWithSingleSpaces) {
   struct Case {
      const Type& type;
      std::string text, bytes, written;
   };
   // The expected bytes cover the limits of both element types. White space runs, leading and
   // trailing ones included, make no empty elements, and a text of white space alone gives the
   // empty vector.
   const Case cases[] = {
      {int2vector, "1 2 3", elements<int16_t>({1, 2, 3}), "1 2 3"},
      {int2vector, " \t1\n\n-32768   32767 ", elements<int16_t>({1, -32768, 32767}), "1 -32768 32767"},
      {oidvector, "4294967295 0 26", elements<uint32_t>({4294967295u, 0, 26}), "4294967295 0 26"},
      {oidvector, "1 2 3 4 5 6 7", elements<uint32_t>({1, 2, 3, 4, 5, 6, 7}), "1 2 3 4 5 6 7"},
      {int2vector, "", "", ""},
      {oidvector, " \t\n ", "", ""},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      const RuntimeString vector = read(c.type, c.text);
      EXPECT_EQ(bytesOf(vector), c.bytes);
      const test::RecordingSink sink = write(c.type, vector);
      EXPECT_EQ(sink.text, c.written);
      // One reserve also for the empty text, and one write at least.
      EXPECT_EQ(sink.reserved, std::vector<uint64_t>{c.written.size()});
      EXPECT_GE(sink.writes, 1u);
   }
   // A carriage return is no separator: it reaches the element input, which allows white space around a number.
   EXPECT_EQ(bytesOf(read(int2vector, "1\r 2")), elements<int16_t>({1, 2}));
   // The raw input takes a pointer and a length and must give what the string input gives.
   EXPECT_EQ(bytesOf(VectorRuntime::inputVectorRaw(allocator(), oidvector, "9 8", 3)), elements<uint32_t>({9, 8}));
   EXPECT_EQ(bytesOf(VectorRuntime::inputVectorKnownSafe(allocator(), int2vector, kept("5"))), elements<int16_t>({5}));
}

TEST_F(Vectors, ElementErrorsPassOnOrSetTheInvalidFlag) {
   EXPECT_EQ(test::sqlstateOf([&] { read(int2vector, "1 32768"); }), "22003");
   EXPECT_EQ(test::sqlstateOf([&] { read(int2vector, "1 x"); }), "22P02");
   // A negative oid is refused as malformed text, whereas a smallint that is too large is reported
   // as out of range, 22003.
   EXPECT_EQ(test::sqlstateOf([&] { read(oidvector, "1 -1"); }), "22P02");
   // Since a carriage return does not separate, this is one element with white space between its
   // digits, which the number input refuses. In "1\r 2" the blank separates and the return merely
   // trails the 1.
   EXPECT_EQ(test::sqlstateOf([&] { read(int2vector, "1\r\r2"); }), "22P02");
   bool invalid = false;
   // The first element is good and the second is out of range. The result is then the empty vector
   // with both words zero, not the part read so far.
   const RuntimeString failed = VectorRuntime::inputVectorMask(allocator(), int2vector, kept("1 99999"), invalid);
   EXPECT_TRUE(invalid);
   EXPECT_EQ(failed.words[0], 0u);
   EXPECT_EQ(failed.words[1], 0u);
   // Success leaves the flag as the caller set it.
   invalid = true;
   EXPECT_EQ(bytesOf(VectorRuntime::inputVectorMask(allocator(), int2vector, kept("7"), invalid)), elements<int16_t>({7}));
   EXPECT_TRUE(invalid);
}

TEST_F(Vectors, ElementsAreReachedByOneSubscriptFromZero) {
   // The two vectors take 6 and 20 bytes, so element access is tried on both a short and a long
   // string value.
   const std::string shortBytes = elements<int16_t>({10, 20, 30});
   const std::string longBytes = elements<uint32_t>({1, 2, 3, 4, 70000});
   for (const auto& [vector, size] : {std::pair{kept(shortBytes), 2u}, std::pair{kept(longBytes), 4u}}) {
      // The vector stores no element count; it follows from the byte length and the element size:
      // 6 / 2 = 3 and 20 / 4 = 5.
      const uint32_t count = vector.length() / size;
      for (int s = 0; s < static_cast<int>(count); ++s) {
         const void* element = VectorRuntime::accessVector(vector, size, 1, &s);
         ASSERT_NE(element, nullptr) << s;
         EXPECT_EQ(std::memcmp(element, vector.data() + s * size, size), 0) << s;
      }
      // One past the end and a negative subscript give a null pointer instead of an error.
      for (int s : {static_cast<int>(count), -1}) EXPECT_EQ(VectorRuntime::accessVector(vector, size, 1, &s), nullptr) << s;
      // Both subscripts would be in range by themselves, so the null result comes from their
      // number: a vector has one dimension.
      const int two[] = {0, 0};
      EXPECT_EQ(VectorRuntime::accessVector(vector, size, 2, two), nullptr);
   }
   const int zero = 0;
   // An empty vector has no element 0, so even the lowest subscript gives null.
   EXPECT_EQ(VectorRuntime::accessVector(RuntimeString(), 2, 1, &zero), nullptr);
   // A long vector's element is reached inside its own bytes.
   const RuntimeString longVector = kept(longBytes);
   // Subscript 4 with size 4 lies at byte 16, the last element of the 20 bytes.
   const int last = 4;
   EXPECT_EQ(VectorRuntime::accessVector(longVector, 4, 1, &last), longVector.data() + 16);
}

TEST_F(Vectors, TheEngineFormIsTheValueItself) {
   const std::string bytes = elements<uint32_t>({1, 2, 3, 4});
   // The address check below shows that the 16 bytes are not copied: the value points into the
   // caller's buffer, which must outlive it, and temporaryBit marks it accordingly.
   const RuntimeString shared = VectorRuntime::inputBinaryVectorRaw(allocator(), oidvector, bytes.data(), 16);
   EXPECT_EQ(shared.data(), bytes.data());
   EXPECT_TRUE(shared.words[1] & RuntimeString::temporaryBit);
   // For 6 bytes the contents are compared and not the address, so the test does not ask for a
   // shared buffer here.
   const RuntimeString inlineValue = VectorRuntime::inputBinaryVectorRaw(allocator(), int2vector, bytes.data(), 6);
   EXPECT_EQ(bytesOf(inlineValue), bytes.substr(0, 6));
   const RuntimeString given = kept(bytes);
   // The second word also carries temporaryBit, so its equality shows that a value passed as a
   // string comes back without being marked anew.
   EXPECT_EQ(VectorRuntime::inputBinaryVector(allocator(), oidvector, given).words[1], given.words[1]);
   test::RecordingSink sink;
   VectorRuntime::outputBinaryVector(allocator(), &test::RecordingSink::write, &sink, oidvector, given);
   EXPECT_EQ(sink.text, bytes);
   EXPECT_EQ(sink.reserved, std::vector<uint64_t>{16});
}

TEST_F(Vectors, ThePostgresBinaryFormIsAnArrayFromLowerBoundZero) {
   // The words are the number of dimensions, the null flag, the element type oid (26 for oid), the
   // element count and the lower bound 0. After them comes each element as its byte length and its
   // value: 4 and 300, 4 and 1, 4 and 4000000000.
   const std::string oids = words({1, 0, 26, 3, 0, 4, 300, 4, 1, 4, 4000000000});
   const RuntimeString vector = readPG(oidvector, oids);
   EXPECT_EQ(bytesOf(vector), elements<uint32_t>({300, 1, 4000000000u}));
   EXPECT_EQ(writePG(oidvector, vector), oids);

   // Smallint values take two bytes and cannot be given as words, so they are spliced in after
   // their length words. 0x0102 has two different bytes and would show a wrong byte order.
   const std::string smallints = words({1, 0, 21, 2, 0, 2}, std::string("\x01\x02", 2)) + words({2}, std::string("\xff\xff", 2));
   const RuntimeString pair = readPG(int2vector, smallints);
   EXPECT_EQ(bytesOf(pair), elements<int16_t>({0x0102, -1}));
   EXPECT_EQ(writePG(int2vector, pair), smallints);

   // The empty vector is still written with one dimension, of length 0 and lower bound 0. An array
   // without dimensions is not taken for it and is refused with 22P03.
   EXPECT_EQ(writePG(int2vector, RuntimeString()), words({1, 0, 21, 0, 0}));
   EXPECT_EQ(bytesOf(readPG(int2vector, words({1, 0, 21, 0, 0}))), "");
}

// The value tables' writers give what the run time's outputs give, reserving once: the text and PostgreSQL's
// binary form (the bytes PostgreSQL 15's int2vectorsend and oidvectorsend give for the same vectors).
TEST_F(Vectors, TheValueTablesWritersGiveTheTextAndPostgresBinaryForms) {
   struct Case {
      const Type& type;
      std::string text, pgBinary;
   };
   // The texts already have single spaces and no surrounding blanks, so the written text can be
   // compared with the one read. The byte strings give their length because they start with a zero
   // byte.
   const Case cases[] = {
      {int2vector, "3 1", words({1, 0, 21, 2, 0, 2}, std::string("\0\3", 2)) + words({2}, std::string("\0\1", 2))},
      {oidvector, "26 4294967295", words({1, 0, 26, 2, 0, 4, 26, 4, 4294967295})},
      {int2vector, "", words({1, 0, 21, 0, 0})},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      const RuntimeString vector = read(c.type, c.text);
      test::OutputWriterRecording text, binary;
      // These writers take the vector as the address of its RuntimeString, so the local must stay
      // alive across both calls.
      VectorRuntime::writeText(&allocator(), &test::OutputWriterRecording::write, &text, c.type, reinterpret_cast<uint64_t>(&vector));
      VectorRuntime::writePGBinary(&allocator(), &test::OutputWriterRecording::write, &binary, c.type, reinterpret_cast<uint64_t>(&vector));
      EXPECT_EQ(text.text, c.text);
      EXPECT_EQ(text.reserved, std::vector<uint64_t>{c.text.size()});
      EXPECT_EQ(binary.text, c.pgBinary);
      EXPECT_EQ(binary.reserved, std::vector<uint64_t>{c.pgBinary.size()});
   }
}

TEST_F(Vectors, OtherArrayShapesAreNoVectors) {
   // In order: lower bound 1 instead of 0, two dimensions, a null element marked by length -1, and
   // no dimension at all. The element type is right in each, so the shape is what is refused.
   const std::string refused[] = {
      words({1, 0, 26, 1, 1, 4, 7}),
      words({2, 0, 26, 1, 0, 1, 0, 4, 7}),
      words({1, 1, 26, 2, 0, 4, 7, -1}),
      words({0, 0, 26}),
   };
   for (const std::string& bytes : refused) EXPECT_EQ(test::sqlstateOf([&] { readPG(oidvector, bytes); }), "22P03");
   // The array input's own errors pass on.
   EXPECT_EQ(test::sqlstateOf([&] { readPG(oidvector, words({1, 0, 21, 1, 0, 2}, std::string("\0\1", 2))); }), "42804");
   // The header breaks off after two words, before the element type.
   EXPECT_EQ(test::sqlstateOf([&] { readPG(int2vector, words({1, 0})); }), "22P03");
}

TEST_F(Vectors, TheLazyBinaryFormIsRefused) {
   test::RecordingSink sink;
   const std::function<void()> calls[] = {
      [&] { VectorRuntime::inputHiveBinaryVector(allocator(), int2vector, kept("ab")); },
      [&] { VectorRuntime::inputHiveBinaryVectorRaw(allocator(), oidvector, "ab", 2); },
      [&] { VectorRuntime::outputHiveBinaryVector(allocator(), &test::RecordingSink::write, &sink, int2vector, kept("ab")); },
   };
   for (const auto& call : calls) EXPECT_EQ(test::sqlstateOf(call), "42883");
   // The refusal must come before anything is reserved, so the caller's output holds no started
   // value.
   EXPECT_TRUE(sink.reserved.empty());
}

}
}
