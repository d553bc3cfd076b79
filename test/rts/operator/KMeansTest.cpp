// Tests of k-means clustering: the Euclidean method and the medoid method against naive serial references from the
// same seeds, the short cuts for one cluster and for no more rows than clusters, the merge of per-worker rows, the
// scan and the errors.
#include "rts/operator/KMeans.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/sampling/ReservoirSkipSampler.hpp"
#include "rts/runtime/sampling/Sampling.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace norda {
namespace {

using Point = std::vector<double>;

// A generated distance function as run-time code sees it: a holder whose entry calls the test's function on the
// payloads of the two records.
class TestDistance {
   public:
   // The run-time calls through an untyped entry pointer, so the static function's address goes
   // into the holder and the std::function behind it is reached from the holder argument.
   explicit TestDistance(std::function<double(const uint8_t*, const uint8_t*)> function) : function(std::move(function)) {
      holder.entry = reinterpret_cast<const void*>(&call);
   }
   // The lambda carries the address of this object's holder, and call() turns that address back
   // into the object, so the object must stay in place while a lambda made from it is in use.
   TestDistance(const TestDistance&) = delete;
   TestDistance& operator=(const TestDistance&) = delete;

   KMeans::Distance lambda() { return KMeans::Distance(Lambda(&holder)); }
   uint64_t getCalls() const { return calls.load(); }

   private:
   // The holder arrives as the last argument. Because it is the object's first member, its address
   // can be cast back to the TestDistance; moving another member in front of it would break this
   // cast.
   static double call(void*, void*, void* left, void* right, const LambdaHolder* holder) {
      auto* self = reinterpret_cast<TestDistance*>(const_cast<LambdaHolder*>(holder));
      // An atomic count, since the fixture's scheduler has four workers and distance calls may
      // come from more than one of them.
      self->calls.fetch_add(1);
      // Each record begins with its 4-byte cluster number, so the payload the test wrote starts at
      // offset 4.
      return self->function(static_cast<uint8_t*>(left) + 4, static_cast<uint8_t*>(right) + 4);
   }

