// The tuple-id sampler: direct sampling by halving with urn splits down to hashed base cases, complement
// sampling above half of a range, and the sampling of one span with its live runs.
#include "rts/runtime/sampling/Sampling.hpp"

#include "infra/osdep/RandomSource.hpp"
#include "rts/runtime/query/MatchCollector.hpp"
#include "rts/runtime/sampling/SamplingRandom.hpp"

#include <algorithm>
#include <bit>

namespace norda {

const uint64_t Sampling::Sampler::internalBatchSize = 1024;

namespace {

constexpr uint64_t emptySlot = ~uint64_t{0};
constexpr uint64_t baseCaseSlots = 8 * 1024;
constexpr uint32_t splitBlockLength = 384;
constexpr uint32_t baseCaseBlockLength = 1024;

}

// The generator of the range splits and the base-case sampler with its hash table of accepted candidates.
class Sampling::Sampler::Engine {
   public:
   Engine() : split(splitBlockLength), base(baseCaseBlockLength), table(baseCaseSlots, emptySlot) {
      used.reserve(internalBatchSize);
   }

   void seed(uint32_t splitSeed, uint32_t baseSeed) {
      split.seed(splitSeed);
      base.seed(baseSeed);
   }

   // Writes i values of [offset, offset + n) and returns the position after them: ranges of more than
   // internalBatchSize samples are halved, the left half first.
   uint64_t* sampleDirect(uint64_t* out, uint64_t i, uint64_t n, uint64_t offset) {
      if (i == 0) return out;
      if (i > internalBatchSize) {
         uint64_t half = n / 2;
         uint64_t left = sampling::directSplit(split, half, n, i);
         out = sampleDirect(out, left, half, offset);
         return sampleDirect(out, i - left, n - half, offset + half);
      }
      sampleBaseCase(out, i, n, offset);
      return out + i;
   }

   sampling::UniformGenerator split;

   private:
   // Accepts uniform candidates until i distinct ones are found; the table slot of a candidate is its high
   // bits, so probes stay short, and only the used slots are cleared afterwards.
   void sampleBaseCase(uint64_t* out, uint64_t i, uint64_t n, uint64_t offset) {
      unsigned shift = n <= baseCaseSlots ? 0 : static_cast<unsigned>(std::bit_width(n - 1)) - 13;
      auto range = static_cast<double>(n);
      uint64_t accepted = 0;
      while (accepted < i) {
         // The product may round up to n for very large ranges.
         uint64_t candidate = std::min(static_cast<uint64_t>(base.next() * range), n - 1);
         for (uint64_t slot = candidate >> shift;; slot = (slot + 1) & (baseCaseSlots - 1)) {
            if (table[slot] == emptySlot) {
               table[slot] = candidate;
               used.push_back(slot);
               out[accepted++] = offset + candidate;
               break;
            }
            if (table[slot] == candidate) break;
         }
      }
      for (uint64_t slot : used) table[slot] = emptySlot;
      used.clear();
   }

   sampling::UniformGenerator base;
   std::vector<uint64_t> table;
   std::vector<uint64_t> used;
};

Sampling::Sampler::Sampler(uint64_t seed) : seed(seed), engine(std::make_unique<Engine>()) {
   auto low = static_cast<uint32_t>(seed);
   engine->seed(seed == 0 ? randomDeviceValue() : low, low);
}

Sampling::Sampler::~Sampler() = default;

void Sampling::Sampler::setSeed(uint64_t newSeed) {
   seed = newSeed;
   auto low = static_cast<uint32_t>(newSeed);
   engine->seed(low, low);
}

uint64_t Sampling::Sampler::sampleDirectRaw(uint64_t* out, uint64_t k, uint64_t n, uint64_t offset) {
   uint64_t wanted = std::min(k, n);
   if (wanted == 0) return 0;
   if (wanted <= n / 2) {
      engine->sampleDirect(out, wanted, n, offset);
      return wanted;
   }
   // More than half: draw the values to leave out and write the others in ascending order.
   uint64_t excluded = n - wanted;
   exclusionList.resize(excluded);
   engine->sampleDirect(exclusionList.data(), excluded, n, 0);
   exclusionList.push_back(~uint64_t{0});
   std::sort(exclusionList.begin(), exclusionList.end());
   uint64_t written = 0;
   auto next = exclusionList.begin();
   for (uint64_t value = 0; written < wanted; ++value) {
      if (value == *next) {
         ++next;
         continue;
      }
      out[written++] = offset + value;
   }
   exclusionList.clear();
   return wanted;
}

uint64_t Sampling::Sampler::sampleClusteredRaw(uint64_t* out, uint64_t k, uint64_t n, uint64_t spanWidth,
   double clusterFactor) {
   std::vector<Cluster> clusters = buildClusters([](uint64_t) -> Partition* { return nullptr; },
      [n](uint64_t) { return n; }, [](uint64_t) -> const MatchCollector* { return nullptr; }, 1, n, k, spanWidth, SamplingMethod::system, seed, clusterFactor);
   uint64_t written = 0;
   for (const Cluster& cluster : clusters)
      sampleCluster(cluster, [&](Partition*, uint64_t begin, uint64_t end, uint64_t count) {
         written += sampleDirectRaw(out + written, count, end - begin, begin);
         return true;
      });
   return written;
}

bool Sampling::Sampler::sampleCluster(const Cluster& cluster, const RangeCallback& f) {
   setSeed(cluster.seed);
   if (cluster.deleted == 0) return sampleClusterRange(cluster.partition, cluster.begin, cluster.end, cluster.count, f);
   // Cut the span into its maximal runs of live tuples and divide the count between them.
   const MatchCollector& deleted = *cluster.deletedRows;
   uint64_t remaining = cluster.count;
   uint64_t live = cluster.liveTuples();
   uint64_t runBegin = cluster.begin;
   auto gap = deleted.lowerBound(cluster.begin);
   while (runBegin < cluster.end) {
      uint64_t runEnd = cluster.end;
      if (gap != deleted.end() && gap.range().first < cluster.end) runEnd = std::max(gap.range().first, runBegin);
      if (runEnd > runBegin) {
         uint64_t length = runEnd - runBegin;
         uint64_t share = runEnd == cluster.end ? remaining : sampling::clusterSplit(engine->split, length, live, remaining);
         if (!sampleClusterRange(cluster.partition, runBegin, runEnd, share, f)) return false;
         remaining -= share;
         live -= length;
      }
      if (runEnd == cluster.end) break;
      runBegin = gap.range().last + 1;
      gap.nextRange();
   }
   return true;
}

bool Sampling::Sampler::sampleClusterRange(Partition* partition, uint64_t begin, uint64_t end, uint64_t count,
   const RangeCallback& f) {
   if (count <= internalBatchSize) return f(partition, begin, end, count);
   uint64_t mid = begin + (end - begin) / 2;
   uint64_t left = sampling::clusterSplit(engine->split, mid - begin, end - begin, count);
   if (!sampleClusterRange(partition, begin, mid, left, f)) return false;
   return sampleClusterRange(partition, mid, end, count - left, f);
}

}
