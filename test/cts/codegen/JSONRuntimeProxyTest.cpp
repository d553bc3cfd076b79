// Tests of the json run time's proxies: the table of their signatures and bindings, and generated code (VM and
// machine code) that checks and reads documents from characters and a length and unescapes strings through them.
#include "cts/codegen/proxy/JSONRuntimeProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "rts/types/Type.hpp"
#include "test/rts/runtime/OutputWriterRecording.hpp"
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

// The masking variant adds an int1* at the end, and the raw variants replace the data128 text by a
// pointer and a 32-bit length. CgetText and CgetValueText take no type, and CvalidateJSON takes
// neither allocator nor type and returns nothing.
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
   // Must stay the first member: the generated code gets a pointer to Input but uses offsets
   // within RawText, and offset 0 for the allocator, to reach these fields.
   test::RawText raw;
   RuntimeString text;
   RuntimeString result;
};

// Copies the characters, so the result can be compared without depending on the memory the
// run-time string refers to.
std::string textOf(const RuntimeString& string) { return {string.data(), string.length()}; }

TEST(JSONRuntimeProxyTest, GeneratedCodeChecksAndReadsDocumentsFromBytesAndUnescapesStrings) {
   test::GeneratedCalls calls;
   ir::IRCodegen& ir = calls.ir;
   using V = values::RawValue;
   // A lambda and not a value, because the load has to be emitted inside the function being
   // defined. The 64-bit count is cut to the 32 bits that the proxy's length parameter takes.
   auto length = [&] { return calls.value(ir.trunc(calls.load(offsetof(test::RawText, length), ir::Type::Int64).value, I32)); };
   // Writes the 128-bit string into Input::result and yields None, since the result leaves the
   // generated function through memory and not as a return value.
   auto keep = [&](V result) {
      ir.store(ir::Type(ir::Type::Data128), calls.at(offsetof(Input, result)), result.value, {});
      return ir::IRValue::None;
   };
   // The comma operator emits the call first and then yields None. Validation produces no string,
   // so Input::result is not written by this function.
   const ir::IRFunction validate =
      calls.define([&] { return P::CvalidateJSON::call(calls.load(offsetof(test::RawText, bytes), ir::Type::Ptr), length()), ir::IRValue::None; });
   // The parameter's type fixes which instantiation of the proxy's call template is meant, so both
   // raw input functions can share one definition.
   auto input = [&](V (*function)(V, V, V, V)) { return calls.define([&] { return keep(calls.rawTextInput(function)); }); };
   const ir::IRFunction text = input(&P::CinputJSONRaw::call<V, V, V, V>);
   const ir::IRFunction binary = input(&P::CinputBinaryJSONRaw::call<V, V, V, V>);
   // Takes the allocator from offset 0, which is the first field of raw, and the string from
   // Input::text. The other fields of raw are not read.
   const ir::IRFunction unescape =
      calls.define([&] { return keep(P::CgetText::call(calls.load(0, ir::Type::Ptr), calls.load(offsetof(Input, text), ir::Type::Data128))); });

   // Declared before the resources that use its transaction, so it is destroyed after them.
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   const Type json(TypeTag::JSON, false);
   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      // The count is passed apart from the bytes so that a call can cover just a prefix. The
      // returned Input may still refer to the caller's bytes, so they must outlive any use of its
      // result.
      auto run = [&](ir::IRFunction function, const std::string& bytes, uint64_t count) {
         Input in;
         in.raw = {&resources.stringAllocator, &json, bytes.data(), count};
         call(function, &in);
         return in;
      };
      // Only the first length bytes count: what follows is no part of the document.
      const std::string document = R"({"a": [1, 2]} trailing)";
      // Counts {"a": [1, 2]} up to and including its closing brace. The same bytes with their full
      // length of 22 include " trailing" and must be rejected, as the first two checks show.
      const uint64_t documentLength = 13;
      struct Check {
         std::string bytes;
         uint64_t length;
         std::string state;  // empty: a document
      };
      // The failing cases are text after the document, an array without its end, and a key without
      // its colon. Blanks around a value are accepted.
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
         // All three functions must agree on every case, although validate returns no string and
         // the other two do.
         for (ir::IRFunction function : {validate, text, binary}) {
            if (check.state.empty())
               EXPECT_NO_THROW(run(function, check.bytes, check.length));
            else
               EXPECT_EQ(ir::test::sqlstateOf([&] { run(function, check.bytes, check.length); }), check.state);
         }
      }
      // The result has the 13 characters of the document, with inner blanks kept and nothing of
      // what follows it.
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
         // Only the allocator and the text are filled in, because the unescaping function loads
         // nothing else.
         Input in;
         in.raw.allocator = &resources.stringAllocator;
         in.text = RuntimeString::view(u.value.data(), static_cast<uint32_t>(u.value.size()));
         call(unescape, &in);
         EXPECT_EQ(textOf(in.result), u.text);
         // The direct call on the same input shows that the expectation holds for the run-time
         // function itself and not only for the generated call.
         EXPECT_EQ(textOf(norda::JSONRuntime::getText(resources.stringAllocator, in.text)), u.text);
      }
   });
}

