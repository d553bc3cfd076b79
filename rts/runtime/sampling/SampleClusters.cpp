// The spans a sampling run cuts partitions into, which of them a method samples, and how many samples each gets.
#include "rts/runtime/sampling/Sampling.hpp"

#include "infra/osdep/RandomSource.hpp"
#include "infra/util/Setting.hpp"
#include "rts/runtime/query/MatchCollector.hpp"
#include "rts/runtime/sampling/SamplingRandom.hpp"

#include <algorithm>
#include <cmath>

namespace norda {

namespace {

using Cluster = Sampling::Sampler::Cluster;

constexpr uint32_t clusterBlockLength = 384;
// 100 spans of the standard width: system sampling always covers at least this much of a table.
constexpr uint64_t minimumSystemCoverage = 13107200;

uint64_t liveTotal(const std::vector<Cluster>& clusters) {
   uint64_t live = 0;
   for (const Cluster& cluster : clusters) live += cluster.liveTuples();
   return live;
}

// The seed of a span from one uniform draw u: u * 2^64 + u, truncated.
uint64_t spanSeed(double u) { return static_cast<uint64_t>(std::ldexp(u, 64) + u); }

}

std::vector<Cluster> Sampling::Sampler::buildClusters(const PartitionLookup& getPartition,
   const PartitionSizeLookup& getPartitionSize, const DeletedRowsLookup& getDeletedRows, uint64_t partitionCount, uint64_t n, uint64_t k, uint64_t spanWidth,
   SamplingMethod method, uint64_t seed, double clusterFactor) {
   std::vector<Cluster> clusters;
   if (n == 0 || k == 0 || clusterFactor == 0.0) return clusters;
   sampling::UniformGenerator random(clusterBlockLength);
   random.seed(static_cast<uint32_t>(seed));
   for (uint64_t p = 0; p < partitionCount; ++p) {
      Partition* partition = getPartition(p);
      uint64_t size = getPartitionSize(p);
      const MatchCollector* deletedRows = getDeletedRows(p);
      for (uint64_t begin = 0; begin < size; begin += spanWidth) {
         uint64_t end = std::min(size, begin + spanWidth);
         // Drawn for dropped spans too, so that the seeds of the later spans do not depend on deletions.
         uint64_t span = spanSeed(random.next());
         uint64_t deleted = deletedRows ? deletedRows->countInRange(begin, end) : 0;
         if (deleted == end - begin) continue;
         clusters.push_back(Cluster{partition, begin, end, unassignedCount, span, deleted, deletedRows});
      }
   }
   if (method == SamplingMethod::bernoulli) {
      distributeSamples(clusters, k, seed);
   } else if (method == SamplingMethod::system) {
      random.seed(static_cast<uint32_t>(seed));
      double threshold = sampleClusterBlockFactorThreshold.get();
      double limit = std::min(static_cast<double>(n) * clusterFactor, static_cast<double>(k) / threshold);
      uint64_t target = std::max({minimumSystemCoverage, static_cast<uint64_t>(std::floor(limit)), k});
      // A partial shuffle picks spans until they cover the target.
      uint64_t covered = 0;
      uint64_t taken = 0;
      uint64_t count = clusters.size();
      for (; taken < count && covered < target; ++taken) {
         double u = random.next();
         uint64_t other = taken + static_cast<uint64_t>(std::floor(static_cast<double>(count - taken - 1) * u + u));
         std::swap(clusters[taken], clusters[other]);
         covered += clusters[taken].liveTuples();
      }
      clusters.resize(taken);
      std::sort(clusters.begin(), clusters.end(), [](const Cluster& a, const Cluster& b) { return a.begin < b.begin; });
      if (static_cast<double>(k) >= 0.9 * static_cast<double>(covered)) {
         // Nearly everything covered is wanted: whole spans, in order, until k is reached.
         uint64_t remaining = k;
         uint64_t served = 0;
         while (served < clusters.size() && remaining > 0) {
            Cluster& cluster = clusters[served++];
            cluster.count = std::min(cluster.liveTuples(), remaining);
            remaining -= cluster.count;
         }
         clusters.resize(served);
      } else {
         distributeSamples(clusters, k, seed);
      }
   }
   return clusters;
}

void Sampling::Sampler::distributeSamples(std::vector<Cluster>& clusters, uint64_t k, uint64_t seed) {
   if (clusters.empty()) return;
   // The clusters' live tuples are the population: a count that includes deleted tuples would hand the last
   // cluster more samples than it holds.
   uint64_t population = liveTotal(clusters);
   k = std::min(k, population);
   sampling::UniformGenerator random(clusterBlockLength);
   random.seed(seed == 0 ? randomDeviceValue() : static_cast<uint32_t>(seed));
   for (size_t i = 0; i + 1 < clusters.size(); ++i) {
      uint64_t clusterLive = clusters[i].liveTuples();
      uint64_t count = sampling::clusterSplit(random, clusterLive, population, k);
      clusters[i].count = count;
      population -= clusterLive;
      k -= count;
   }
   clusters.back().count = k;
}

}
