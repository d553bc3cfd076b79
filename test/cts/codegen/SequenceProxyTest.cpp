// Tests of the proxies of the timestamp sequences by months and by calendar steps, and of the external scans' field
// inputs: each called from generated code (VM and machine code) against its function called directly.
#include "cts/codegen/proxy/CalendarSequenceProxy.hpp"
#include "cts/codegen/proxy/ExternalFormatSourceProxy.hpp"
#include "cts/codegen/proxy/MonthSequenceProxy.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "rts/types/Type.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "rts/external/ExternalFieldInput.hpp"
#include "rts/runtime/datetime/IntervalText.hpp"
#include "rts/runtime/query/QueryRuntime.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

namespace norda::codegen {
namespace {

// 24 * 60 * 60 * 1'000'000 microseconds.
constexpr uint64_t usPerDay = 86'400'000'000;

// Midnight of the day in microseconds. The arithmetic is unsigned, so a negative day number would
// wrap modulo 2^64, and adding steps to it still gives the right bits.
uint64_t timestampOf(int64_t year, unsigned month, unsigned day) { return static_cast<uint64_t>(DateTimeRuntime::dateToDay(year, month, day)) * usPerDay; }

TEST(SequenceProxyTest, GeneratedCallsFindTheValuesOfMonthAndCalendarSequences) {
   using M = norda::MonthSequence;
   using C = norda::CalendarSequence;
   // From January 31, 2020 a monthly step reaches February 29 and then March 29. From November 30,
   // 294276 one month still stays in that year, while two lead into January 294277, beyond the
   // last timestamp.
   const uint64_t endOfJanuary = timestampOf(2020, 1, 31), nearTheEnd = timestampOf(294276, 11, 30);
   // As a position it lies far past the calendar's end, so the month arithmetic must not wrap
   // around into a date that looks valid.
   const int64_t most = std::numeric_limits<int64_t>::max();
   test::GeneratedCalls calls;
   // Collects calls with fixed arguments and runs them on each backend against the direct call,
   // including those that raise.
   test::ProxiedCallChecks checks(calls);
   // A day cut to a shorter month stays cut; values past the calendar's end raise.
   checks.add<proxy::MonthSequence::CvalueAt>(&M::valueAt, {{endOfJanuary, 1, 0}, {endOfJanuary, 1, 1}, {endOfJanuary, 1, 2}, {endOfJanuary, -13, 5},
                                                           {nearTheEnd, 1, 1}, {nearTheEnd, 1, 2}, {endOfJanuary, 1, most}});
   // Defined apart from the checks because their arguments hold a handle that exists only once
   // count has run, inside each backend's pass.
   const ir::IRFunction chunkStart = calls.defineCallOf<proxy::CalendarSequence::CchunkStart>(&C::chunkStart),
                        release = calls.defineCallOf<proxy::CalendarSequence::Crelease>(&C::release);
   EXPECT_EQ(proxy::CalendarSequence::CchunkStart::binding().address, reinterpret_cast<const void*>(&C::chunkStart));
   EXPECT_EQ(proxy::CalendarSequence::Crelease::binding().address, reinterpret_cast<const void*>(&C::release));

   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   // A step of a day and a microsecond over 100 000 values: the first value of every chunk is kept.
   const CalendarStep step{IntervalParts{1, 1, 0}.data(), 1, 0};
   // The stop lies exactly 100 000 steps after the start and belongs to the sequence, which makes
   // 100 001 values.
   const uint64_t start = timestampOf(1800, 1, 1), stop = start + 100'000 * (usPerDay + 1);
   const int64_t chunk = QueryRuntime::sequenceChunkSize;
   using G = test::GeneratedCalls;
   calls.forEachBackend([&](const G::Run& run) {
      checks.run(run);
      uint64_t chunkStarts = 0;
      // Besides the number of values, this leaves a handle to the kept chunk starts. It belongs to
      // this pass and must be given back with the same count, after the last lookup.
      const int64_t count = C::count(&resources, &step, start, stop, &chunkStarts);
      ASSERT_EQ(count, 100'001);
      ASSERT_NE(chunkStarts, 0u);
      // Visits only the first position of each chunk, the ones whose values are kept.
      for (int64_t position = 0; position < count; position += chunk) {
         SCOPED_TRACE(position);
         G::expectCallsAgree(run, chunkStart, &C::chunkStart, chunkStarts, start, position);
         // Agreement alone would not show a wrong value, so the result is also computed
         // independently. Every step has the same length here: position 2 would lie
         // 172'800'000'002 microseconds after the start.
         EXPECT_EQ(G::callThrough(run, chunkStart, &C::chunkStart, chunkStarts, start, position),
                   start + static_cast<uint64_t>(position) * (usPerDay + 1));
      }
      // The generated release gives the block back; the handle 0 has nothing to give back.
      G::callThrough(run, release, &C::release, &resources, chunkStarts, count);
      G::callThrough(run, release, &C::release, &resources, uint64_t{0}, int64_t{0});
   });
}

TEST(SequenceProxyTest, GeneratedCallsReadExternalFieldsAsTheFunctions) {
   using F = norda::ExternalFieldInput;
   using P = proxy::ExternalFieldInput;
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   StringAllocator* allocator = &resources.stringAllocator;
   const Type integer(TypeTag::Integer, false), bigint(TypeTag::BigInt, false), boolean(TypeTag::Bool, false), text(TypeTag::Varchar, false);
   // The digits are the smallest 32-bit integer, and tooBig is one above the largest, 2147483647.
   // The invalid text ends in the first byte of a two-byte UTF-8 sequence. The binary values are
   // given their lengths because a literal alone would end at its first zero byte.
   const std::string digits = "-2147483648", tooBig = "2147483648", yes = "t", word = "Grüße aus Köln, über alles", invalid = "ab\xC3",
                     four = std::string("\x01\x02\x03\x04", 4), eight = std::string("\x00\x00\x00\x00\x00\x00\x01\x00", 8);
   const auto size = [](const std::string& bytes) { return static_cast<uint32_t>(bytes.size()); };
   test::GeneratedCalls calls;
   test::ProxiedCallChecks checks(calls);
   // Valid and failing fields are mixed on purpose: generated code must fail just as the direct
   // call does.
   checks.add<P::CinputTextRaw>(&F::inputTextRaw, {{allocator, integer, digits.data(), size(digits)}, {allocator, integer, tooBig.data(), size(tooBig)},
                                                   {allocator, boolean, yes.data(), 1}, {allocator, text, invalid.data(), size(invalid)}});
   // The second row offers eight bytes for a four-byte integer, so a field of the wrong width is
   // covered too.
   checks.add<P::CinputNordaBinaryRaw>(&F::inputNordaBinaryRaw, {{allocator, integer, four.data(), 4}, {allocator, integer, eight.data(), 8},
                                                                 {allocator, bigint, eight.data(), 8}});
   // Here the mismatch goes the other way, with four bytes for an eight-byte integer.
   checks.add<P::CinputPGBinaryRaw>(&F::inputPGBinaryRaw, {{allocator, integer, four.data(), 4}, {allocator, bigint, eight.data(), 8},
                                                           {allocator, bigint, four.data(), 4}});
   // A string field is copied into the allocator, so its words differ between calls: its bytes are compared.
   using Input = data128_t (*)(StringAllocator*, const Type&, const char*, uint32_t);
   // The loop below pairs this array with generatedInputs by index, so both must list the
   // functions in the same order.
   const Input stringInputs[] = {&F::inputTextRaw, &F::inputNordaBinaryRaw, &F::inputPGBinaryRaw};
   const ir::IRFunction generatedInputs[] = {calls.defineCallOf<P::CinputTextRaw>(&F::inputTextRaw),
                                             calls.defineCallOf<P::CinputNordaBinaryRaw>(&F::inputNordaBinaryRaw),
                                             calls.defineCallOf<P::CinputPGBinaryRaw>(&F::inputPGBinaryRaw)};
   // Puts the two 64-bit halves back into a string object and copies its bytes out, so the
   // comparison sees the text and not the address it was stored at.
   const auto textOf = [](data128_t value) {
      RuntimeString string;
      string.words[0] = value.low;
      string.words[1] = value.high;
      return std::string(string.data(), string.length());
   };
   calls.forEachBackend([&](const test::GeneratedCalls::Run& run) {
      checks.run(run);
      for (size_t i = 0; i < std::size(stringInputs); ++i) {
         SCOPED_TRACE(i);
         // Each result is compared with the source text, not with the other call's result. The
         // length passed counts bytes, not characters: the umlauts and the ß take two each in
         // UTF-8, so the 26 characters make 30 bytes.
         EXPECT_EQ(textOf(test::GeneratedCalls::callThrough(run, generatedInputs[i], stringInputs[i], allocator, text, word.data(), size(word))), word);
         EXPECT_EQ(textOf(stringInputs[i](allocator, text, word.data(), size(word))), word);
      }
   });
}

}
}