// The traversals called from generated code against the functions: member and element access, and whole walks
// over arrays and objects, each side with its own position and key.
TEST(JSONRuntimeProxyTest, GeneratedTraversalsWalkDocumentsAsTheFunctions) {
   using J = norda::JSONRuntime;
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   StringAllocator& allocator = resources.stringAllocator;
   // The array has six elements, among them a null and an empty array. The object has four
   // members, with the key a twice and one key that contains an escaped quote. The counts checked
   // after the walks depend on these documents.
   const std::string array = R"([1, "zwei", {"drei": [3]}, null, [], "f\u00fcnf"])", object = R"({"a": 1, "b\"c": "x", "a": [true, false], "d": {}})",
                     emptyArray = "[ ]", emptyObject = "{}", scalar = "42", a = "a", quoted = "b\"c", missing = "z";
   const auto text = test::viewOf;
   // Tests for the marker before touching the characters, so the end of a walk or a missing member
   // prints as "(marker)" and differs from an empty string.
   const auto textOf = [](RuntimeString value) { return value.isNullMarker() ? std::string("(marker)") : std::string(value.data(), value.length()); };
   // Start values for the begin calls in the check lists. The walks further down use their own
   // variables instead.
   unsigned position = 0;
   RuntimeString key;
   // A walk that does not end stops here and fails on its length.
   const size_t walkLimit = 64;

   test::GeneratedCalls calls;
   test::ProxiedCallChecks checks(calls);
   // Looks up a key that occurs twice, a key written with an escape in the document but given here
   // unescaped, a key that is absent, and a key in an array.
   checks.add<P::CtraverseObject>(&J::traverseObject, {{text(object), text(a)}, {text(object), text(quoted)}, {text(object), text(missing)}, {text(array), text(a)}});
   // Counting from 0 forwards and from -1 backwards, the six elements have the indexes 0 to 5 and
   // -6 to -1, so 6 and -7 each lie one step outside.
   checks.add<P::CtraverseArray>(&J::traverseArray, {{allocator, text(array), 1}, {allocator, text(array), -1}, {allocator, text(array), 6}, {allocator, text(array), -7},
                                                     {allocator, text(object), 0}, {allocator, text(emptyArray), 0}});
   // Besides a filled and an empty array, the begin call also gets an object and a scalar, which
   // have no elements to walk.
   checks.add<P::CbeginTraverseArray>(&J::beginTraverseArray, {{text(array), position}, {text(emptyArray), position}, {text(object), position}, {text(scalar), position}});
   checks.add<P::CbeginTraverseObject>(&J::beginTraverseObject, {{allocator, text(object), key, position}, {allocator, text(emptyObject), key, position},
                                                                 {allocator, text(array), key, position}});
   // Begin and continue are separate generated functions that share state only through the
   // caller's position, and for objects also the key. All are defined before forEachBackend runs
   // them.
   const ir::IRFunction beginArray = calls.defineCallOf<P::CbeginTraverseArray>(&J::beginTraverseArray),
                        continueArray = calls.defineCallOf<P::CcontinueTraverseArray>(&J::continueTraverseArray),
                        beginObject = calls.defineCallOf<P::CbeginTraverseObject>(&J::beginTraverseObject),
                        continueObject = calls.defineCallOf<P::CcontinueTraverseObject>(&J::continueTraverseObject);
   using G = test::GeneratedCalls;
   calls.forEachBackend([&](const G::Run& run) {
      checks.run(run);
      for (const std::string& document : {array, emptyArray}) {
         SCOPED_TRACE(document);
         std::vector<std::string> direct, generated;
         // Begin and continue take the same position variable, which carries the walk from one
         // call to the next, so the calls must stay in this order and nothing else may change it
         // in between.
         unsigned at = 0;
         for (RuntimeString element = J::beginTraverseArray(text(document), at); !element.isNullMarker() && direct.size() < walkLimit; element = J::continueTraverseArray(text(document), at))
            direct.push_back(textOf(element));
         // The second walk starts from the same position value as the first, so the two sides get
         // equal inputs.
         at = 0;
         for (RuntimeString element = G::callThrough(run, beginArray, &J::beginTraverseArray, text(document), at); !element.isNullMarker() && generated.size() < walkLimit;
              element = G::callThrough(run, continueArray, &J::continueTraverseArray, text(document), at))
            generated.push_back(textOf(element));
         EXPECT_EQ(generated, direct);
         // Comparing the two walks alone would accept the same mistake on both sides, so the
         // length is checked against the document too. Six also shows that a JSON null is an
         // element and does not end the walk.
         EXPECT_EQ(direct.size(), document == array ? 6u : 0u);
      }
      for (const std::string& document : {object, emptyObject}) {
         SCOPED_TRACE(document);
         std::vector<std::string> direct, generated;
         unsigned at = 0;
         RuntimeString name;
         // The call fills in name as well as returning the value, so name is read in the body,
         // before the next step of the loop replaces it.
         for (RuntimeString value = J::beginTraverseObject(allocator, text(document), name, at); !value.isNullMarker() && direct.size() < walkLimit;
              value = J::continueTraverseObject(allocator, text(document), name, at))
            direct.push_back(textOf(name) + "=" + textOf(value));
         at = 0;
         for (RuntimeString value = G::callThrough(run, beginObject, &J::beginTraverseObject, allocator, text(document), name, at); !value.isNullMarker() && generated.size() < walkLimit;
              value = G::callThrough(run, continueObject, &J::continueTraverseObject, allocator, text(document), name, at))
            generated.push_back(textOf(name) + "=" + textOf(value));
         EXPECT_EQ(generated, direct);
         // Four members although a occurs twice: the walk reports duplicate keys one by one and
         // does not merge them.
         EXPECT_EQ(direct.size(), document == object ? 4u : 0u);
      }
   });
}

