// k-means clustering of stored rows: the Euclidean method with farthest-point or random seeding, the medoid method
// over a distance function with reservoir-sampled medoid candidates, the merge of per-worker rows and the scan.
#include "rts/operator/KMeans.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/operator/ParallelFor.hpp"
#include "rts/runtime/query/LambdaProgressTracking.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/sampling/ReservoirSkipSampler.hpp"
#include "rts/runtime/sampling/Sampling.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/rts/operator/KMeans";
// Rows per claim of the clustering passes and of the scan.
constexpr uint64_t clusterGrain = 2000;
constexpr uint64_t scanGrain = 20000;
// Both limits count assignment passes. Pass 0 uses the seeds, so 3 passes recompute the centroids
// at most twice, and 20 passes choose new medoids at most 19 times.
constexpr uint32_t euclideanPasses = 3;
constexpr uint32_t medoidPasses = 20;
// The bounds of the medoid candidates sampled per cluster.
constexpr uint64_t fewestCandidates = 10;
constexpr uint64_t mostCandidates = 100;
constexpr uint64_t candidateSeedBase = 88172645463325252ull;

[[noreturn]] void fail(const char* message) { throw RuntimeException(makeSqlstate("22023"), LocalizedString(modulePath, message)); }

// A record starts with its four-byte cluster number, followed by the payload. During an assignment
// pass each row belongs to one worker's range, so plain writes through this reference do not
// collide.
int32_t& clusterOf(uint8_t* record) { return *std::launder(reinterpret_cast<int32_t*>(record)); }

// Coordinate j of a record's dimension vector, read unaligned.
double coordinate(const uint8_t* record, uint64_t j) {
   // The doubles follow the four-byte cluster number directly, so coordinate 2 starts at byte 4 +
   // 16 = 20, which is no multiple of 8.
   double value;
   std::memcpy(&value, record + sizeof(int32_t) + j * sizeof(double), sizeof(double));
   return value;
}

// A failed exchange reloads expected, so no addend is lost. Relaxed order is enough because the
// sums are read only after the parallel loop has ended. The order of the additions varies, and
// with it the last bits of a sum.
void atomicAdd(double& target, double value) {
   std::atomic_ref<double> cell(target);
   double expected = cell.load(std::memory_order_relaxed);
   while (!cell.compare_exchange_weak(expected, expected + value, std::memory_order_relaxed)) {
   }
}

// The nearest of the candidates by the distances in cluster order: only a strictly smaller distance replaces, so
// the lowest number wins ties and a NaN never replaces.
template <class DistanceTo>
int32_t nearest(uint32_t count, DistanceTo distanceTo) {
   // Needs at least one candidate, since distance 0 is computed unconditionally. If that distance
   // is NaN, no later one compares smaller and the row goes to cluster 0.
   int32_t best = 0;
   double bestDistance = distanceTo(0);
   for (uint32_t c = 1; c < count; ++c) {
      double d = distanceTo(c);
      if (d < bestDistance) {
         bestDistance = d;
         best = static_cast<int32_t>(c);
      }
   }
   return best;
}

// A NaN passes this test, as it does not compare below zero; nearest then deals with it.
double checkedDistance(double distance) {
   if (distance < 0) fail("invalid distance (must be >=0)");
   return distance;
}

}

// A null distance selects the Euclidean method, the only user of dimensionCount. The cluster count
// comes from reset, which has to run before clustering.
KMeans::KMeans(QueryResources& resources, Distance distance, uint32_t dimensionCount)
   : rows(RegionAllocatorTS<uint8_t>(&resources.memory)), rowPointers(RegionAllocatorTS<uint8_t*>(&resources.memory)), distance(distance),
     resources(&resources), dimensionCount(dimensionCount) {}

void KMeans::init(KMeans& kmeans, QueryResources& resources, Distance distance, uint32_t dimensionCount) {
   // Constructs in place, in memory the caller owns; destroy therefore runs the destructor without
   // freeing that memory.
   new (&kmeans) KMeans(resources, distance, dimensionCount);
}

void KMeans::destroy(KMeans& kmeans) noexcept { kmeans.~KMeans(); }

void KMeans::reset(int32_t count) {
   // Checked before anything is released, so a rejected count leaves the stored rows untouched.
   if (count <= 0) fail("cluster count must be a positive integer");
   releaseMem();
   clusterCount = static_cast<uint32_t>(count);
}

// The pointers lead into rows and the clustered range into rowPointers, so all of them have to go
// together.
void KMeans::releaseMem() noexcept {
   rows.release();
   rowPointers.clear();
   clusteredBegin = clusteredEnd = nullptr;
}

