// Tests of the string template's proxies: their table, and generated code (VM and machine code) that sets a
// template up in raw storage, fills in numbers, reads the lines back and tears it down, against a template given
// the same calls directly.
#include "cts/codegen/proxy/StringTemplateProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::StringTemplate;
constexpr uint8_t I32 = ir::Type::Int32, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

TEST(StringTemplateProxyTest, EveryFunctionHasItsProxy) {
   const char* object = "norda::StringTemplate*";
   // The set-up takes the allocator before the template, while the other four take the template
   // first. A line comes back as one data128 value, which the test below stores straight into a
   // RuntimeString.
   const test::ProxyRow rows[] = {
      {P::Cinit::object(), P::Cinit::binding(), "void", {"norda::StringAllocator*", object, "int8*", "int64"},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}, {I64, 0}}},
      {P::Cdestroy::object(), P::Cdestroy::binding(), "void", {object}, {{PTR, 0}}},
      {P::CinsertIntegers::object(), P::CinsertIntegers::binding(), "void", {object, "int64*", "int64*", "int32"},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}, {I32, 0}}, 1},
      {P::Cfinalize::object(), P::Cfinalize::binding(), "void", {object}, {{PTR, 0}}, 1},
      {P::CgetNextLine::object(), P::CgetNextLine::binding(), "data128", {object}, {{PTR, 0}}, 1},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

// What the generated functions read: the template's storage, the allocator, the text, the pairs and where a line
// goes.
struct Input {
   // Field order is a contract with the loads in define: each field takes 8 bytes, so object sits
   // at offset 0, count at 48 and line at 56. Moving a field without its offset makes the
   // generated code read the wrong one.
   void* object = nullptr;
   StringAllocator* allocator = nullptr;
   const char* text = nullptr;
   uint64_t length = 0;
   uint64_t* positions = nullptr;
   uint64_t* values = nullptr;
   uint64_t count = 0;
   RuntimeString* line = nullptr;
};

TEST(StringTemplateProxyTest, GeneratedCodeFillsATemplateAndReadsItsLines) {
   test::GeneratedCalls calls;
   ir::IRCodegen& ir = calls.ir;
   using V = values::RawValue;
   struct Operands {
      V object, allocator, text, length, positions, values, count, line;
   };
   // Each generated function loads all eight operands, whichever its body uses. A call must
   // therefore pass a whole Input, but fields the body ignores may stay null, as they are loaded
   // and not followed.
   auto define = [&](const std::function<void(const Operands&)>& body) {
      return calls.define([&] {
         body({calls.load(0, ir::Type::Ptr), calls.load(8, ir::Type::Ptr), calls.load(16, ir::Type::Ptr), calls.load(24, ir::Type::Int64),
               calls.load(32, ir::Type::Ptr), calls.load(40, ir::Type::Ptr), calls.load(48, ir::Type::Int64), calls.load(56, ir::Type::Ptr)});
         return ir::IRValue::None;
      });
   };
   const ir::IRFunction init = define([&](const Operands& o) { P::Cinit::call(o.allocator, o.object, o.text, o.length); });
   // The count is loaded as 64 bits to match its field and cut to the int32 that the proxy takes.
   const ir::IRFunction insert = define([&](const Operands& o) {
      P::CinsertIntegers::call(o.object, o.positions, o.values, calls.value(ir.trunc(o.count.value, I32)));
   });
   const ir::IRFunction finalize = define([&](const Operands& o) { P::Cfinalize::call(o.object); });
   const ir::IRFunction next = define([&](const Operands& o) { ir.store(ir::Type(ir::Type::Data128), o.line.value, P::CgetNextLine::call(o.object).value, {}); });
   const ir::IRFunction destroy = define([&](const Operands& o) { P::Cdestroy::call(o.object); });

   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   const std::string text = "scan rows=\njoin rows= time= ms\na line of more than twelve bytes\n";
   // Positions are byte offsets into the original text, not shifted by earlier insertions: 10 is
   // the end of "scan rows=", 21 follows "join rows=" and 27 follows " time=". So 100000 goes to
   // 10, 3 to 21 and 17 to 27.
   uint64_t positions[] = {27, 10, 21}, values[] = {17, 100000, 3};
   // The lines of the same template given the calls directly.
   std::vector<std::string> expected;
   {
      norda::StringTemplate direct(resources.stringAllocator, text.data(), text.size());
      direct.insertIntegers(positions, values, 3);
      direct.finalize();
      for (RuntimeString line; !(line = direct.getNextLine()).isNullMarker();) expected.emplace_back(line.data(), line.length());
   }
   // Checking the direct result against literals first keeps a mistake common to both ways from
   // passing as agreement.
   ASSERT_EQ(expected, (std::vector<std::string>{"scan rows=100000", "join rows=3 time=17 ms", "a line of more than twelve bytes"}));

   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      // Plain bytes run no constructor or destructor, so init must come first and destroy last.
      // The alignment has to be asked for, since a char array has none of its own to offer.
      alignas(norda::StringTemplate) unsigned char storage[sizeof(norda::StringTemplate)];
      RuntimeString line;
      // The input is taken by value, so the object and line pointers are filled in here and
      // callers leave them null or out.
      auto run = [&](ir::IRFunction function, Input input) {
         input.object = storage;
         input.line = &line;
         call(function, &input);
      };
      run(init, {nullptr, &resources.stringAllocator, text.data(), text.size()});
      // Two calls: the pairs arrive out of order.
      run(insert, {nullptr, nullptr, nullptr, 0, positions, values, 2});
      // The first call brought the pairs for 27 and 10; this one adds 21, which lies between them.
      run(insert, {nullptr, nullptr, nullptr, 0, positions + 2, values + 2, 1});
      run(finalize, {});
      std::vector<std::string> lines;
      // Every call overwrites the same line, so its bytes are copied out before the next one.
      for (run(next, {}); !line.isNullMarker(); run(next, {})) lines.emplace_back(line.data(), line.length());
      EXPECT_EQ(lines, expected);
      // Reading past the end gives the null marker again instead of starting over.
      run(next, {});
      EXPECT_TRUE(line.isNullMarker());
      run(destroy, {});
   });
}

}
}