// The output called from generated code on VM and machine code writes what the direct call writes.
TEST(JSONRuntimeProxyTest, GeneratedOutputWritesTheTextAsTheFunction) {
   using J = norda::JSONRuntime;
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   const Type json(TypeTag::JSON, false);
   // One document of 3 bytes and one of 27, which cannot fit into a 128-bit string value, so the
   // output is tested both with characters held in the value and with characters stored elsewhere.
   const std::string shortDocument = "[1]", longDocument = "{\"a\": [true, null, \"text\"]}";
   test::GeneratedCalls calls;
   const ir::IRFunction output = calls.defineCallOf<proxy::JSONRuntime::CoutputJSON>(&J::outputJSON);
   calls.forEachBackend([&](const test::GeneratedCalls::Run& run) {
      for (const std::string* document : {&shortDocument, &longDocument}) {
         // Needs a name because its address is what the output function receives, as an integer.
         // It must live until both calls below are done.
         const RuntimeString value = test::viewOf(*document);
         // Each side writes into its own recording, so text from the direct call cannot make the
         // generated call look right.
         norda::test::OutputWriterRecording direct, viaCode;
         J::outputJSON(&resources.stringAllocator, &norda::test::OutputWriterRecording::write, &direct, json, reinterpret_cast<uint64_t>(&value));
         test::GeneratedCalls::callThrough(run, output, &J::outputJSON, &resources.stringAllocator, &norda::test::OutputWriterRecording::write,
                                           static_cast<void*>(&viaCode), json, reinterpret_cast<uint64_t>(&value));
         EXPECT_EQ(viaCode.text, direct.text);
         EXPECT_EQ(viaCode.text, *document);
         // Also compares what was reserved, so a generated call that produces the same text
         // through different reservations fails.
         EXPECT_EQ(viaCode.reserved, direct.reserved);
      }
   });
}

// The syntax-tree dump called from generated code answers as the function: a tree, or the marker.
TEST(JSONRuntimeProxyTest, GeneratedDumpAnswersAsTheFunction) {
   using J = norda::JSONRuntime;
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   StringAllocator& allocator = resources.stringAllocator;
   const auto text = test::viewOf;
   test::GeneratedCalls calls;
   test::ProxiedCallChecks checks(calls);
   // The inputs are a complete statement, one with a syntax error, and the empty text. No expected
   // tree is written here, because the function called directly is the reference and the dump's
   // format may change without touching this test.
   checks.add<P::CdumpSQLAst>(&J::dumpSQLAst, {{allocator, text("SELECT a FROM t")}, {allocator, text("SELECT FROM FROM")}, {allocator, text("")}});
   calls.forEachBackend([&](const test::GeneratedCalls::Run& run) { checks.run(run); });
}

}
}
