// Tests of the run-time tuple hash: run through the VM and as machine code, it equals the compile-time hash of the
// same values for every storage class, NULLs, negative zero and strings; the exact values of every method that
// stored indexes and users see; and the string hashes of the simpler methods.
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/hash/Hash.hpp"
#include "cts/codegen/backend/LLVMBackend.hpp"
#include "ir/VMBackend.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/locale/CollationVersion.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "test/ir/VMBackendTestSupport.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using Tuple = std::vector<norda::SqlValue>;

// One value of the tuple in the argument block: its data, and its null flag 16 bytes further.
constexpr uint32_t slotBytes = 32;

// The hash that f(block) computes in generated code, through the VM and as machine code (which must agree): every
// value's data and, for a nullable type, its null flag are loaded from the block, so nothing is folded at compile
// time.
uint64_t runtimeHash(const Tuple& tuple, const std::vector<const Collator*>& collators, Hash::HashMethod method = Hash::HashMethod::Default) {
   // Value i has its data at 32 * i and its null flag at 32 * i + 16, so the third value's flag is
   // byte 80. The extra 16 bytes keep the block from being empty when the tuple is.
   std::vector<uint8_t> block(slotBytes * tuple.size() + 16);
   const ir::ParameterInfo parameters[] = {{"block", ir::Type::Ptr, 0}};
   ir::test::UnitBuilder unit({parameters[0]}, true, ir::Type::Int64);
   CodeGen codegen(unit.ir);
   ir::IRCodegen& ir = unit.ir;
   auto at = [&](uint32_t offset) {
      const ir::IRValue index[] = {ir.constInt64(offset)};
      return ir.gep(ir::Type(ir::Type::Int8), unit.argument(0), index);
   };
   // Two types share a name here: the unqualified SqlValue is the code generator's, holding IR
   // values for the data and the null indicator, while norda::SqlValue holds a value known at
   // compile time.
   std::vector<SqlValue> values;
   for (uint32_t i = 0; i < tuple.size(); ++i) {
      const norda::SqlValue& value = tuple[i];
      const uint8_t kind = SqlValue::getIRKind(value.getType());
      SqlValue generated{{}, {}, value.getType()};
      // Only the 16-byte string header goes into the block. A long string is read through the
      // pointer in it, so the tuple has to outlive both calls below; it belongs to the caller and
      // does.
      if (value.getType().isDynamicString()) {
         RuntimeString text = value.getRuntimeString();
         std::memcpy(block.data() + slotBytes * i, &text, 16);
      } else {
         // All 16 bytes are stored whatever the width of the type. The load further down takes the
         // leading bytes it needs, which are the low ones on a little-endian machine.
         data128_t data = value.getData();
         std::memcpy(block.data() + slotBytes * i, &data, 16);
      }
      // A Bool lies in the block as a whole byte, so it is loaded as Int8 and compared with zero
      // to get an int1. A type of kind Void has no data to load and keeps an empty data value.
      if (kind == ir::Type::Int1)
         generated.data = {&codegen, ir.isNotZero(ir.load(ir::Type(ir::Type::Int8), at(slotBytes * i), {}))};
      else if (kind != ir::Type::Void)
         generated.data = {&codegen, ir.load(ir::Type(static_cast<ir::Type::Kind>(kind)), at(slotBytes * i), {})};
      // Only nullable types get an indicator; for the others it stays empty. The data is loaded
      // for a NULL too, so the hash itself has to deal with whatever is stored there.
      if (value.getType().isNullable()) {
         block[slotBytes * i + 16] = value.isNull();
         generated.nullIndicator = {&codegen, ir.isNotZero(ir.load(ir::Type(ir::Type::Int8), at(slotBytes * i + 16), {}))};
      }
      values.push_back(generated);
   }
   ir.ret(Hash::hashValues(codegen, values, collators, method).value);
   VMBackend vm{Backend::nullResolver};
   LLVMBackend llvm{Backend::nullResolver, true};
   // Both backends compile the same IR function, so a difference between the two hashes comes from
   // a backend and not from the hash's IR.
   vm.compile(ir, {unit.function}, nullptr);
   llvm.compile(ir, {unit.function}, nullptr);
   uint64_t hashes[2] = {};
   test::runOnVMThread([&] {
      hashes[0] = TypedLambda<uint64_t(void*)>(vm.getFunction(unit.function))(block.data());
      hashes[1] = TypedLambda<uint64_t(void*)>(llvm.getFunction(unit.function))(block.data());
   });
   // A mismatch is reported but does not stop the test: the caller goes on with the VM's hash, so
   // one fault in machine code does not show up again as a wrong value.
   EXPECT_EQ(hashes[0], hashes[1]) << "the VM and machine code disagree";
   return hashes[0];
}

