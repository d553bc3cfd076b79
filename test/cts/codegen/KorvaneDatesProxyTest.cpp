// Tests of the proxy of dateparse: its declaration, with the locale as a typed pointer, and generated code (VM and
// machine code) that hands the locale it names to the run time.
#include "cts/codegen/proxy/KorvaneDatesProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "rts/runtime/locale/Locale.hpp"
#include "rts/types/RuntimeString.hpp"
#include "test/infra/parallel/CurrentTransaction.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::KorvaneDates;
constexpr uint8_t D128 = ir::Type::Data128, PTR = ir::Type::Ptr;

TEST(KorvaneDatesProxyTest, DateParseTakesTheLocaleAsATypedPointer) {
   // The locale and the null flag are both plain Ptr to the IR, so only the type names tell them
   // apart. The two strings travel by value as Data128.
   test::expectProxyRow({P::CdateParse::object(), P::CdateParse::binding(), "int64", {"data128", "data128", "norda::Locale*", "int1*"},
                         {{D128, 0}, {D128, 0}, {PTR, 0}, {PTR, 0}}});
}

// What the generated function reads, and what it gives back.
struct Input {
   // The generated code finds each field through offsetof, so fields may be reordered, but a
   // string must stay loadable as one Data128 value.
   RuntimeString pattern;
   RuntimeString text;
   const Locale* locale = nullptr;
   // Passed by address and written by the callee. Each case builds a new Input, so a null from an
   // earlier case cannot leak into the next.
   uint8_t isNull = 0;
};

TEST(KorvaneDatesProxyTest, GeneratedCodeReadsTheNamesOfTheLocaleItPasses) {
   test::GeneratedCalls calls;
   using V = values::RawValue;
   const ir::IRFunction parse = calls.define([&] {
      // at gives the address of the field, which the callee needs as its output, whereas load
      // below gives the contents of a field.
      const V isNull{&calls.codegen, calls.at(offsetof(Input, isNull))};
      return P::CdateParse::call(calls.load(offsetof(Input, pattern), ir::Type::Data128), calls.load(offsetof(Input, text), ir::Type::Data128),
                                 calls.load(offsetof(Input, locale), ir::Type::Ptr), isNull)
         .value;
   });
   struct Case {
      const char* text;
      const char* locale;
      // The same text occurs under two locales: "5 March 2021" is a date in "en" and none in "de".
      // A callee that ignored the locale it was handed would fail one of the two.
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
         // The string has to live until run returns, because the RuntimeString made from it is a
         // view of its characters.
         const std::string text = c.text;
         Input input;
         input.pattern = RuntimeString::view(pattern.data(), static_cast<uint32_t>(pattern.size()));
         input.text = RuntimeString::view(text.data(), static_cast<uint32_t>(text.size()));
         input.locale = &Locale::lookupLocale(c.locale);
         const uint64_t timestamp = run(parse, &input);
         EXPECT_EQ(input.isNull != 0, c.timestamp == nullptr);
         // The returned word is compared only when a date is expected; for a null result only the
         // flag counts.
         if (c.timestamp) {
            EXPECT_EQ(DateTimeRuntime::timestampToString(timestamp), c.timestamp);
         }
      }
   });
}

// The other korvane date proxies from generated code against their functions: readings of texts, constructions that
// roll over or fail, and unit boundaries by code and by name.
TEST(KorvaneDatesProxyTest, GeneratedCallsAnswerAsTheFunctions) {
   using K = norda::KorvaneDates;
   // Declared first because the resources below and the current transaction of each run are built
   // on its transaction, so it must be destroyed last.
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   StringAllocator& allocator = resources.stringAllocator;
   // The rows below hold views of these strings, so the array must outlive the checks. It mixes a
   // leap day, the same day in a year without one, a time with a fraction, and the empty text.
   const std::string texts[] = {"2024-02-29", "2023-02-29", "12/31/1999 11:59:59 PM", "5 March 2021", "not a date", "", "2024-02-29 13:45:30.25"};
   const auto text = test::viewOf;
   const std::string day = "day", week = "week:3", month = "month", bogus = "fortnight";
   // A day has 24 * 60 * 60 * 1,000,000 = 86,400,000,000 microseconds. t1 is one microsecond past
   // midnight of the leap day and t2 is exactly midnight, so the pair does not lie a whole number
   // of days apart.
   const uint64_t usPerDay = 86'400'000'000, t1 = DateTimeRuntime::dateToDay(2024, 2, 29) * usPerDay + 1, t2 = DateTimeRuntime::dateToDay(1999, 12, 31) * usPerDay;
   const int32_t most = std::numeric_limits<int32_t>::max();
   // The rows of readRows refer to this one variable by reference, so it has to outlive them.
   bool flag = false;
   std::vector<std::tuple<RuntimeString>> isDateRows;
   std::vector<std::tuple<StringAllocator&, RuntimeString, bool&>> readRows;
   for (const std::string& t : texts) {
      isDateRows.emplace_back(text(t));
      readRows.emplace_back(allocator, text(t), flag);
   }
   test::GeneratedCalls calls;
   test::ProxiedCallChecks checks(calls);
   checks.add<P::CkvIsDate>(&K::kvIsDate, isDateRows);
   checks.add<P::CkvDate>(&K::kvDate, readRows);
   checks.add<P::CkvDateTime>(&K::kvDateTime, readRows);
   // Months and days outside their ranges, a negative year and values at the edge of int32 are
   // included, as the interesting answers lie where the arithmetic carries or overflows.
   checks.add<P::CkvMakeDate>(&K::kvMakeDate, {{2024, 14, 40, flag}, {2024, 2, 29, flag}, {-1, 1, 1, flag}, {most, 1, 1, flag}, {2024, -most, 1, flag}});
   checks.add<P::CkvMakeTime>(&K::kvMakeTime, {{25, 61, 61, flag}, {0, 0, 0, flag}, {-1, 0, 0, flag}, {most, most, most, flag}});
   // The day and week rows run from the later time to the earlier one and the month row the other
   // way, so both signs are covered. The last row has a unit name that is not a unit.
   checks.add<P::CdateDiff>(&K::dateDiff, {{text(day), t1, t2, 0xFFFF}, {text(week), t1, t2, 0xFFFF}, {text(month), t2, t1, 0xFFFF}, {text(bogus), t1, t2, 0xFFFF}});
   calls.forEachBackend([&](const test::GeneratedCalls::Run& run) {
      // The unit names are read in the session's locale.
      norda::test::CurrentTransaction current{environment.transaction};
      // The transaction object must still be alive here, so the checks run inside its scope, once
      // for each backend.
      checks.run(run);
   });
}

}
}
