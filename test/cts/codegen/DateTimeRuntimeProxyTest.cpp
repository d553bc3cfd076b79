// Tests of the proxies of the date/time run time: the calendar fields of a day, declared and called from
// generated code (VM and machine code).
#include "cts/codegen/DateTimeRuntimeProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "infra/util/DateTimeRuntime.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace norda::codegen {
namespace {

using P = proxy::DateTimeRuntime;
using V = values::RawValue;
constexpr uint8_t I32 = ir::Type::Int32;
constexpr uint32_t pure = ir::FunctionFlags::Pure;

// One field function: its proxy, whether its result is signed, and how a generated call reaches it.
struct DayField {
   const char* name;
   const values::ProxyMethod& proxy;
   const proxy::BoundRuntimeFunction& bound;
   bool isSigned;
   V (*call)(V);
};

const DayField fields[] = {
   {"century", P::CextractCentury::object(), P::CextractCentury::binding(), true, &P::CextractCentury::call<V>},
   {"decade", P::CextractDecade::object(), P::CextractDecade::binding(), true, &P::CextractDecade::call<V>},
   {"millennium", P::CextractMillennium::object(), P::CextractMillennium::binding(), true, &P::CextractMillennium::call<V>},
   {"dow", P::CextractDow::object(), P::CextractDow::binding(), false, &P::CextractDow::call<V>},
   {"isodow", P::CextractIsoDow::object(), P::CextractIsoDow::binding(), false, &P::CextractIsoDow::call<V>},
   {"doy", P::CextractDoy::object(), P::CextractDoy::binding(), false, &P::CextractDoy::call<V>},
   {"week", P::CextractIsoWeek::object(), P::CextractIsoWeek::binding(), false, &P::CextractIsoWeek::call<V>},
   {"isoyear", P::CextractIsoYear::object(), P::CextractIsoYear::binding(), true, &P::CextractIsoYear::call<V>},
};
constexpr size_t fieldCount = std::size(fields);

TEST(DateTimeRuntimeProxyTest, EachCalendarFieldOfADayIsAPureFunctionOfTheDayNumber) {
   for (const DayField& field : fields) {
      test::expectProxyRow({field.proxy, field.bound, "int32", {"int32"}, {{I32, 0}}, 0, static_cast<uint8_t>(field.isSigned), pure});
   }
}

uint32_t dayOf(int64_t year, unsigned month, unsigned day) { return static_cast<uint32_t>(DateTimeRuntime::dateToDay(year, month, day)); }

TEST(DateTimeRuntimeProxyTest, GeneratedCallsReadTheFieldsOfADay) {
   test::GeneratedCalls calls;
   ir::IRCodegen& ir = calls.ir;
   ir::IRFunction functions[fieldCount];
   for (size_t i = 0; i < fieldCount; ++i) {
      functions[i] = calls.define([&] {
         const ir::IRValue field = fields[i].call(calls.load(0, ir::Type::Int32)).value;
         return fields[i].isSigned ? ir.sext(field, ir::Type::Int64) : ir.zext(field, ir::Type::Int64);
      });
   }
   // Years are astronomical (0 is 1 BC); the answers are those of PostgreSQL 15, in the order of fields.
   struct Case {
      std::string date;
      uint32_t day;
      int64_t expected[fieldCount];
   };
   const Case cases[] = {
      {"2024-12-30, in the next ISO year", dayOf(2024, 12, 30), {21, 202, 3, 1, 1, 365, 1, 2025}},
      {"2021-01-03, in the last ISO year", dayOf(2021, 1, 3), {21, 202, 3, 0, 7, 3, 53, 2020}},
      {"2000-12-31, a leap year's last day", dayOf(2000, 12, 31), {20, 200, 2, 0, 7, 366, 52, 2000}},
      {"2001-01-01", dayOf(2001, 1, 1), {21, 200, 3, 1, 1, 1, 1, 2001}},
      {"0101-03-01 BC", dayOf(-100, 3, 1), {-2, -10, -1, 4, 4, 60, 9, -101}},
      {"294276-12-31, the last day", dayOf(294276, 12, 31), {2943, 29427, 295, 0, 7, 366, 52, 294276}},
   };
   calls.forEachBackend([&](const test::GeneratedCalls::Run& run) {
      for (const Case& c : cases) {
         SCOPED_TRACE(c.date);
         uint32_t input = c.day;
         for (size_t i = 0; i < fieldCount; ++i) EXPECT_EQ(static_cast<int64_t>(run(functions[i], &input)), c.expected[i]) << fields[i].name;
      }
   });
}

}
}