Type nullable(TypeTag tag) { return Type(tag, true); }
Type plain(TypeTag tag) { return Type(tag, false); }

norda::SqlValue integer(int64_t v, Type type) { return norda::SqlValue::fromInteger(v, type); }
norda::SqlValue text(const std::string& bytes, Type type = plain(TypeTag::Varchar)) { return norda::SqlValue::fromStringCopy(bytes, type); }

TEST(HashTest, TheRunTimeHashEqualsTheCompileTimeHash) {
   struct Case {
      const char* name;
      Tuple (*make)();
   } cases[] = {
      {"empty", [] { return Tuple{}; }},
      {"one integer", [] { return Tuple{integer(5, plain(TypeTag::Integer))}; }},
      {"a NULL integer", [] { return Tuple{norda::SqlValue::makeDefault(nullable(TypeTag::Integer))}; }},
      {"every width",
       [] {
          // The tuple mixes widths from one byte to 16, with nullable and plain types side by side
          // and negative values among the narrow ones, whose bits above their width must not
          // disturb their neighbours.
          Tuple t;
          t.push_back(integer(1, plain(TypeTag::Bool)));
          t.push_back(integer(-3, nullable(TypeTag::SmallInt)));
          t.push_back(integer(70000, plain(TypeTag::Integer)));
          // 4000000000 is more than a signed 32-bit integer can hold, so a sign extension on only
          // one of the two sides would show as a difference.
          t.push_back(integer(4000000000, plain(TypeTag::Oid)));
          t.push_back(integer(-5, nullable(TypeTag::BigInt)));
          t.push_back(norda::SqlValue::fromDouble(2.5, plain(TypeTag::Double)));
          t.push_back(norda::SqlValue::fromData(data128_t{0x0123456789abcdefull, 0xfedcba9876543210ull}, false, plain(TypeTag::UUID)));
          // A Void value has no data and no null flag; it is here to show that both hashes cope
          // with it alike.
          t.push_back(norda::SqlValue::makeDefault(plain(TypeTag::Void)));
          return t;
       }},
      {"bytes and halves over several words",
       [] {
          Tuple t;
          // Five bytes and three 2-byte values make 11 bytes, more than one 8-byte word can take,
          // so the packing has to go on into a second word.
          for (int i = 0; i < 5; ++i) t.push_back(integer(i % 2, plain(TypeTag::Bool)));
          for (int i = 0; i < 3; ++i) t.push_back(integer(100 + i, plain(TypeTag::SmallInt)));
          return t;
       }},
      {"nine null flags",
       [] {
          Tuple t;
          // Values 0, 3 and 6 are NULL. Nine flags of one byte each are one more than a word
          // holds.
          for (int i = 0; i < 9; ++i) t.push_back(i % 3 ? integer(i, nullable(TypeTag::Integer)) : norda::SqlValue::makeDefault(nullable(TypeTag::Integer)));
          return t;
       }},
      {"negative zero", [] { return Tuple{norda::SqlValue::fromDouble(-0.0, nullable(TypeTag::Double))}; }},
      {"NaN with a payload", [] { return Tuple{norda::SqlValue::fromDouble(std::bit_cast<double>(uint64_t{0xFFF8000000000123ull}), nullable(TypeTag::Double))}; }},
      // The data of a NULL enters as it is stored.
      {"a NULL double holding negative zero",
       [] {
          // Negative zero has only the sign bit set, 0x8000000000000000. The double is NULL here,
          // so what is compared is how both hashes treat such leftover data.
          double negativeZero = -0.0;
          uint64_t bits;
          std::memcpy(&bits, &negativeZero, 8);
          return Tuple{norda::SqlValue::fromData(data128_t{bits, 0}, true, nullable(TypeTag::Double))};
       }},
      {"strings short and long",
       [] {
          // The first and the last string are short enough to be stored inline, the middle one has
          // 33 bytes and is read through its pointer. The integer between them checks that both
          // sides order strings and other values alike.
          Tuple t;
          t.push_back(text("ab"));
          t.push_back(integer(7, plain(TypeTag::Integer)));
          t.push_back(text("a string longer than twelve bytes", nullable(TypeTag::Varchar)));
          t.push_back(text(""));
          return t;
       }},
   };
   for (auto& c : cases) {
      Tuple tuple = c.make();
      // The hash takes one collator per value, also for values that are not strings; null means
      // that no collation applies.
      std::vector<const Collator*> collators(tuple.size(), nullptr);
      EXPECT_EQ(runtimeHash(tuple, collators), norda::SqlValue::hashValues(tuple, collators)) << c.name;
   }
}

