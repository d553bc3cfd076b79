// Speed of date and timestamp text input and output as a lineitem-like COPY reads and writes them, and of
// EXTRACT(YEAR) per value.
#include "infra/util/DateTimeRuntime.hpp"
#include "rts/runtime/datetime/DateTimeFields.hpp"
#include "rts/runtime/datetime/DateTimeIO.hpp"
#include "rts/runtime/datetime/DateTimeLiteral.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Mode = norda::TimestampLiteral::Mode;

// Dates of seven years, as lineitem's ship dates spread.
std::vector<std::string> dateTexts(bool withTime) {
   std::vector<std::string> texts;
   // The moduli keep every field valid without calendar checks: days stop at 28, so February works
   // in each year. For i = 13 the result is 1998-02-14, with the time 13:13:31.013 when withTime
   // is set.
   for (int i = 0; i < 4096; ++i) {
      char text[40];
      // snprintf returns the length without the terminator, at most 23 characters here, so the
      // 40-byte buffer never truncates and the length can build the string directly.
      int length = withTime ? std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", 1992 + i % 7, 1 + i % 12, 1 + i % 28, i % 24, i % 60,
                                            (i * 7) % 60, i % 1000)
                            : std::snprintf(text, sizeof text, "%04d-%02d-%02d", 1992 + i % 7, 1 + i % 12, 1 + i % 28);
      texts.emplace_back(text, static_cast<size_t>(length));
   }
   return texts;
}

void readDates(benchmark::State& state) {
   // Built before the timed loop, so formatting the input does not count towards the reading
   // speed.
   auto texts = dateTexts(false);
   bool error = false;
   for (auto _ : state)
      for (const std::string& text : texts) benchmark::DoNotOptimize(norda::TimestampLiteral::readDate(text, Mode::Raise, error));
   // One iteration reads all 4096 texts, so multiplying by their number gives a rate per value
   // rather than per pass.
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(readDates);

void readTimestamps(benchmark::State& state) {
   auto texts = dateTexts(true);
   bool error = false;
   for (auto _ : state)
      for (const std::string& text : texts) benchmark::DoNotOptimize(norda::TimestampLiteral::readTimestamp(text, false, Mode::Raise, error));
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(readTimestamps);

void writeTimestamps(benchmark::State& state) {
   std::vector<uint64_t> values;
   // Parsing happens once, ahead of the timing, so the loop below measures output alone. The
   // temporary vector lives until this loop ends.
   for (const std::string& text : dateTexts(true)) {
      bool error = false;
      values.push_back(norda::TimestampLiteral::readTimestamp(text, false, Mode::Raise, error));
   }
   // One buffer serves all calls, which keeps allocation out of the loop; nothing reads the text
   // back.
   char buffer[64];
   norda::Type type(norda::TypeTag::Timestamp, false);
   for (auto _ : state)
      for (uint64_t value : values) benchmark::DoNotOptimize(norda::DateTimeIO::formatTimestamp(buffer, type, value));
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}
BENCHMARK(writeTimestamps);

void extractYear(benchmark::State& state) {
   std::vector<uint64_t> values;
   // The same dates as dateTexts, at midnight, but made from numbers without parsing. Neighbouring
   // values differ in year, so the extraction does not see one repeated input.
   for (int i = 0; i < 4096; ++i) values.push_back(norda::DateTimeRuntime::makeTimestamp(1992 + i % 7, 1 + i % 12, 1 + i % 28, 0, 0, 0));
   using F = norda::DateTimeFieldFunctions;
   for (auto _ : state)
      for (uint64_t value : values) benchmark::DoNotOptimize(F::extractFromTimestamp(value, F::Unit::Year, "year"));
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}
BENCHMARK(extractYear);

}