   // First, so that the holder's address is the object's.
   LambdaHolder holder;
   std::function<double(const uint8_t*, const uint8_t*)> function;
   std::atomic<uint64_t> calls{0};
};

// The payload of every row in the medoid tests: one coordinate.
double valueOf(const uint8_t* payload) {
   // Copied instead of read through a cast: the payload sits 4 bytes into its record and need not
   // be aligned for a double.
   double value;
   std::memcpy(&value, payload, sizeof(value));
   return value;
}

// The root is left out because callers compare distances with one another, and squaring keeps
// their order. b must have at least as many coordinates as a.
double squaredDistance(const Point& a, const Point& b) {
   double sum = 0;
   for (size_t j = 0; j < a.size(); ++j) sum += (a[j] - b[j]) * (a[j] - b[j]);
   return sum;
}

// The index of the least value. The strict comparison lets the first of equals win: {3, 1, 1}
// gives 1. A NaN is less than nothing, so a list of NaNs gives 0.
uint32_t nearestOf(const std::vector<double>& distances) {
   uint32_t best = 0;
   for (uint32_t c = 1; c < distances.size(); ++c)
      if (distances[c] < distances[best]) best = c;
   return best;
}

// Lloyd's k-means from the same seeds as the run-time: farthest-point seeding on a sample when k ln n is at most the
// square root of n, else k sampled rows; at most three assignment passes.
std::vector<int32_t> referenceEuclidean(const std::vector<Point>& points, uint32_t k) {
   // Callers pass at least two clusters and more rows than clusters; the short cuts for smaller
   // inputs are not modelled here.
   const uint64_t n = points.size();
   const double logN = std::log(static_cast<double>(n));
   Sampling::Sampler sampler;
   std::vector<Point> centres;
   // For 5000 rows ln n is about 8.52 and the root about 70.7: 5 clusters give 42.6 and seed by
   // farthest points, 40 give 341 and take sampled rows. For 100 rows the root is 10, with 2
   // clusters at 9.2 and 3 at 13.8.
   if (k * logN > std::sqrt(static_cast<double>(n))) {
      std::vector<uint64_t> seeds(k);
      // The position of a seed becomes its cluster number. Tests compare these numbers exactly, so
      // the draw must have the same size, range and order as the run-time's, not merely pick the
      // same rows.
      sampler.sampleDirectRaw(seeds.data(), k, n, 0);
      for (uint64_t seed : seeds) centres.push_back(points[seed]);
   } else {
      // The product is truncated: 5 clusters on 5000 rows draw 42 candidates, 2 clusters on 100
      // rows draw 9.
      std::vector<uint64_t> candidates(static_cast<uint64_t>(k * logN));
      sampler.sampleDirectRaw(candidates.data(), candidates.size(), n, 0);
      centres.push_back(points[candidates[0]]);
      while (centres.size() < k) {
         // The candidate farthest from its nearest centre; the first of equals.
         uint64_t winner = 0;
         // Starting at 0 with a strict comparison means that when every candidate coincides with a
         // centre, candidate 0 is chosen again. The repeated centre then loses every tie to the
         // earlier one.
         double widest = 0;
         for (uint64_t j = 0; j < candidates.size(); ++j) {
            double gap = std::numeric_limits<double>::infinity();
            for (const Point& centre : centres) gap = std::min(gap, squaredDistance(points[candidates[j]], centre));
            if (gap > widest) {
               widest = gap;
               winner = j;
            }
         }
         centres.push_back(points[candidates[winner]]);
      }
   }
   // Rows start in cluster 0, so a first pass that puts every row there counts as unchanged and
   // ends the loop at once.
   std::vector<int32_t> assignment(n, 0);
   for (int pass = 0; pass < 3; ++pass) {
      // The first pass assigns to the seeds themselves; later passes first move each centre to the
      // mean of the rows assigned in the pass before.
      if (pass > 0) {
         std::vector<Point> sums(k, Point(points[0].size(), 0.0));
         std::vector<double> counts(k, 0.0);
         for (uint64_t i = 0; i < n; ++i) {
            for (size_t j = 0; j < points[i].size(); ++j) sums[assignment[i]][j] += points[i][j];
            counts[assignment[i]] += 1;
         }
         // A cluster without rows divides its zero sums by 1 and not by 0, so its centre moves to
         // the origin and can attract rows again in the next pass.
         for (uint32_t c = 0; c < k; ++c)
            for (double& value : sums[c]) value /= counts[c] ? counts[c] : 1.0;
         centres = sums;
      }
      bool changed = false;
      for (uint64_t i = 0; i < n; ++i) {
         std::vector<double> distances;
         for (const Point& centre : centres) distances.push_back(squaredDistance(points[i], centre));
         auto best = static_cast<int32_t>(nearestOf(distances));
         // Collects over all rows whether any of them moved; the centres would come out the same
         // again if none did.
         changed |= best != assignment[i];
         assignment[i] = best;
      }
      if (!changed) break;
   }
   return assignment;
}

// k-medoids from the same seeds as the run-time: sampled initial medoids, each update choosing among a reservoir
// sample of the members the one with the least distance sum; at most twenty assignment passes.
std::vector<int32_t> referenceMedoids(const std::vector<double>& values, uint32_t k, const std::function<double(double, double)>& distance) {
   const uint64_t n = values.size();
   // Medoids are held as row numbers, not as values, since a distance function gives no way to
   // average rows.
   std::vector<uint64_t> medoids(k);
   Sampling::Sampler sampler;
   sampler.sampleDirectRaw(medoids.data(), k, n, 0);
   // The reservoir size: the truncated logarithm of n, held between 10 and 100. For 4000 rows the
   // logarithm is 8.29, which gives 8 and is raised to 10.
   const uint64_t h = std::clamp<uint64_t>(static_cast<uint64_t>(std::log(static_cast<double>(n))), 10, 100);
   std::vector<int32_t> assignment(n, 0);
   for (int pass = 0; pass < 20; ++pass) {
      if (pass > 0) {
         for (uint32_t c = 0; c < k; ++c) {
            // A fresh reservoir for each cluster and pass, seeded from the cluster number alone,
            // so the same members in the same order give the same sample.
            ReservoirSkipSampler reservoir(h, c + 88172645463325252ull);
            std::vector<uint64_t> sample;
            uint64_t skip = 0;
            for (uint64_t i = 0; i < n; ++i) {
               if (assignment[i] != static_cast<int32_t>(c)) continue;
               // The skip counts members of this cluster, as rows of other clusters were passed
               // over above. It starts at 0, so the first member reaches the reservoir.
               if (skip > 0) {
                  --skip;
                  continue;
               }
               uint64_t slot = 0;
               reservoir.next(skip, slot);
               // A slot equal to the current size is still filling the sample and appends; a
               // smaller one replaces an earlier choice. A slot beyond the size would write
               // outside the vector.
               if (slot == sample.size())
                  sample.push_back(i);
               else
                  sample[slot] = i;
            }
            // A cluster that lost all its members keeps its medoid from the pass before.
            if (sample.empty()) continue;
            // One sum for each sampled member, taken over all members of the cluster and not just
            // the sampled ones. The least sum wins, and the first of equals.
            std::vector<double> sums(sample.size(), 0.0);
            for (uint64_t i = 0; i < n; ++i)
               if (assignment[i] == static_cast<int32_t>(c))
                  for (size_t s = 0; s < sample.size(); ++s) sums[s] += distance(values[i], values[sample[s]]);
            medoids[c] = sample[nearestOf(sums)];
         }
      }
      // As in the Euclidean reference, the pass starts from all rows in cluster 0 and stops once
      // no row moves.
      bool changed = false;
      for (uint64_t i = 0; i < n; ++i) {
         std::vector<double> distances;
         for (uint64_t medoid : medoids) distances.push_back(distance(values[i], values[medoid]));
         auto best = static_cast<int32_t>(nearestOf(distances));
         changed |= best != assignment[i];
         assignment[i] = best;
      }
      if (!changed) break;
   }
   return assignment;
}

class KMeansTest : public testing::Test {
   protected:
   // storeInputTuple takes the payload size in bytes and returns where to write it, so the
   // coordinates are copied in straight away, before cluster() reads them.
   void storePoint(KMeans& kmeans, const Point& point) {
      std::memcpy(kmeans.storeInputTuple(static_cast<uint32_t>(point.size() * sizeof(double))), point.data(), point.size() * sizeof(double));
   }
   // The cluster numbers of the rows in storage order.
   static std::vector<int32_t> clustersOf(const KMeans& kmeans) {
      // The range holds pointers to records, and the first four bytes of a record are its cluster
      // number.
      std::vector<int32_t> clusters;
      for (uint8_t** record = kmeans.clusteredBegin; record != kmeans.clusteredEnd; ++record) {
         int32_t cluster;
         std::memcpy(&cluster, *record, sizeof(cluster));
         clusters.push_back(cluster);
      }
      return clusters;
   }
   // The seed fixes the points, so a failing case comes back with the same input on the next run.
   static std::vector<Point> randomPoints(uint64_t count, uint32_t dimensions, uint32_t seed) {
      std::mt19937 generator(seed);
      std::uniform_real_distribution<double> coordinate(-100.0, 100.0);
      std::vector<Point> points(count, Point(dimensions));
      for (Point& point : points)
         for (double& value : point) value = coordinate(generator);
      return points;
   }
   // Expects a RuntimeException with SQLSTATE 22023, invalid parameter value, and the exact
   // message. An action that returns normally is recorded as a failure without ending the test;
   // another type of exception leaves this function.
   static void expectInvalid(const std::function<void()>& action, const char* message) {
      try {
         action();
         ADD_FAILURE() << "no error, expected " << message;
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("22023"));
         EXPECT_STREQ(error.message.original(), message);
      }
   }