TEST(HashTest, NegativeZeroHashesLikeZeroAndNullDiffersFromZero) {
   Tuple zero{norda::SqlValue::fromDouble(0.0, nullable(TypeTag::Double))};
   // The two zeros compare equal though their sign bits differ, so they must hash alike, or a
   // lookup by hash would miss an equal key.
   Tuple negative{norda::SqlValue::fromDouble(-0.0, nullable(TypeTag::Double))};
   std::vector<const Collator*> none{nullptr};
   EXPECT_EQ(runtimeHash(zero, none), runtimeHash(negative, none));
   Tuple nullInteger{norda::SqlValue::makeDefault(nullable(TypeTag::Integer))};
   Tuple zeroInteger{integer(0, nullable(TypeTag::Integer))};
   EXPECT_NE(runtimeHash(nullInteger, none), runtimeHash(zeroInteger, none));
}

TEST(HashTest, ByteWiseCollationsHashTheBytesAndOthersTheirElements) {
   // This is a collator of its own, so changing the strength leaves the root collation as it was.
   Collator byteWise = icu72Collations.root();
   byteWise.strength = Collator::byteWiseStrength;
   Tuple tuple{text("abc"), text("a string longer than twelve bytes")};
   std::vector<const Collator*> collators{&byteWise, nullptr};
   EXPECT_EQ(runtimeHash(tuple, collators), norda::SqlValue::hashValues(tuple, collators));
   // A byte-wise collator must give the same hash as none at all.
   EXPECT_EQ(runtimeHash(tuple, collators), runtimeHash(tuple, {nullptr, nullptr}));

   // Under a case-insensitive collation the generated hash is the run time's, and strings equal under it hash
   // alike.
   const Collator* german = StringRuntime::getCollationInfo("de_CI");
   // Only the first string gets the collation. The second keeps its plain hash, so the difference
   // expected in the last check can come only from the first.
   std::vector<const Collator*> collated{german, nullptr};
   EXPECT_EQ(runtimeHash(tuple, collated), norda::SqlValue::hashValues(tuple, collated));
   EXPECT_EQ(runtimeHash(tuple, collated), runtimeHash(Tuple{text("ABC"), text("a string longer than twelve bytes")}, collated));
   EXPECT_NE(runtimeHash(tuple, collated), runtimeHash(tuple, collators));
}


// The default method multiplies its state by this at the very end, modulo 2^64. The expected
// values below that are written as a product thus show the state before that step.
constexpr uint64_t finalMultiplier = 0x2545F4914F6CDD1Dull;

// The seed is the state the hash has reached when the string's turn comes. For a lone plain text
// that is the start state; for a nullable one the null flag has already been hashed, so its seed
// differs.
uint64_t crcOfText(const std::string& bytes, uint64_t seed) { return RuntimeFunctions::hash64crc(bytes.data(), bytes.size(), seed); }

// The values that stored indexes keep and the SQL hash function answers: the generated and the compile-time hash
// give them alike.
TEST(HashTest, TheDefaultMethodGivesItsFixedValues) {
   // The stored data fills both halves of the value. The NULL integers holding 0 and 5 expect the
   // same hash, so the data left in a NULL does not show in the result.
   auto nullOf = [](TypeTag tag, uint64_t stored = 0) { return norda::SqlValue::fromData(data128_t{stored, stored}, true, nullable(tag)); };
   // Some NULLs of different types share a value: bigint with double, and interval with uuid. The
   // type itself does not enter the hash, so such a change of type keeps stored hashes valid.
   struct Case {
      const char* name;
      Tuple tuple;
      uint64_t expected;
   } cases[] = {
      {"empty", {}, 0x04C11DB700000000ull * finalMultiplier},
      {"a NULL integer", {nullOf(TypeTag::Integer)}, 0x74F52D6202E52ED8ull},
      {"a NULL integer whose data is not zero", {nullOf(TypeTag::Integer, 5)}, 0x74F52D6202E52ED8ull},
      {"a NULL bigint", {nullOf(TypeTag::BigInt)}, 0x7511BD165958D86Bull},
      {"a NULL double", {nullOf(TypeTag::Double, 0x8000000000000000ull)}, 0x7511BD165958D86Bull},
      {"a NULL interval", {nullOf(TypeTag::Interval, 7)}, 0xCED95B6E5958D86Bull},
      {"a NULL uuid", {nullOf(TypeTag::UUID)}, 0xCED95B6E5958D86Bull},
      {"a text", {text("abc")}, crcOfText("abc", 0x04C11DB700000000ull) * finalMultiplier},
      {"a nullable text", {text("a text longer than twelve bytes", nullable(TypeTag::Varchar))},
       crcOfText("a text longer than twelve bytes", 0x45C2283500000000ull) * finalMultiplier},
      {"a NULL text", {nullOf(TypeTag::Varchar)}, 0x0CFE5512493C7D27ull * finalMultiplier},
   };
   for (auto& c : cases) {
      std::vector<const Collator*> collators(c.tuple.size(), nullptr);
      // Holding both hashes against fixed numbers also catches a change made to both of them
      // alike, which a comparison of the two would let through.
      EXPECT_EQ(runtimeHash(c.tuple, collators), c.expected) << c.name;
      EXPECT_EQ(norda::SqlValue::hashValues(c.tuple, collators), c.expected) << c.name;
   }
}