// Returns the payload's address for the caller to fill. The cluster number starts at 0 because the
// first assignment pass compares against it: if every row is nearest to cluster 0, nothing changes
// and clustering ends after that pass.
void* KMeans::storeInputTuple(uint32_t payloadSize) {
   uint8_t* record = rows.allocate(uint64_t{payloadSize} + sizeof(int32_t));
   rowPointers.push_back(record);
   int32_t zero = 0;
   std::memcpy(record, &zero, sizeof(zero));
   return record + sizeof(int32_t);
}

// Gathers the workers' rows, finding each local KMeans at localOffset within its thread state, and
// then clusters them as one set. Must run once the workers have stopped storing rows.
void KMeans::clusterMT(void* queryState, ThreadStateContainer* threadStates, uint64_t localOffset) {
   for (uint64_t slot = 0; slot < threadStates->getSlotCount(); ++slot) {
      if (!ThreadStateContainer::isThreadStateInitialized(threadStates, slot)) continue;
      auto& local = *reinterpret_cast<KMeans*>(static_cast<uint8_t*>(ThreadStateContainer::accessThreadState(threadStates, slot)) + localOffset);
      rowPointers.insert(rowPointers.end(), local.rowPointers.begin(), local.rowPointers.end());
      // The memory changes owner without moving the records, which is why the pointers copied just
      // before stay valid.
      rows.takeOver(local.rows);
      local.rowPointers.clear();
   }
   cluster(queryState, threadStates);
}

void KMeans::cluster(void* queryState, ThreadStateContainer* threadStates) {
   // Set ahead of the early returns so that enumerate sees the rows in those cases too. Storing
   // further rows afterwards could move the pointer array and leave this range dangling.
   clusteredBegin = rowPointers.data();
   clusteredEnd = rowPointers.data() + rowPointers.size();
   const uint64_t n = rowPointers.size();
   if (clusterCount == 1) {
      for (uint8_t* record : rowPointers) clusterOf(record) = 0;
      return;
   }
   // Every row gets a cluster of its own: 3 rows and 5 clusters give numbers 0, 1 and 2, and the
   // last two stay empty. The methods below can thus count on n > k >= 2.
   if (n <= clusterCount) {
      for (uint64_t i = 0; i < n; ++i) clusterOf(rowPointers[i]) = static_cast<int32_t>(i);
      return;
   }
   if (!distance)
      clusterByDimensions();
   else
      clusterByMedoids(queryState, threadStates);
}

