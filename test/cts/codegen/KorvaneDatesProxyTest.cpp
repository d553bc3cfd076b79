// Tests of the proxy of dateparse: its declaration, with the locale as a typed pointer, and generated code (VM and
// machine code) that hands the locale it names to the run time.
#include "cts/codegen/KorvaneDatesProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "rts/runtime/Locale.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace norda::codegen {
namespace {

using P = proxy::KorvaneDates;
constexpr uint8_t D128 = ir::Type::Data128, PTR = ir::Type::Ptr;

TEST(KorvaneDatesProxyTest, DateParseTakesTheLocaleAsATypedPointer) {
   test::expectProxyRow({P::CdateParse::object(), P::CdateParse::binding(), "int64", {"data128", "data128", "norda::Locale*", "int1*"},
                         {{D128, 0}, {D128, 0}, {PTR, 0}, {PTR, 0}}});
}

// What the generated function reads, and what it gives back.
struct Input {
   RuntimeString pattern;
   RuntimeString text;
   const Locale* locale = nullptr;
   uint8_t isNull = 0;
};

TEST(KorvaneDatesProxyTest, GeneratedCodeReadsTheNamesOfTheLocaleItPasses) {
   test::GeneratedCalls calls;
   using V = values::RawValue;
   const ir::IRFunction parse = calls.define([&] {
      const V isNull{&calls.codegen, calls.at(offsetof(Input, isNull))};
      return P::CdateParse::call(calls.load(offsetof(Input, pattern), ir::Type::Data128), calls.load(offsetof(Input, text), ir::Type::Data128),
                                 calls.load(offsetof(Input, locale), ir::Type::Ptr), isNull)
         .value;
   });
   struct Case {
      const char* text;
      const char* locale;
      const char* timestamp;  // null: no date of that locale
   };
   const Case cases[] = {
      {"5 März 2021", "de", "2021-03-05 00:00:00"},
      {"5 March 2021", "de", nullptr},
      {"5 March 2021", "en", "2021-03-05 00:00:00"},
   };
   const std::string pattern = "d MMMM yyyy";
   calls.forEachBackend([&](const test::GeneratedCalls::Run& run) {
      for (const Case& c : cases) {
         SCOPED_TRACE(std::string(c.text) + " (" + c.locale + ")");
         const std::string text = c.text;
         Input input;
         input.pattern = RuntimeString::view(pattern.data(), static_cast<uint32_t>(pattern.size()));
         input.text = RuntimeString::view(text.data(), static_cast<uint32_t>(text.size()));
         input.locale = &Locale::lookupLocale(c.locale);
         const uint64_t timestamp = run(parse, &input);
         EXPECT_EQ(input.isNull != 0, c.timestamp == nullptr);
         if (c.timestamp) {
            EXPECT_EQ(DateTimeRuntime::timestampToString(timestamp), c.timestamp);
         }
      }
   });
}

}
}