   // Declared before the resources, which are built from its transaction and must be destroyed
   // before it.
   test::QueryEnvironment environment{4, 4};
   std::unique_ptr<test::LargeQueryResources> resources = std::make_unique<test::LargeQueryResources>(environment.transaction);
};

TEST_F(KMeansTest, EuclideanMatchesTheReferenceUnderBothSeedings) {
   struct Case {
      uint64_t rows;
      uint32_t dimensions;
      uint32_t clusters;
   };
   // 5000 rows with 2 or 5 clusters seed by farthest points (k ln n <= sqrt n), with 40 by sampled rows; 100 rows
   // with 2 and 3 clusters sit on either side of the threshold.
   for (Case c : {Case{5000, 2, 5}, Case{5000, 3, 2}, Case{5000, 2, 40}, Case{100, 2, 2}, Case{100, 1, 3}}) {
      SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.clusters << " clusters");
      std::vector<Point> points = randomPoints(c.rows, c.dimensions, c.rows + c.clusters);
      // An empty distance together with a dimension count selects the Euclidean method; the medoid
      // tests pass a distance and 0 dimensions instead.
      KMeans kmeans(*resources, KMeans::Distance(), c.dimensions);
      kmeans.reset(static_cast<int32_t>(c.clusters));
      for (const Point& point : points) storePoint(kmeans, point);
      kmeans.cluster(nullptr, nullptr);
      EXPECT_EQ(clustersOf(kmeans), referenceEuclidean(points, c.clusters));
   }
}

