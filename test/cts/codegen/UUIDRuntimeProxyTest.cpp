// Tests of the proxies of the uuid run time: each called from generated code (VM and machine code) with its text,
// binary and refused forms, against its function called directly.
#include "cts/codegen/proxy/UUIDRuntimeProxy.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "rts/types/Type.hpp"
#include "rts/types/RuntimeString.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace norda::codegen {
namespace {

using P = proxy::UUIDRuntime;
using U = norda::UUIDRuntime;
using test::viewOf;

// The checks are only collected here; nothing runs until the last statement passes them to a
// backend. The strings and values are therefore named locals that live to the end of the test,
// since raw forms such as bare.data() hand over a bare pointer.
TEST(UUIDRuntimeProxyTest, GeneratedCallsAnswerAsTheFunctions) {
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   StringAllocator& allocator = resources.stringAllocator;
   const Type uuid(TypeTag::UUID, false);
   // PostgreSQL's accepted spellings, and texts it refuses.
   const std::string plain = "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", braced = "{A0EEBC99-9C0B4EF8-BB6D6BB9-BD380A11}",
                     bare = "a0eebc999c0b4ef8bb6d6bb9bd380a11", tooShort = "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a1", badDigit = "g0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
                     empty, sixteen = std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16), fifteen = sixteen.substr(0, 15);
   // Values whose words differ in their top bits, so that the order must read them unsigned.
   const data128_t low = U::parseUUID(plain.data(), static_cast<uint32_t>(plain.size())), high{~0ull, ~0ull}, topBit{0, 1ull << 63},
                   belowTopBit{~0ull, (1ull << 63) - 1};
   // Both tuples of the mask form below are given this one flag; the first text is a valid
   // spelling, the second is not.
   bool invalid = false;

   test::GeneratedCalls calls;
   test::ProxiedCallChecks checks(calls);
   // The first three texts spell the same 32 hex digits: with the usual hyphens, in braces with a
   // hyphen after eight digits, and without hyphens. The fourth has 31 digits, the fifth starts
   // with g and the last has no characters.
   checks.add<P::CinputUUID>(&U::inputUUID, {{allocator, uuid, viewOf(plain)}, {allocator, uuid, viewOf(braced)}, {allocator, uuid, viewOf(bare)},
                                             {allocator, uuid, viewOf(tooShort)}, {allocator, uuid, viewOf(badDigit)}, {allocator, uuid, viewOf(empty)}});
   checks.add<P::CinputUUIDMask>(&U::inputUUIDMask, {{allocator, uuid, viewOf(braced), invalid}, {allocator, uuid, viewOf(badDigit), invalid}});
   checks.add<P::CinputUUIDKnownSafe>(&U::inputUUIDKnownSafe, {{allocator, uuid, viewOf(plain)}});
   // The length decides what is read: 32 covers the whole of bare, while 31 cuts off its last
   // digit although the byte is still there.
   checks.add<P::CinputUUIDRaw>(&U::inputUUIDRaw, {{allocator, uuid, bare.data(), 32}, {allocator, uuid, bare.data(), 31}});
   checks.add<P::CcastUUIDToText>(&U::castUUIDToText, {{allocator, low}, {allocator, high}, {allocator, data128_t{}}});
   // The binary value begins with a zero byte, so it was built with its length of 16; as a C
   // string it would have ended before its first byte.
   checks.add<P::CinputBinaryUUID>(&U::inputBinaryUUID, {{allocator, uuid, viewOf(sixteen)}, {allocator, uuid, viewOf(fifteen)}});
   checks.add<P::CinputPGBinaryUUID>(&U::inputPGBinaryUUID, {{allocator, uuid, viewOf(sixteen)}, {allocator, uuid, viewOf(empty)}});
   checks.add<P::CinputBinaryUUIDRaw>(&U::inputBinaryUUIDRaw, {{allocator, uuid, sixteen.data(), 16}, {allocator, uuid, fifteen.data(), 15}});
   checks.add<P::CinputPGBinaryUUIDRaw>(&U::inputPGBinaryUUIDRaw, {{allocator, uuid, sixteen.data(), 16}, {allocator, uuid, fifteen.data(), 15}});
   checks.add<P::CinputHiveBinaryUUID>(&U::inputHiveBinaryUUID, {{allocator, uuid, viewOf(sixteen)}});
   checks.add<P::CinputHiveBinaryUUIDRaw>(&U::inputHiveBinaryUUIDRaw, {{allocator, uuid, sixteen.data(), 16}});
   checks.add<P::CoutputHiveBinaryUUID>(&U::outputHiveBinaryUUID, {{allocator, nullptr, nullptr, uuid, low}});
   // The second word of topBit is 2^63 and that of belowTopBit 2^63 - 1. Read as signed, the first
   // would become the smallest number and the order would turn round.
   checks.add<P::CcompareUUID>(&U::compareUUID, {{low, high}, {high, low}, {low, low}, {data128_t{}, low}, {topBit, belowTopBit}});
   calls.forEachBackend([&](const test::GeneratedCalls::Run& run) { checks.run(run); });
}

}
}