TEST(HashTest, NarrowValuesShareWordsInTheirOrderAndStringsGoLast) {
   std::vector<const Collator*> one{nullptr}, two{nullptr, nullptr}, three{nullptr, nullptr, nullptr};
   // The null byte 0 of a nullable integer fills the high half of the integer's word.
   EXPECT_EQ(runtimeHash({integer(1, nullable(TypeTag::Integer))}, one), runtimeHash({integer(1, plain(TypeTag::Integer))}, one));
   Tuple oneTwo{integer(1, plain(TypeTag::Integer)), integer(2, plain(TypeTag::Integer))};
   Tuple twoOne{integer(2, plain(TypeTag::Integer)), integer(1, plain(TypeTag::Integer))};
   EXPECT_NE(runtimeHash(oneTwo, two), runtimeHash(twoOne, two));
   // The first integer takes the low half of the word and the second the high half: 1 + 2 * 2^32
   // is 0x0000000200000001, which as a single bigint must hash the same.
   EXPECT_EQ(runtimeHash(oneTwo, two), norda::SqlValue::hashValues({integer(0x0000000200000001ll, plain(TypeTag::BigInt))}, one));
   Tuple textFirst{text("s"), integer(1, plain(TypeTag::Integer)), integer(2, plain(TypeTag::Integer))};
   Tuple textLast{integer(1, plain(TypeTag::Integer)), integer(2, plain(TypeTag::Integer)), text("s")};
   // Strings are hashed after all the words, so moving the text from the front to the end changes
   // nothing as long as the integers keep their order.
   EXPECT_EQ(runtimeHash(textFirst, three), runtimeHash(textLast, three));
}