void KMeans::clusterByDimensions() {
   const uint64_t n = rowPointers.size(), k = clusterCount, d = dimensionCount;
   // Rows without coordinates have no centroids to compare; the cluster count's bound below divides by d.
   if (d == 0) fail("the Euclidean method needs at least one dimension");
   // Keeps k * d within 32 bits: with 1,000 dimensions at most 4,294,967 clusters are accepted.
   if (k > std::numeric_limits<uint32_t>::max() / d) fail("cluster count too high");
   std::vector<double> centroids(k * d);
   auto setCentroid = [&](uint64_t c, uint64_t row) {
      for (uint64_t j = 0; j < d; ++j) centroids[c * d + j] = coordinate(rowPointers[row], j);
   };
   // The square root is left out because it would not change which centre is nearest.
   auto squaredDistance = [&](const uint8_t* record, const double* centre) {
      double sum = 0;
      for (uint64_t j = 0; j < d; ++j) {
         double difference = coordinate(record, j) - centre[j];
         sum += difference * difference;
      }
      return sum;
   };

   const double logN = std::log(static_cast<double>(n));
   Sampling::Sampler sampler;
   // Farthest-point seeding is used only while its sample stays within the square root of n. For
   // 10,000 rows the limit is 100: 10 clusters need about 92 candidates and qualify, while 11 need
   // about 101 and get random seeds.
   if (static_cast<double>(k) * logN > std::sqrt(static_cast<double>(n))) {
      std::vector<uint64_t> seeds(k);
      sampler.sampleDirectRaw(seeds.data(), k, n, 0);
      for (uint64_t c = 0; c < k; ++c) setCentroid(c, seeds[c]);
   } else {
      // Farthest-point seeding on a sample of the rows: each further centre is the candidate farthest from the
      // centres chosen so far.
      auto candidateCount = static_cast<uint64_t>(static_cast<double>(k) * logN);
      // There are at least k candidates, because n is at least 3 here and its logarithm therefore
      // exceeds 1.
      std::vector<uint64_t> candidates(candidateCount);
      sampler.sampleDirectRaw(candidates.data(), candidateCount, n, 0);
      setCentroid(0, candidates[0]);
      std::vector<double> gap(candidateCount);
      for (uint64_t j = 0; j < candidateCount; ++j) gap[j] = squaredDistance(rowPointers[candidates[j]], centroids.data());
      for (uint64_t c = 1; c < k; ++c) {
         uint64_t winner = 0;
         double widest = 0;
         for (uint64_t j = 0; j < candidateCount; ++j) {
            // The gap holds the squared distance to the nearest centre chosen so far, so only the
            // centre added last has to be compared.
            gap[j] = std::min(gap[j], squaredDistance(rowPointers[candidates[j]], centroids.data() + (c - 1) * d));
            // If all gaps are zero, as with identical rows, candidate 0 wins again. The repeated
            // centre gets no rows in the first pass, because ties go to the lower number.
            if (gap[j] > widest) {
               widest = gap[j];
               winner = j;
            }
         }
         setCentroid(c, candidates[winner]);
      }
   }

   std::vector<uint64_t> counts(k);
   std::atomic<bool> changed{false};
   // Each round moves the centroids to the mean of their members and then reassigns the rows. Pass
   // 0 skips the first half, as the seeds already serve as centroids.
   for (uint32_t pass = 0;; ++pass) {
      if (pass > 0) {
         if (pass == euclideanPasses) break;
         std::fill(centroids.begin(), centroids.end(), 0.0);
         std::fill(counts.begin(), counts.end(), 0);
         parallelFor(false, [&](uint64_t first, uint64_t end, unsigned) {
            for (uint64_t i = first; i < end; ++i) {
               const uint8_t* record = rowPointers[i];
               uint64_t c = static_cast<uint32_t>(clusterOf(rowPointers[i]));
               for (uint64_t j = 0; j < d; ++j) atomicAdd(centroids[c * d + j], coordinate(record, j));
               std::atomic_ref<uint64_t>(counts[c]).fetch_add(1, std::memory_order_relaxed);
            }
         }, 0, n, clusterGrain, *resources, "kmeans-centroids");
         // A cluster without members keeps the zero vector.
         for (uint64_t c = 0; c < k; ++c) {
            double divisor = counts[c] ? static_cast<double>(counts[c]) : 1.0;
            for (uint64_t j = 0; j < d; ++j) centroids[c * d + j] /= divisor;
         }
      }
      changed = false;
      // The centroids are only read in this loop and each row is written by one worker; the
      // changed flag is all they share.
      parallelFor(false, [&](uint64_t first, uint64_t end, unsigned) {
         for (uint64_t i = first; i < end; ++i) {
            uint8_t* record = rowPointers[i];
            int32_t best = nearest(clusterCount, [&](uint32_t c) { return squaredDistance(record, centroids.data() + c * d); });
            if (best != clusterOf(record)) {
               clusterOf(record) = best;
               changed.store(true, std::memory_order_relaxed);
            }
         }
      }, 0, n, clusterGrain, *resources, "kmeans-cluster");
      // With no row moved, the next means would rest on the same members, so further passes are
      // pointless.
      if (!changed) break;
   }
}

