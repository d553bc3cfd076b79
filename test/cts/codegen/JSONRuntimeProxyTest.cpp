// Tests of the json run time's proxies: the table of their signatures and bindings, and generated code (VM and
// machine code) that checks and reads documents from characters and a length and unescapes strings through them.
#include "cts/codegen/JSONRuntimeProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "cts/codegen/types/Type.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::JSONRuntime;
constexpr uint8_t I32 = ir::Type::Int32, D128 = ir::Type::Data128, PTR = ir::Type::Ptr;

TEST(JSONRuntimeProxyTest, SignaturesTakeTheAllocatorAndTypeBeforeTheText) {
   const char* allocator = "norda::StringAllocator*";
   const char* type = "norda::Type*";
   const test::ProxyRow rows[] = {
      {P::CvalidateJSON::object(), P::CvalidateJSON::binding(), "void", {"int8*", "int32"}, {{PTR, 0}, {I32, 0}}},
      {P::CinputJSON::object(), P::CinputJSON::binding(), "data128", {allocator, type, "data128"}, {{PTR, 0}, {PTR, 0}, {D128, 0}}},
      {P::CinputJSONMask::object(), P::CinputJSONMask::binding(), "data128", {allocator, type, "data128", "int1*"},
       {{PTR, 0}, {PTR, 0}, {D128, 0}, {PTR, 0}}},
      {P::CinputJSONKnownSafe::object(), P::CinputJSONKnownSafe::binding(), "data128", {allocator, type, "data128"},
       {{PTR, 0}, {PTR, 0}, {D128, 0}}},
      {P::CinputJSONRaw::object(), P::CinputJSONRaw::binding(), "data128", {allocator, type, "int8*", "int32"},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}, {I32, 0}}},
      {P::CinputBinaryJSONRaw::object(), P::CinputBinaryJSONRaw::binding(), "data128", {allocator, type, "int8*", "int32"},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}, {I32, 0}}},
      {P::CgetText::object(), P::CgetText::binding(), "data128", {allocator, "data128"}, {{PTR, 0}, {D128, 0}}},
      {P::CgetValueText::object(), P::CgetValueText::binding(), "data128", {allocator, "data128"}, {{PTR, 0}, {D128, 0}}},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

// What the generated functions read, and where the string they produce goes.
struct Input {
   test::RawText raw;
   RuntimeString text;
   RuntimeString result;
};

std::string textOf(const RuntimeString& string) { return {string.data(), string.length()}; }

TEST(JSONRuntimeProxyTest, GeneratedCodeChecksAndReadsDocumentsFromBytesAndUnescapesStrings) {
   test::GeneratedCalls calls;
   ir::IRCodegen& ir = calls.ir;
   using V = values::RawValue;
   auto length = [&] { return calls.value(ir.trunc(calls.load(offsetof(test::RawText, length), ir::Type::Int64).value, I32)); };
   auto keep = [&](V result) {
      ir.store(ir::Type(ir::Type::Data128), calls.at(offsetof(Input, result)), result.value, {});
      return ir::IRValue::None;
   };
   const ir::IRFunction validate =
      calls.define([&] { return P::CvalidateJSON::call(calls.load(offsetof(test::RawText, bytes), ir::Type::Ptr), length()), ir::IRValue::None; });
   auto input = [&](V (*function)(V, V, V, V)) { return calls.define([&] { return keep(calls.rawTextInput(function)); }); };
   const ir::IRFunction text = input(&P::CinputJSONRaw::call<V, V, V, V>);
   const ir::IRFunction binary = input(&P::CinputBinaryJSONRaw::call<V, V, V, V>);
   const ir::IRFunction unescape =
      calls.define([&] { return keep(P::CgetText::call(calls.load(0, ir::Type::Ptr), calls.load(offsetof(Input, text), ir::Type::Data128))); });

   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   const Type json(TypeTag::JSON, false);
   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      auto run = [&](ir::IRFunction function, const std::string& bytes, uint64_t count) {
         Input in;
         in.raw = {&resources.stringAllocator, &json, bytes.data(), count};
         call(function, &in);
         return in;
      };
      // Only the first length bytes count: what follows is no part of the document.
      const std::string document = R"({"a": [1, 2]} trailing)";
      const uint64_t documentLength = 13;
      struct Check {
         std::string bytes;
         uint64_t length;
         std::string state;  // empty: a document
      };
      const Check checks[] = {
         {document, documentLength, ""},
         {document, document.size(), "22P02"},
         {"", 0, ""},  // the empty text passes
         {"  null ", 7, ""},
         {"[1, 2", 5, "22P02"},
         {"{\"a\" 1}", 7, "22P02"},
      };
      for (const Check& check : checks) {
         SCOPED_TRACE(check.bytes.substr(0, check.length));
         for (ir::IRFunction function : {validate, text, binary}) {
            if (check.state.empty())
               EXPECT_NO_THROW(run(function, check.bytes, check.length));
            else
               EXPECT_EQ(ir::test::sqlstateOf([&] { run(function, check.bytes, check.length); }), check.state);
         }
      }
      EXPECT_EQ(textOf(run(text, document, documentLength).result), R"({"a": [1, 2]})");
      EXPECT_EQ(textOf(run(binary, document, documentLength).result), R"({"a": [1, 2]})");
      // The binary form checks the encoding before the syntax.
      EXPECT_EQ(ir::test::sqlstateOf([&] { run(binary, "\"\xff\"", 3); }), "22021");

      struct Unescape {
         std::string value, text;
      };
      const Unescape strings[] = {
         {R"("a\nb")", "a\nb"},
         {R"("\u00e9t\u00e9")", "\xc3\xa9t\xc3\xa9"},
         {R"("plain")", "plain"},
         {"42", "42"},  // no string: unchanged
         {R"({"k": "v"})", R"({"k": "v"})"},
      };
      for (const Unescape& u : strings) {
         SCOPED_TRACE(u.value);
         Input in;
         in.raw.allocator = &resources.stringAllocator;
         in.text = RuntimeString::view(u.value.data(), static_cast<uint32_t>(u.value.size()));
         call(unescape, &in);
         EXPECT_EQ(textOf(in.result), u.text);
         EXPECT_EQ(textOf(norda::JSONRuntime::getText(resources.stringAllocator, in.text)), u.text);
      }
   });
}

}
}
