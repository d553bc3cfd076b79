// LIKE with constant patterns over TPC-H-like comment texts: prefix ('PROMO%'), suffix ('%BRASS'),
// containment ('%special%') and a multi-part pattern ('%special%requests%'), through the general
// matcher and through the prefix, suffix and ordered containment tests that simple patterns compile to;
// beside them the equality, the three-way comparison and the hash of the same texts that joins and
// groupings call per row.
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using norda::RuntimeString;
using norda::StringRuntime;

// 4096 texts of 20 to 100 bytes from a small vocabulary, as the comment columns hold.
const std::vector<std::string>& texts() {
   static const std::vector<std::string> values = [] {
      const char* words[] = {"furiously", "special", "requests", "carefully", "regular", "deposits", "PROMO", "BRASS", "ironic", "packages"};
      std::mt19937 random(42);
      std::vector<std::string> result;
      for (int i = 0; i < 4096; ++i) {
         std::string text;
         size_t target = 20 + random() % 81;
         while (text.size() < target) text += std::string(words[random() % 10]) + " ";
         result.push_back(text);
      }
      return result;
   }();
   return values;
}

RuntimeString view(const std::string& text) { return RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())); }

template <class Match>
void run(benchmark::State& state, Match match) {
   std::vector<RuntimeString> values;
   for (const std::string& text : texts()) values.push_back(view(text));
   int64_t found = 0;
   for (auto _ : state)
      for (RuntimeString value : values) found += match(value);
   benchmark::DoNotOptimize(found);
   state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

const RuntimeString escape("\\", 1);

void LikePrefix(benchmark::State& state) { run(state, [](RuntimeString v) { return StringRuntime::likeWithEscape(v, RuntimeString("PROMO%", 6), escape); }); }
void LikeSuffix(benchmark::State& state) { run(state, [](RuntimeString v) { return StringRuntime::likeWithEscape(v, RuntimeString("%BRASS ", 7), escape); }); }
void LikeContains(benchmark::State& state) {
   run(state, [](RuntimeString v) { return StringRuntime::likeWithEscape(v, RuntimeString("%special%", 9), escape); });
}
void LikeMultiPart(benchmark::State& state) {
   static const std::string pattern = "%special%requests%";
   run(state, [](RuntimeString v) { return StringRuntime::likeWithEscape(v, view(pattern), escape); });
}
void BeginsWith(benchmark::State& state) { run(state, [](RuntimeString v) { return StringRuntime::beginsWith(v, RuntimeString("PROMO", 5)); }); }
void EndsWith(benchmark::State& state) { run(state, [](RuntimeString v) { return StringRuntime::endsWith(v, RuntimeString("BRASS ", 6)); }); }
void ContainsSubstring(benchmark::State& state) {
   run(state, [](RuntimeString v) { return StringRuntime::containsSubstring(v, RuntimeString("special", 7)); });
}
void ContainsSubstrings(benchmark::State& state) {
   static const std::string needles = "specialrequests";
   static const uint32_t list[] = {2, 0, 7, 7, 8};
   run(state, [](RuntimeString v) { return StringRuntime::containsSubstrings(v, view(needles), list); });
}

// Every other text against a copy of itself in other memory (an equality reads all its bytes), the rest
// against another text of the set.
template <class Compare>
void runPairs(benchmark::State& state, Compare compare) {
   static const std::vector<std::string> copies(texts().rbegin(), texts().rend());
   std::vector<std::pair<RuntimeString, RuntimeString>> pairs;
   for (size_t i = 0; i < texts().size(); ++i) pairs.emplace_back(view(texts()[i]), view(i % 2 ? copies[copies.size() - 1 - i] : copies[i]));
   int64_t found = 0;
   for (auto _ : state)
      for (const auto& [left, right] : pairs) found += compare(left, right);
   benchmark::DoNotOptimize(found);
   state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}

void EqString(benchmark::State& state) { runPairs(state, [](RuntimeString a, RuntimeString b) { return StringRuntime::eqString(a, b); }); }
void CmpString(benchmark::State& state) { runPairs(state, [](RuntimeString a, RuntimeString b) { return StringRuntime::cmpString(a, b) < 0; }); }
void HashString(benchmark::State& state) {
   run(state, [](RuntimeString v) { return norda::RuntimeFunctions::hashString(v.data(), v.length(), 0x9e3779b9u) & 1; });
}

BENCHMARK(EqString);
BENCHMARK(CmpString);
BENCHMARK(HashString);
BENCHMARK(LikePrefix);
BENCHMARK(LikeSuffix);
BENCHMARK(LikeContains);
BENCHMARK(LikeMultiPart);
BENCHMARK(BeginsWith);
BENCHMARK(EndsWith);
BENCHMARK(ContainsSubstring);
BENCHMARK(ContainsSubstrings);

}
