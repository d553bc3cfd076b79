// The run-time state of k-means clustering: rows stored as records with a cluster number, clustered by Euclidean
// k-means over their dimension vectors or by k-medoids over a generated distance function, then scanned in parallel.
#pragma once

#include "infra/util/RegionAllocator.hpp"
#include "rts/operator/ChunkedArena.hpp"
#include "rts/runtime/query/Lambda.hpp"

#include <cstdint>
#include <vector>

namespace norda {

class QueryResources;
class ThreadStateContainer;

// Generated code keeps the object in its query state (and one per worker of a parallel input pipeline), stores
// every row through storeInputTuple, asks for the clustering once and walks [clusteredBegin, clusteredEnd). A row
// record is a 32-bit cluster number directly followed by the row's payload; records are packed without alignment.
// Without a distance function the payload starts with dimensionCount doubles. One thread at a time per object.
class [[gnu::visibility("default")]] KMeans {
   public:
   // (query state, thread state, left record, right record) -> distance, never negative.
   using Distance = TypedLambda<double(void*, void*, void*, void*)>;
   // (query state, thread state, object, first row, end row) -> false when the consumer stopped early.
   using Consumer = TypedLambda<bool(void*, void*, KMeans*, uint64_t, uint64_t)>;
   using Arena = ChunkedArena<RegionAllocatorTS<uint8_t>>;

   KMeans(QueryResources& resources, Distance distance, uint32_t dimensionCount);
   KMeans(const KMeans&) = delete;
   KMeans& operator=(const KMeans&) = delete;

   static void init(KMeans& kmeans, QueryResources& resources, Distance distance, uint32_t dimensionCount);
   static void destroy(KMeans& kmeans) noexcept;

   // 22023 for a count that is not positive, leaving everything as it was; else drops the rows and keeps the count.
   void reset(int32_t clusterCount);
   // Drops every row; the cluster count and the pointer capacity stay.
   void releaseMem() noexcept;
   // Room for a row of payloadSize bytes behind a fresh cluster number 0.
   void* storeInputTuple(uint32_t payloadSize);
   // Takes over the rows of every initialised per-worker object (at localOffset of its worker state) in slot
   // order, then clusters.
   void clusterMT(void* queryState, ThreadStateContainer* threadStates, uint64_t localOffset);
   // Gives every row its cluster number and publishes the row range.
   void cluster(void* queryState, ThreadStateContainer* threadStates);
   // Hands the rows to the consumer in ranges of the query task "kmeans-scan" (all on the calling thread when
   // serial).
   static void enumerate(QueryResources& resources, void* queryState, ThreadStateContainer* threadStates, KMeans& kmeans,
      bool serial, Consumer consume);

   Arena rows;
   std::vector<uint8_t*, RegionAllocatorTS<uint8_t*>> rowPointers;
   Distance distance;
   QueryResources* resources;
   // Read by generated code once clustered.
   uint8_t** clusteredBegin = nullptr;
   uint8_t** clusteredEnd = nullptr;
   uint32_t clusterCount = 0;
   uint32_t dimensionCount;

   private:
   void clusterByDimensions();
   void clusterByMedoids(void* queryState, ThreadStateContainer* threadStates);
};

}
