// Tests of the string hash proxies: their table, calls that dead-code removal keeps, and generated code (VM and
// machine code) that hashes strings through them, against the hashes' rules written out byte by byte.
#include "cts/codegen/hash/HashProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::Hash;
constexpr uint8_t I64 = ir::Type::Int64, D128 = ir::Type::Data128, PTR = ir::Type::Ptr;

TEST(HashProxyTest, EveryStringHashTakesTheStringAndASeedWithoutAttributes) {
   const std::vector<std::string> arguments{"data128", "int64"};
   const std::vector<std::pair<uint8_t, uint8_t>> kinds{{D128, 0}, {I64, 0}};
   const test::ProxyRow rows[] = {
      {P::ChashString::object(), P::ChashString::binding(), "int64", arguments, kinds},
      {P::CidentityHashString::object(), P::CidentityHashString::binding(), "int64", arguments, kinds},
      {P::CfnvHashString::object(), P::CfnvHashString::binding(), "int64", arguments, kinds},
      {P::CfibonacciHashString::object(), P::CfibonacciHashString::binding(), "int64", arguments, kinds},
      {P::CfibonacciHashString2::object(), P::CfibonacciHashString2::binding(), "int64", arguments, kinds},
      {P::ClarsonHashString::object(), P::ClarsonHashString::binding(), "int64", arguments, kinds},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

TEST(HashProxyTest, TheStringHashWithoutAMethodRefusesToRun) {
   EXPECT_EQ(ir::test::sqlstateOf([] { Hash::hashString(RuntimeString("abc", 3), 0); }), "XX000");
}

TEST(HashProxyTest, DeadCodeRemovalKeepsStringHashesWhoseResultIsUnused) {
   ir::test::UnitBuilder unit({{"text", D128, 0}, {"seed", I64, 0}}, true, ir::Type::Void);
   CodeGen codegen(unit.ir);
   values::RawValue text{&codegen, unit.argument(0)}, seed{&codegen, unit.argument(1)};
   std::vector<ir::IRValue> calls{P::CidentityHashString::call(text, seed).value, P::CfnvHashString::call(text, seed).value,
                                  P::CfibonacciHashString::call(text, seed).value, P::CfibonacciHashString2::call(text, seed).value,
                                  P::ClarsonHashString::call(text, seed).value};
   calls.push_back(unit.ir.retVoid());
   unit.ir.eliminateDeadCode();
   EXPECT_EQ(unit.ir.block(unit.entry).instructions, calls);
}

// The rules of the string hashes, byte by byte: whole 8-byte little-endian words first where the hash takes words,
// then each remaining byte zero-extended.
uint64_t naiveHash(const std::string& name, const std::string& bytes, uint64_t h) {
   constexpr uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0x9F9ABF31DCD47C69ull;
   const bool byWords = name != "fnv" && name != "larson";
   size_t at = 0;
   auto step = [&](uint64_t w) -> uint64_t {
      if (name == "identity") return std::rotl(h, 8) ^ w;
      if (name == "fnv") return (h * 0x100000001B3ull) ^ w;
      if (name == "fibonacci") return std::rotl(h, 11) ^ (w * k1);
      if (name == "fibonacci2") return std::rotl(h, 11) ^ (w * k1) ^ (__builtin_bswap64(w) * k2);
      return h * 101 + w;
   };
   if (byWords)
      for (; at + 8 <= bytes.size(); at += 8) {
         uint64_t w = 0;
         for (int i = 7; i >= 0; --i) w = (w << 8) | static_cast<uint8_t>(bytes[at + i]);
         h = step(w);
      }
   for (; at < bytes.size(); ++at) h = step(static_cast<uint8_t>(bytes[at]));
   return h;
}

TEST(HashProxyTest, GeneratedCodeHashesStringsByEachRule) {
   test::GeneratedCalls calls;
   struct Method {
      std::string name;
      values::RawValue (*call)(values::RawValue, values::RawValue);
      ir::IRFunction function{};
   } methods[] = {
      {"identity", &P::CidentityHashString::call<values::RawValue, values::RawValue>},
      {"fnv", &P::CfnvHashString::call<values::RawValue, values::RawValue>},
      {"fibonacci", &P::CfibonacciHashString::call<values::RawValue, values::RawValue>},
      {"fibonacci2", &P::CfibonacciHashString2::call<values::RawValue, values::RawValue>},
      {"larson", &P::ClarsonHashString::call<values::RawValue, values::RawValue>},
   };
   // f(input) = hash(string at input, seed 16 bytes further); both are loaded, so nothing is folded.
   for (Method& method : methods)
      method.function = calls.define([&] { return method.call(calls.load(0, ir::Type::Data128), calls.load(16, ir::Type::Int64)).value; });
   // Empty, short, one word, a word and a byte, the longest inline string, past it (read through its pointer) and
   // bytes with the high bit set; seeds with and without the top bit.
   const std::string texts[] = {"", "abc", "abcdefgh", "abcdefghi", "twelve bytes", "a string of more than twelve bytes",
                                std::string("\xFF\x80\x7F\x00\x01\xFE\xC3\xA9\xE2\x82\xAC", 11)};
   const uint64_t seeds[] = {0, 0x1234, 0xFEDCBA9876543210ull};
   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      for (const Method& method : methods)
         for (const std::string& bytes : texts)
            for (uint64_t seed : seeds) {
               struct {
                  RuntimeString text;
                  uint64_t seed;
               } input{RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size())), seed};
               EXPECT_EQ(call(method.function, &input), naiveHash(method.name, bytes, seed)) << method.name << " of " << bytes.size() << " bytes, seed " << seed;
            }
   });
}

}
}