// Each method against its rules written out naively, over two words and a string.
TEST(HashTest, EveryMethodCombinesTheWordsAndTheStringByItsRule) {
   using M = Hash::HashMethod;
   constexpr uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0x9F9ABF31DCD47C69ull, fnvPrime = 0x100000001B3ull, murmur = 0xC6A4A7935BD1E995ull;
   const std::string bytes = "a string of more than twelve bytes";
   const RuntimeString s = RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size()));
   // In all but the crc methods and Murmur, the state turns by 11 bits before it seeds the string.
   // This holds for identity too, although its string hash turns by only 8 bits between its own
   // steps.
   auto rotl = [](uint64_t h) { return std::rotl(h, 11); };
   // The words are mixed in from a start of 0 and the closing shifts and multiplication come once,
   // after the last word. The finished value seeds the string hash directly, without a rotation.
   auto murmurOfWords = [&](uint64_t a, uint64_t b) {
      uint64_t h = 0;
      for (uint64_t w : {a, b}) {
         uint64_t k = w * murmur;
         k ^= k >> 47;
         k *= murmur;
         h = (h ^ k) * murmur;
      }
      h ^= h >> 47;
      h *= murmur;
      return h ^ (h >> 47);
   };
   // A product carries bits only upwards, so the top byte of a word reaches only the top byte of
   // the first term. In the swapped copy that byte is the lowest and reaches all of the second
   // term.
   auto fib2 = [&](uint64_t w) { return (w * k1) ^ (__builtin_bswap64(w) * k2); };
   // The bytes of b all differ, so a wrong byte order shows in the result.
   const uint64_t a = 7, b = 0x0102030405060708ull;
   // The crc methods have no rule written out here; they are held against the compile-time hash,
   // whose fixed values another test checks.
   const uint64_t crc = norda::SqlValue::hashValues({integer(static_cast<int64_t>(a), plain(TypeTag::BigInt)), integer(static_cast<int64_t>(b), plain(TypeTag::BigInt)), text(bytes)},
                                                    {nullptr, nullptr, nullptr});
   struct Case {
      M method;
      uint64_t expected;
      uint64_t empty;
   } cases[] = {
      {M::Default, crc, 0x04C11DB700000000ull * finalMultiplier},
      {M::Crc, crc, 0x04C11DB700000000ull * finalMultiplier},
      {M::Identity, Hash::identityHashString(s, rotl(rotl(a) ^ b)), 0},
      {M::Fnv, Hash::fnvHashString(s, rotl((((0xCBF29CE484222325ull * fnvPrime) ^ a) * fnvPrime) ^ b)), 0xCBF29CE484222325ull},
      {M::Fibonacci, Hash::fibonacciHashString(s, rotl(rotl(a * k1) ^ (b * k1))), 0},
      {M::Fibonacci2, Hash::fibonacciHashString2(s, rotl(rotl(fib2(a)) ^ fib2(b))), 0},
      {M::Larson, Hash::larsonHashString(s, rotl(a * 101 + b)), 0},
      {M::Murmur, RuntimeFunctions::hash64String(s, murmurOfWords(a, b)), 0},
   };
   for (auto& c : cases) {
      // A bigint fills a word by itself, so a and b are exactly the two words the rules above
      // combine.
      Tuple tuple{integer(static_cast<int64_t>(a), plain(TypeTag::BigInt)), integer(static_cast<int64_t>(b), plain(TypeTag::BigInt)), text(bytes)};
      EXPECT_EQ(runtimeHash(tuple, {nullptr, nullptr, nullptr}, c.method), c.expected) << static_cast<int>(c.method);
      EXPECT_EQ(runtimeHash({}, {}, c.method), c.empty) << static_cast<int>(c.method);
   }
   // Without words the first string's seed is 0 but for the methods whose hash starts otherwise.
   EXPECT_EQ(runtimeHash({text("abc")}, {nullptr}, M::Larson), 0xF4046u);
   // Murmur's closing steps turn 0 into 0, so the seed is 0 whether or not they run for a tuple
   // without words.
   EXPECT_EQ(runtimeHash({text("abc")}, {nullptr}, M::Murmur), RuntimeFunctions::hash64String(RuntimeString("abc", 3), 0));
}

TEST(HashTest, StringHashesOfTheSimplerMethodsGiveTheirValues) {
   const RuntimeString abc("abc", 3), empty;
   // Larson's value can be followed by hand: 97 * 101 + 98 = 9895, then 9895 * 101 + 99 = 999494,
   // which is 0xF4046. Identity just lines the bytes up as 0x616263.
   struct Case {
      const char* name;
      uint64_t (*hash)(RuntimeString, uint64_t);
      uint64_t ofAbc;
   } cases[] = {
      {"identity", &Hash::identityHashString, 0x616263ull},
      {"fnv", &Hash::fnvHashString, 0x014984000117D8A0ull},
      {"fibonacci", &Hash::fibonacciHashString, 0x19F2C928D8B169D1ull},
      {"fibonacci2", &Hash::fibonacciHashString2, 0x82F2C928D8832841ull},
      {"larson", &Hash::larsonHashString, 0xF4046ull},
   };
   for (auto& c : cases) {
      EXPECT_EQ(c.hash(abc, 0), c.ofAbc) << c.name;
      // An empty string takes no step, so the seed comes back unchanged.
      EXPECT_EQ(c.hash(empty, 0x1234), 0x1234u) << c.name;
   }
   // A whole word, then the last byte: identity keeps both visible.
   const std::string nine = "abcdefghi";
   uint64_t word;
   // Copying the bytes gives the word just as the hash loads it, in the machine's own byte order.
   std::memcpy(&word, nine.data(), 8);
   EXPECT_EQ(Hash::identityHashString(RuntimeString(nine.data(), 9), 0), std::rotl(word, 8) ^ 'i');
   // Strings past the inline length are read through their pointer.
   const std::string longer = "abcdefghijklmnopqrstuvwxyz";
   uint64_t naive = 0;
   // Larson goes byte by byte even where whole words are at hand. The cast keeps a byte from being
   // sign-extended, and the sum wraps modulo 2^64 just as the hash does.
   for (char ch : longer) naive = naive * 101 + static_cast<uint8_t>(ch);
   EXPECT_EQ(Hash::larsonHashString(RuntimeString::view(longer.data(), 26), 0), naive);
}

}
}
