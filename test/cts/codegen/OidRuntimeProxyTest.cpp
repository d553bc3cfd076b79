// Tests of the proxies of the conversions into object identifiers: their table, and generated code (VM and machine
// code) that reads identifiers from characters and a length and from strings through them.
#include "cts/codegen/proxy/CatalogFunctionsProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "rts/types/Type.hpp"
#include "test/rts/runtime/OutputWriterRecording.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace norda::codegen {
namespace {

using P = proxy::OidRuntime;
constexpr uint8_t I32 = ir::Type::Int32, I64 = ir::Type::Int64, D128 = ir::Type::Data128, PTR = ir::Type::Ptr;

TEST(OidRuntimeProxyTest, TheInputsTakeTheAllocatorAndTypeBeforeTheText) {
   const char* allocator = "norda::StringAllocator*";
   const char* type = "norda::Type*";
   // The raw form differs from the string form in its tail: a pointer and a 32-bit length stand in
   // for the one data128 value.
   const test::ProxyRow rows[] = {
      {P::CoidFromBigInt::object(), P::CoidFromBigInt::binding(), "int32", {"int64"}, {{I64, 1}}},
      {P::CinputOid::object(), P::CinputOid::binding(), "int32", {allocator, type, "data128"}, {{PTR, 0}, {PTR, 0}, {D128, 0}}},
      {P::CinputOidMask::object(), P::CinputOidMask::binding(), "int32", {allocator, type, "data128", "int1*"},
       {{PTR, 0}, {PTR, 0}, {D128, 0}, {PTR, 0}}},
      {P::CinputOidKnownSafe::object(), P::CinputOidKnownSafe::binding(), "int32", {allocator, type, "data128"},
       {{PTR, 0}, {PTR, 0}, {D128, 0}}},
      {P::CinputOidRaw::object(), P::CinputOidRaw::binding(), "int32", {allocator, type, "int8*", "int32"},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}, {I32, 0}}},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

// What the generated functions read, and the identifier they give.
struct Input {
   // Has to stay first: fromText loads the allocator and the type from offsets 0 and 8, which are
   // the first two fields of raw.
   test::RawText raw;
   RuntimeString text;
   uint64_t oid = 0;
};

TEST(OidRuntimeProxyTest, GeneratedCodeReadsIdentifiersFromBytesAndStrings) {
   test::GeneratedCalls calls;
   ir::IRCodegen& ir = calls.ir;
   using V = values::RawValue;
   // Stores the result into the input instead of returning it. The proxies give 32 bits and the
   // field has 64, so the value is zero-extended; with sign extension 4294967295 would arrive as
   // 0xFFFFFFFFFFFFFFFF.
   auto keep = [&](V oid) {
      ir.store(ir::Type(ir::Type::Int64), calls.at(offsetof(Input, oid)), ir.zext(oid.value, I64), {});
      return ir::IRValue::None;
   };
   const ir::IRFunction fromBytes = calls.define([&] { return keep(calls.rawTextInput(&P::CinputOidRaw::call<V, V, V, V>)); });
   const ir::IRFunction fromText = calls.define([&] {
      // Shares the allocator and type with the raw form and loads the string as a single 128-bit
      // value.
      return keep(P::CinputOid::call(calls.load(0, ir::Type::Ptr), calls.load(8, ir::Type::Ptr), calls.load(offsetof(Input, text), ir::Type::Data128)));
   });

   // Declared before the resources, which are built on its transaction and so must be destroyed
   // first.
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   const Type oidType(TypeTag::Oid, false);
   struct Case {
      std::string bytes;
      // Kept apart from the size of bytes, so that a case can hand over just the front of a longer
      // text.
      uint64_t length;
      uint64_t oid;
      std::string state;  // empty: read
   };
   // The bounds are those of an unsigned 32-bit number: 4294967295 is the largest that is read,
   // here with a blank on both sides, and 4294967296 is out of range (22003). Text without digits,
   // the empty text included, is a syntax error (22P02) and not 0.
   const Case cases[] = {
      {"42", 2, 42, ""},
      {" 4294967295 ", 12, 4294967295u, ""},
      {"17 and more", 2, 17, ""},  // only the first length bytes count
      {"4294967296", 10, 0, "22003"},
      {"abc", 3, 0, "22P02"},
      {"", 0, 0, "22P02"},
   };
   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      for (const Case& c : cases) {
         // Shows the counted part alone, '17' for the third case.
         SCOPED_TRACE("'" + c.bytes.substr(0, c.length) + "'");
         Input input;
         input.raw = {&resources.stringAllocator, &oidType, c.bytes.data(), c.length};
         input.text = RuntimeString::view(c.bytes.data(), static_cast<uint32_t>(c.length));
         for (ir::IRFunction function : {fromBytes, fromText}) {
            if (c.state.empty()) {
               // Both functions write to the same input, so without the reset the second could
               // pass on the number the first one left.
               input.oid = 0;
               call(function, &input);
               EXPECT_EQ(input.oid, c.oid);
            } else {
               EXPECT_EQ(ir::test::sqlstateOf([&] { call(function, &input); }), c.state);
            }
         }
      }
   });
}