TEST_F(KMeansTest, ObviousGroupsEndInClustersOfTheirOwn) {
   // Three tight groups far apart: the farthest-point seeding puts one centre in each.
   std::vector<Point> points;
   // Groups lie around (0, 0), (1000, -500) and (2000, -1000), with a spread of at most 0.06. With
   // 3000 rows, 3 ln n is about 24 and the root about 54.8, so seeding is by farthest points.
   for (int i = 0; i < 3000; ++i) points.push_back({(i % 3) * 1000.0 + (i % 7) * 0.01, (i % 3) * -500.0});
   KMeans kmeans(*resources, KMeans::Distance(), 2);
   kmeans.reset(3);
   for (const Point& point : points) storePoint(kmeans, point);
   kmeans.cluster(nullptr, nullptr);
   std::vector<int32_t> clusters = clustersOf(kmeans);
   // Which number a group gets depends on the sample, so the test asks that the first three rows
   // differ and that every later row agrees with the first row of its group.
   EXPECT_NE(clusters[0], clusters[1]);
   EXPECT_NE(clusters[1], clusters[2]);
   EXPECT_NE(clusters[0], clusters[2]);
   for (size_t i = 3; i < clusters.size(); ++i) EXPECT_EQ(clusters[i], clusters[i % 3]);
}

TEST_F(KMeansTest, IdenticalRowsAllJoinClusterZero) {
   KMeans kmeans(*resources, KMeans::Distance(), 2);
   kmeans.reset(4);
   for (int i = 0; i < 500; ++i) storePoint(kmeans, {1.5, -2.0});
   kmeans.cluster(nullptr, nullptr);
   // All centres are equal here, whichever rows were drawn as seeds, so each row is equally far
   // from all four and the tie goes to the lowest number.
   EXPECT_EQ(clustersOf(kmeans), std::vector<int32_t>(500, 0));
}

