// Tests of the run-time tuple hash: run through the VM, it equals the compile-time hash of the same
// values for every storage class, NULLs, negative zero and strings.
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/Hash.hpp"
#include "rts/runtime/Collator.hpp"
#include "rts/runtime/CollationVersion.hpp"
#include "rts/runtime/StringRuntime.hpp"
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

uint32_t widthOf(uint8_t kind) {
   switch (kind) {
      case ir::Type::Int1: return 1;
      case ir::Type::Int16: return 2;
      case ir::Type::Int32: return 4;
      case ir::Type::Data128: return 16;
      default: return 8;
   }
}

// The hash that f(values...) computes in generated code: every value's data and, for a nullable
// type, its null flag are arguments, so nothing is folded at compile time.
uint64_t runtimeHash(const Tuple& tuple, const std::vector<const Collator*>& collators) {
   std::vector<ir::ParameterInfo> parameters;
   std::vector<uint8_t> block;
   auto append = [&](const void* bytes, uint32_t width) {
      size_t at = block.size();
      block.resize(at + width);
      std::memcpy(block.data() + at, bytes, width);
   };
   for (const norda::SqlValue& value : tuple) {
      uint8_t kind = SqlValue::getIRKind(value.getType());
      if (kind != ir::Type::Void) {
         parameters.push_back({"v" + std::to_string(parameters.size()), kind, 0});
         if (value.getType().isDynamicString()) {
            RuntimeString text = value.getRuntimeString();
            append(&text, 16);
         } else {
            data128_t data = value.getData();
            append(&data, widthOf(kind));
         }
      }
      if (value.getType().isNullable()) {
         parameters.push_back({"null" + std::to_string(parameters.size()), ir::Type::Int1, 0});
         uint8_t null = value.isNull();
         append(&null, 1);
      }
   }
   block.push_back(0);
   ir::test::UnitBuilder unit(parameters, true, ir::Type::Int64);
   CodeGen codegen(unit.ir);
   std::vector<SqlValue> values;
   uint32_t argument = 0;
   for (const norda::SqlValue& value : tuple) {
      SqlValue generated{{}, {}, value.getType()};
      if (SqlValue::getIRKind(value.getType()) != ir::Type::Void) generated.data = {&codegen, unit.argument(argument++)};
      if (value.getType().isNullable()) generated.nullIndicator = {&codegen, unit.argument(argument++)};
      values.push_back(generated);
   }
   unit.ir.ret(Hash::hashValues(codegen, values, collators).value);
   VMBackend backend{Backend::nullResolver};
   backend.compile(unit.ir, {unit.function}, nullptr);
   uint64_t hash = 0;
   test::runOnVMThread([&] {
      alignas(16) uint8_t result[16] = {};
      runVMLambda(backend.getFunction(unit.function), result, block.data());
      hash = test::slotValue<uint64_t>(result);
   });
   return hash;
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
          Tuple t;
          t.push_back(integer(1, plain(TypeTag::Bool)));
          t.push_back(integer(-3, nullable(TypeTag::SmallInt)));
          t.push_back(integer(70000, plain(TypeTag::Integer)));
          t.push_back(integer(4000000000, plain(TypeTag::Oid)));
          t.push_back(integer(-5, nullable(TypeTag::BigInt)));
          t.push_back(norda::SqlValue::fromDouble(2.5, plain(TypeTag::Double)));
          t.push_back(norda::SqlValue::fromData(data128_t{0x0123456789abcdefull, 0xfedcba9876543210ull}, false, plain(TypeTag::UUID)));
          t.push_back(norda::SqlValue::makeDefault(plain(TypeTag::Void)));
          return t;
       }},
      {"bytes and halves over several words",
       [] {
          Tuple t;
          for (int i = 0; i < 5; ++i) t.push_back(integer(i % 2, plain(TypeTag::Bool)));
          for (int i = 0; i < 3; ++i) t.push_back(integer(100 + i, plain(TypeTag::SmallInt)));
          return t;
       }},
      {"nine null flags",
       [] {
          Tuple t;
          for (int i = 0; i < 9; ++i) t.push_back(i % 3 ? integer(i, nullable(TypeTag::Integer)) : norda::SqlValue::makeDefault(nullable(TypeTag::Integer)));
          return t;
       }},
      {"negative zero", [] { return Tuple{norda::SqlValue::fromDouble(-0.0, nullable(TypeTag::Double))}; }},
      {"NaN with a payload", [] { return Tuple{norda::SqlValue::fromDouble(std::bit_cast<double>(uint64_t{0xFFF8000000000123ull}), nullable(TypeTag::Double))}; }},
      // The data of a NULL enters as it is stored.
      {"a NULL double holding negative zero",
       [] {
          double negativeZero = -0.0;
          uint64_t bits;
          std::memcpy(&bits, &negativeZero, 8);
          return Tuple{norda::SqlValue::fromData(data128_t{bits, 0}, true, nullable(TypeTag::Double))};
       }},
      {"strings short and long",
       [] {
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
      std::vector<const Collator*> collators(tuple.size(), nullptr);
      EXPECT_EQ(runtimeHash(tuple, collators), norda::SqlValue::hashValues(tuple, collators)) << c.name;
   }
}

TEST(HashTest, NegativeZeroHashesLikeZeroAndNullDiffersFromZero) {
   Tuple zero{norda::SqlValue::fromDouble(0.0, nullable(TypeTag::Double))};
   Tuple negative{norda::SqlValue::fromDouble(-0.0, nullable(TypeTag::Double))};
   std::vector<const Collator*> none{nullptr};
   EXPECT_EQ(runtimeHash(zero, none), runtimeHash(negative, none));
   Tuple nullInteger{norda::SqlValue::makeDefault(nullable(TypeTag::Integer))};
   Tuple zeroInteger{integer(0, nullable(TypeTag::Integer))};
   EXPECT_NE(runtimeHash(nullInteger, none), runtimeHash(zeroInteger, none));
}

TEST(HashTest, ByteWiseCollationsHashTheBytesAndOthersTheirElements) {
   Collator byteWise = icu72Collations.root();
   byteWise.strength = Collator::byteWiseStrength;
   Tuple tuple{text("abc"), text("a string longer than twelve bytes")};
   std::vector<const Collator*> collators{&byteWise, nullptr};
   EXPECT_EQ(runtimeHash(tuple, collators), norda::SqlValue::hashValues(tuple, collators));
   EXPECT_EQ(runtimeHash(tuple, collators), runtimeHash(tuple, {nullptr, nullptr}));

   // Under a case-insensitive collation the generated hash is the run time's, and strings equal under it hash
   // alike.
   const Collator* german = StringRuntime::getCollationInfo("de_CI");
   std::vector<const Collator*> collated{german, nullptr};
   EXPECT_EQ(runtimeHash(tuple, collated), norda::SqlValue::hashValues(tuple, collated));
   EXPECT_EQ(runtimeHash(tuple, collated), runtimeHash(Tuple{text("ABC"), text("a string longer than twelve bytes")}, collated));
   EXPECT_NE(runtimeHash(tuple, collated), runtimeHash(tuple, collators));
}

}
}