// The binary forms of identifiers and the placeholders by name, called from generated code on VM and machine code:
// the same numbers, errors and written bytes as the functions' own.
TEST(OidRuntimeProxyTest, GeneratedCallsOfTheBinaryFormsAndPlaceholdersAnswerAsTheFunctions) {
   using O = norda::OidRuntime;
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   StringAllocator& allocator = resources.stringAllocator;
   // Two types, so that the calls below also pass a type other than the plain identifier.
   const Type oid(TypeTag::Oid, false), regclass(TypeTag::RegClass, false);
   // The lengths are explicit because four contains zero bytes, at the first of which a plain C
   // string would end. Its top bit is set, which would expose a sign extension. The strings are
   // named variables since the raw calls keep pointers into them until the checks run.
   const std::string four("\x80\x00\x00\x01", 4), two("\xff\xfe", 2), one("\x05", 1), three("123", 3), empty, name = "a name longer than twelve bytes";
   test::GeneratedCalls calls;
   // Collects a generated function and its argument sets per proxy; nothing is compared until
   // checks.run is called for a backend, so all the adds come before forEachBackend.
   test::ProxiedCallChecks checks(calls);
   checks.add<P::CinputBinaryOid>(&O::inputBinaryOid, {{allocator, oid, test::viewOf(four)}, {allocator, regclass, test::viewOf(two)}});
   checks.add<P::CinputBinaryOidRaw>(&O::inputBinaryOidRaw, {{allocator, oid, four.data(), 4}, {allocator, oid, three.data(), 3}});
   // Covers lengths of 4, 2, 1 and 3 bytes, the last of which is no integer width.
   checks.add<P::CinputPGBinaryOid>(&O::inputPGBinaryOid, {{allocator, oid, test::viewOf(four)}, {allocator, regclass, test::viewOf(two)},
                                                           {allocator, oid, test::viewOf(one)}, {allocator, oid, test::viewOf(three)}});
   // The same four inputs as in the string form above, passed as pointer and length.
   checks.add<P::CinputPGBinaryOidRaw>(&O::inputPGBinaryOidRaw, {{allocator, oid, four.data(), 4}, {allocator, regclass, two.data(), 2},
                                                                 {allocator, oid, one.data(), 1}, {allocator, oid, three.data(), 3}});
   checks.add<P::CinputHiveBinaryOid>(&O::inputHiveBinaryOid, {{allocator, oid, test::viewOf(four)}});
   checks.add<P::CinputHiveBinaryOidRaw>(&O::inputHiveBinaryOidRaw, {{allocator, oid, four.data(), 4}});
   checks.add<P::CoutputHiveBinaryOid>(&O::outputHiveBinaryOid, {{allocator, nullptr, nullptr, oid, 7}});
   // The names are an empty one, one too long for a string's inline characters and a single
   // unprintable byte.
   checks.add<P::CgetDatabaseByName>(&O::getDatabaseByName, {{test::viewOf(empty)}, {test::viewOf(name)}, {test::viewOf(one)}});
   checks.add<P::CgetSchemaByName>(&O::getSchemaByName, {{test::viewOf(empty)}, {test::viewOf(name)}});
   // Defined apart from the checks because its result is what it writes: the direct and the
   // generated call need a recorder of their own, while the checks work from fixed arguments.
   const ir::IRFunction output = calls.defineCallOf<P::CoutputBinaryOid>(&O::outputBinaryOid);
   calls.forEachBackend([&](const test::GeneratedCalls::Run& run) {
      checks.run(run);
      // Zero, a small number and one with bit 31 set, which a signed 32-bit step on the way would
      // turn negative.
      for (uint64_t value : {uint64_t{0}, uint64_t{1259}, uint64_t{0x80000001u}}) {
         // Fresh for each value, so the texts compared hold the output of one call.
         norda::test::OutputWriterRecording direct, viaCode;
         O::outputBinaryOid(&allocator, &norda::test::OutputWriterRecording::write, &direct, oid, value);
         test::GeneratedCalls::callThrough(run, output, &O::outputBinaryOid, &allocator, &norda::test::OutputWriterRecording::write,
                                           static_cast<void*>(&viaCode), oid, value);
         EXPECT_EQ(viaCode.text, direct.text);
         // The reservations are compared as well as the bytes, since equal text alone would not
         // show a difference in them.
         EXPECT_EQ(viaCode.reserved, direct.reserved);
      }
   });
}

}
}