TEST_F(KMeansTest, MedoidsMatchTheReference) {
   auto distance = [](double a, double b) { return std::abs(a - b); };
   // The run-time sees the distance through record payloads while the reference calls it on plain
   // values, so both measure with the same function.
   TestDistance generated([&](const uint8_t* left, const uint8_t* right) { return distance(valueOf(left), valueOf(right)); });
   for (uint32_t clusters : {2u, 3u, 7u}) {
      SCOPED_TRACE(clusters);
      std::mt19937 generator(clusters);
      std::uniform_real_distribution<double> coordinate(0.0, 1000.0);
      std::vector<double> values(4000);
      for (double& value : values) value = coordinate(generator);
      KMeans kmeans(*resources, generated.lambda(), 0);
      kmeans.reset(static_cast<int32_t>(clusters));
      for (double value : values) std::memcpy(kmeans.storeInputTuple(sizeof(double)), &value, sizeof(double));
      kmeans.cluster(nullptr, nullptr);
      EXPECT_EQ(clustersOf(kmeans), referenceMedoids(values, clusters, distance));
   }
}

TEST_F(KMeansTest, ShortCutsForOneClusterAndFewRows) {
   // The distance function would fail if it were called.
   TestDistance negative([](const uint8_t*, const uint8_t*) { return -1.0; });
   struct Case {
      uint32_t rows;
      int32_t clusters;
      std::vector<int32_t> expected;
   };
   // One cluster puts all rows in cluster 0. With no more rows than clusters, each row gets its
   // own number in storage order, so 5 rows and 8 clusters leave 5 to 7 unused. No rows give an
   // empty range.
   for (const Case& c : {Case{4, 1, {0, 0, 0, 0}}, Case{5, 5, {0, 1, 2, 3, 4}}, Case{5, 8, {0, 1, 2, 3, 4}}, Case{0, 3, {}}}) {
      SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.clusters << " clusters");
      KMeans kmeans(*resources, negative.lambda(), 0);
      kmeans.reset(c.clusters);
      // The payloads stay unwritten, since the distance function ignores its arguments and is
      // expected not to run.
      for (uint32_t i = 0; i < c.rows; ++i) kmeans.storeInputTuple(8);
      kmeans.cluster(nullptr, nullptr);
      EXPECT_EQ(clustersOf(kmeans), c.expected);
   }
   // The counter runs over all four cases, so a single call in any of them fails here.
   EXPECT_EQ(negative.getCalls(), 0u);
}

TEST_F(KMeansTest, Errors) {
   KMeans kmeans(*resources, KMeans::Distance(), 1);
   for (int32_t count : {0, -3}) expectInvalid([&] { kmeans.reset(count); }, "cluster count must be a positive integer");
   TestDistance negative([](const uint8_t*, const uint8_t*) { return -0.5; });
   KMeans medoids(*resources, negative.lambda(), 0);
   // Ten rows and two clusters miss both short cuts, so the distance function is called and its
   // -0.5 is seen.
   medoids.reset(2);
   for (int i = 0; i < 10; ++i) medoids.storeInputTuple(8);
   expectInvalid([&] { medoids.cluster(nullptr, nullptr); }, "invalid distance (must be >=0)");
   // Without a distance function and without dimensions there is nothing to measure: refused before any work.
   KMeans dimensionless(*resources, KMeans::Distance(), 0);
   dimensionless.reset(2);
   for (int i = 0; i < 10; ++i) dimensionless.storeInputTuple(8);
   expectInvalid([&] { dimensionless.cluster(nullptr, nullptr); }, "the Euclidean method needs at least one dimension");
   // The refused call leaves the rows readable, all in cluster 0.
   EXPECT_EQ(clustersOf(dimensionless), std::vector<int32_t>(10, 0));
}

TEST_F(KMeansTest, NaNDistancesRaiseNothing) {
   TestDistance nan([](const uint8_t*, const uint8_t*) { return std::numeric_limits<double>::quiet_NaN(); });
   KMeans kmeans(*resources, nan.lambda(), 0);
   kmeans.reset(3);
   for (int i = 0; i < 50; ++i) kmeans.storeInputTuple(8);
   kmeans.cluster(nullptr, nullptr);
   // NaN passes the check for negative distances and loses every comparison, so no medoid beats
   // the first and all rows stay in cluster 0.
   EXPECT_EQ(clustersOf(kmeans), std::vector<int32_t>(50, 0));
}

