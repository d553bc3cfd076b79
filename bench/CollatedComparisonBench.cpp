// Speed of equality, order and hashing under linguistic collations for mostly ASCII text, as join keys and
// sorted names are: equal pairs, pairs that differ near the end, and pairs with an accented letter after a long
// ASCII start; hashing also of text in a script past the folded blocks.
#include "rts/runtime/string/StringRuntime.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using norda::RuntimeString;
using norda::StringRuntime;

RuntimeString view(const std::string& text) { return RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())); }

// Customer-like names: the same text twice, once with its last letter changed, once with an accent at the end.
std::vector<std::pair<std::string, std::string>> namePairs(int kind) {
   std::vector<std::pair<std::string, std::string>> pairs;
   for (int i = 0; i < 4096; ++i) {
      std::string name = "Customer#" + std::to_string(100000 + i * 37) + " Brand#" + std::to_string(i % 55);
      std::string other = name;
      if (kind == 1) other.back() = static_cast<char>('a' + i % 26);
      if (kind == 2) other += "\xC3\xA9";
      pairs.emplace_back(std::move(name), std::move(other));
   }
   return pairs;
}

void equality(benchmark::State& state, const char* collation, int kind) {
   const norda::Collator* collator = StringRuntime::getCollationInfo(collation);
   const auto pairs = namePairs(kind);
   for (auto _ : state)
      for (const auto& [left, right] : pairs) benchmark::DoNotOptimize(StringRuntime::eqStringWithCollation(view(left), view(right), collator));
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pairs.size()));
}

void order(benchmark::State& state, const char* collation, int kind) {
   const norda::Collator* collator = StringRuntime::getCollationInfo(collation);
   const auto pairs = namePairs(kind);
   for (auto _ : state)
      for (const auto& [left, right] : pairs) benchmark::DoNotOptimize(StringRuntime::cmpStringWithCollation(view(left), view(right), collator));
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pairs.size()));
}

BENCHMARK_CAPTURE(equality, en_equal, "en", 0);
BENCHMARK_CAPTURE(equality, en_lastDiffers, "en", 1);
BENCHMARK_CAPTURE(equality, en_accentAtEnd, "en", 2);
BENCHMARK_CAPTURE(equality, de_CI_equal, "de_CI", 0);
BENCHMARK_CAPTURE(equality, de_CI_lastDiffers, "de_CI", 1);
BENCHMARK_CAPTURE(order, en_lastDiffers, "en", 1);
BENCHMARK_CAPTURE(order, de_CI_lastDiffers, "de_CI", 1);
BENCHMARK_CAPTURE(order, ru_lastDiffers, "ru", 1);
// The hashes of group and join keys: the first of each pair, 1 an ASCII name, 2 with an accent at the end, 3 in
// Han characters.
void hash(benchmark::State& state, const char* collation, int kind) {
   const norda::Collator* collator = StringRuntime::getCollationInfo(collation);
   auto pairs = namePairs(kind == 3 ? 0 : kind);
   if (kind == 3)
      for (auto& pair : pairs) pair.second = "\xE6\xBC\xA2\xE5\xAD\x97\xE4\xB8\xAD\xE6\x96\x87" + std::to_string(pair.first.size());
   for (auto _ : state)
      for (const auto& [left, right] : pairs) benchmark::DoNotOptimize(StringRuntime::hashStringWithCollation(view(kind == 1 ? left : right), 7, collator));
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pairs.size()));
}
BENCHMARK_CAPTURE(hash, de_CI_ascii, "de_CI", 1);
BENCHMARK_CAPTURE(hash, en_ascii, "en", 1);
BENCHMARK_CAPTURE(hash, en_accentAtEnd, "en", 2);
BENCHMARK_CAPTURE(hash, cs_ascii, "cs", 1);
BENCHMARK_CAPTURE(hash, ja_han, "ja", 3);
BENCHMARK_CAPTURE(hash, zh_ascii, "zh", 1);

// Locales whose ASCII letters start contractions or weigh unlike the root's compare through their weight tables.
BENCHMARK_CAPTURE(equality, cs_lastDiffers, "cs", 1);
BENCHMARK_CAPTURE(equality, da_equal, "da", 0);
BENCHMARK_CAPTURE(order, cs_lastDiffers, "cs", 1);
BENCHMARK_CAPTURE(order, sv_lastDiffers, "sv", 1);
BENCHMARK_CAPTURE(order, en_accentAtEnd, "en", 2);

}