void KMeans::clusterByMedoids(void* queryState, ThreadStateContainer* threadStates) {
   const uint64_t n = rowPointers.size(), k = clusterCount;
   std::vector<uint64_t> medoids(k);
   Sampling::Sampler sampler;
   sampler.sampleDirectRaw(medoids.data(), k, n, 0);

   // The generated function runs with the thread state of the loop's worker; a container of a single state serves
   // one thread at a time only.
   const bool serial = threadStates && threadStates->getSlotCount() == 1;
   auto stateOf = [&](unsigned slot) -> void* {
      if (!threadStates) return nullptr;
      return ThreadStateContainer::initializeThreadState(threadStates, serial ? 0 : slot, queryState);
   };
   // The row comes first and the medoid or candidate second in both uses, which matters if the
   // function is not symmetric.
   auto measure = [&](void* threadState, uint64_t row, uint64_t other) {
      return checkedDistance(distance(queryState, threadState, rowPointers[row], rowPointers[other]));
   };

   // The natural logarithm of n, cut to 10..100: a million rows give 13 candidates per cluster,
   // and up to about 59,000 rows the lower bound applies.
   uint64_t candidateCount = static_cast<uint64_t>(std::log(static_cast<double>(n)));
   candidateCount = std::clamp(candidateCount, fewestCandidates, mostCandidates);
   // The arrays have a fixed size, so candidateCount must not exceed mostCandidates; the clamp
   // above ensures it.
   struct Candidates {
      uint64_t rows[mostCandidates];
      double sums[mostCandidates];
      uint64_t filled;
      uint64_t skip;
   };
   std::vector<Candidates> candidates(k);

   std::atomic<bool> changed{false};
   for (uint32_t pass = 0;; ++pass) {
      if (pass > 0) {
         if (pass == medoidPasses) break;
         // Every cluster's new medoid is the member of a sample of it whose distances to all members add up least.
         std::vector<ReservoirSkipSampler> reservoirs;
         reservoirs.reserve(k);
         for (uint64_t c = 0; c < k; ++c) {
            // Each cluster draws with its own fixed seed, and the reservoirs are rebuilt in every
            // pass.
            reservoirs.emplace_back(candidateCount, c + candidateSeedBase);
            candidates[c].filled = 0;
            candidates[c].skip = 0;
            std::fill(std::begin(candidates[c].sums), std::end(candidates[c].sums), 0.0);
         }
         // Runs serially in row order, since skip and the reservoir of a cluster advance with each
         // of its members. The skip counts members of that cluster only, not rows overall.
         for (uint64_t i = 0; i < n; ++i) {
            Candidates& own = candidates[static_cast<uint32_t>(clusterOf(rowPointers[i]))];
            if (own.skip > 0) {
               --own.skip;
               continue;
            }
            uint64_t slot = 0;
            // Names the place for the current row, possibly replacing an earlier candidate, and
            // sets how many later members to pass over.
            reservoirs[static_cast<uint32_t>(clusterOf(rowPointers[i]))].next(own.skip, slot);
            own.rows[slot] = i;
            own.filled = std::max(own.filled, slot + 1);
         }
         parallelFor(serial, [&](uint64_t first, uint64_t end, unsigned slot) {
            void* threadState = stateOf(slot);
            for (uint64_t i = first; i < end; ++i) {
               Candidates& own = candidates[static_cast<uint32_t>(clusterOf(rowPointers[i]))];
               // A row is measured only against its own cluster's candidates, at most 100 calls
               // instead of one per fellow member.
               for (uint64_t s = 0; s < own.filled; ++s) atomicAdd(own.sums[s], measure(threadState, i, own.rows[s]));
            }
         }, 0, n, clusterGrain, *resources, "kmeans-distance");
         for (uint64_t c = 0; c < k; ++c) {
            const Candidates& own = candidates[c];
            // A cluster that lost all its rows keeps its previous medoid.
            if (!own.filled) continue;
            uint64_t best = 0;
            for (uint64_t s = 1; s < own.filled; ++s)
               if (own.sums[s] < own.sums[best]) best = s;
            medoids[c] = own.rows[best];
         }
      }
      changed = false;
      parallelFor(serial, [&](uint64_t first, uint64_t end, unsigned slot) {
         void* threadState = stateOf(slot);
         for (uint64_t i = first; i < end; ++i) {
            int32_t best = nearest(clusterCount, [&](uint32_t c) { return measure(threadState, i, medoids[c]); });
            if (best != clusterOf(rowPointers[i])) {
               clusterOf(rowPointers[i]) = best;
               changed.store(true, std::memory_order_relaxed);
            }
         }
      }, 0, n, clusterGrain, *resources, "kmeans-cluster");
      if (!changed) break;
   }
}

// Hands the consumer index ranges into the clustered rows, together with the KMeans object to read
// them from. After releaseMem the range is empty and the consumer is not given any rows.
void KMeans::enumerate(QueryResources& resources, void* queryState, ThreadStateContainer* threadStates, KMeans& kmeans, bool serial,
   Consumer consume) {
   const auto n = static_cast<uint64_t>(kmeans.clusteredEnd - kmeans.clusteredBegin);
   LambdaProgressTracking::WorkTrackingGuard tracking = LambdaProgressTracking::track(serial, resources, consume, n, "kmeans-scan");
   // A consumer that stopped early (a satisfied LIMIT) ends the scan.
   std::atomic<bool> stopped{false};
   parallelFor(serial, [&](uint64_t first, uint64_t end, unsigned slot) {
      // Ranges already running finish, and those starting later return at once. The flag guards no
      // other data, so relaxed order suffices; a worker that sees it late just delivers one more
      // range.
      if (stopped.load(std::memory_order_relaxed)) return;
      LambdaProgressTracking::WorkUnit unit = LambdaProgressTracking::startWorkUnit(tracking, slot, end - first);
      if (!consume(queryState, ThreadStateContainer::accessThreadState(threadStates, slot), &kmeans, first, end))
         stopped.store(true, std::memory_order_relaxed);
   }, 0, n, scanGrain, resources, "kmeans-scan");
}

}