TEST_F(KMeansTest, WorkerRowsAreMergedInSlotOrderAndScannedOnce) {
   ThreadStateContainer* container = ThreadStateContainer::create(*resources, sizeof(KMeans), true, ThreadStateContainer::Initializer());
   const uint64_t slots = container->getSlotCount();
   std::vector<Point> expected;
   {
      // The inner scope destroys the target before the per-slot tables and the container are
      // released below.
      KMeans target(*resources, KMeans::Distance(), 1);
      target.reset(3);
      // Every other slot stores rows; the values tell the slot and the arrival.
      for (uint64_t slot = 0; slot < slots; slot += 2) {
         // The container hands out plain bytes of the right size, so init() must set up the KMeans
         // there before it is used. Marking the slot as initialised is a separate step, on which
         // the clean-up loop relies.
         auto& local = *static_cast<KMeans*>(ThreadStateContainer::accessThreadState(container, slot));
         KMeans::init(local, *resources, KMeans::Distance(), 1);
         ThreadStateContainer::initializeThreadState(container, slot, nullptr);
         local.reset(3);
         for (int i = 0; i < 30000; ++i) {
            // Slots are 100000 apart and hold 30000 rows each, so no two values coincide: row 5 of
            // slot 2 is 200005.
            Point point{static_cast<double>(slot * 100000 + i)};
            storePoint(local, point);
            expected.push_back(point);
         }
      }
      target.clusterMT(nullptr, container, 0);
      // An assertion and not an expectation, because the loop below indexes the merged range by
      // the expected count.
      ASSERT_EQ(static_cast<size_t>(target.clusteredEnd - target.clusteredBegin), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) {
         double value;
         std::memcpy(&value, target.clusteredBegin[i] + 4, sizeof(value));
         EXPECT_EQ(value, expected[i][0]);
      }
      // Seeds are drawn by row number, so this match depends on the merged order checked just
      // above.
      EXPECT_EQ(clustersOf(target), referenceEuclidean(expected, 3));

      // The scan hands every row to exactly one consumer call.
      struct Scan {
         LambdaHolder holder;
         // One counter for each row, atomic because consumer calls may run on several workers. The
         // vector gets its full size at construction, as atomics cannot be moved when it grows.
         std::vector<std::atomic<int>> seen;
         explicit Scan(size_t rows) : seen(rows) {}
         static bool call(void*, void*, KMeans* kmeans, uint64_t first, uint64_t end, const LambdaHolder* holder) {
            auto* self = reinterpret_cast<Scan*>(const_cast<LambdaHolder*>(holder));
            EXPECT_LE(end, static_cast<uint64_t>(kmeans->clusteredEnd - kmeans->clusteredBegin));
            // The range is half-open: end itself belongs to no part of this call.
            for (uint64_t i = first; i < end; ++i) self->seen[i].fetch_add(1);
            return true;
         }
      } scan(expected.size());
      scan.holder.entry = reinterpret_cast<const void*>(&Scan::call);
      KMeans::enumerate(*resources, nullptr, container, target, false, KMeans::Consumer(Lambda(&scan.holder)));
      // Exactly 1 rules out both a row left out and a row handed over twice.
      for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(scan.seen[i].load(), 1) << i;
   }
   // The odd slots were never set up and hold no KMeans to destroy, so the initialised mark
   // decides. This must come before the container, which owns the memory of the states, is
   // destroyed.
   for (uint64_t slot = 0; slot < slots; ++slot)
      if (ThreadStateContainer::isThreadStateInitialized(container, slot))
         KMeans::destroy(*static_cast<KMeans*>(ThreadStateContainer::accessThreadState(container, slot)));
   ThreadStateContainer::destroy(*resources, container);
}

}
}
