// The hash join of spooling execution: build tuples live in a fixed memory budget with the hash table built in place;
// when they do not fit, both sides are spilled by hash range to a temporary segment and joined partition by partition
// (a grace hash join), a partition too large for the budget in several passes over its probe tuples.
#pragma once

#include "rts/operator/MemoryAllocatingOperator.hpp"
#include "rts/operator/Operator.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/runtime/query/MatchCollector.hpp"
#include "rts/segment/TempSegment.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace norda {

class QueryResources;

// Generated code keeps the object in its query state and drives it from one thread: the left input is the build
// side, the right input probes. An entry in operator memory is the allocation header, the chain link, the 64-bit
// hash, an extra-list byte when the join keeps extra lists, then the tuple bytes; every entry also has an 8-byte
// slot in the pointer array at the top of the memory, whose slots become the bucket directory once the build ends.
// A spilled chain is a forward-linked list of chunks on the segment, each a ChunkHeader record followed by its
// records: the entry from its hash on.
class [[gnu::visibility("default")]] SpoolingHashJoin : public MemoryAllocatingOperator {
   public:
   // 0: an ordinary build tuple; k > 0: a tuple of extra list k, which never enters the hash table and is produced
   // as unmatched. As a constructor argument: the number of extra lists.
   enum class ExtraSlot : uint8_t {};
   // join(state, threadState, leftTuple, rightTuple): the residual condition, and for the kinds that produce through it
   // the output of the pair; a null tuple asks for that side as NULLs. Whether the pair matched.
   struct JoinFunc {
      TypedLambda<bool(void*, void*, const void*, const void*)> function;
      void* state;

      bool operator()(void* threadState, const void* left, const void* right) const { return function(state, threadState, left, right); }
   };
   enum SpoolState : uint32_t { InMemory = 0, Grace = 1, GraceMultiPass = 2, LeftEmpty = 3 };
   // One grace partition; chunk ids are segment tuple ids, 0 for none.
   struct PartitionInfo {
      uint64_t leftFirstChunk;
      uint64_t leftLastChunk;
      uint64_t rightFirstChunk;
      uint64_t rightLastChunk;
      uint64_t routeMinHash;
      uint64_t routeMaxHash;
      uint64_t leftMinHash;
      uint64_t leftMaxHash;
      uint64_t leftBytes;
      uint64_t leftCount;
   };
   // One stored tuple in operator memory; its bytes are read through the entry helpers.
   struct Entry;
   struct ChunkHeader {
      uint64_t next;
      uint64_t count;
   };
   static_assert(sizeof(PartitionInfo) == 80 && sizeof(ChunkHeader) == 16);

   class Inner;
   class LeftOuter;
   class RightOuter;
   class FullOuter;
   class LeftSemi;
   class RightSemi;
   class LeftAnti;
   class RightAnti;
   class LeftMark;
   class RightMark;
   class LeftSingle;
   class RightSingle;

   // The kind codes, in the order of the classes above.
   enum Kind : uint32_t {
      InnerKind = 0,
      LeftOuterKind,
      RightOuterKind,
      FullOuterKind,
      LeftSemiKind,
      RightSemiKind,
      LeftAntiKind,
      RightAntiKind,
      LeftMarkKind,
      RightMarkKind,
      LeftSingleKind,
      RightSingleKind
   };

   SpoolingHashJoin(QueryResources& resources, bool* leftEmptyFlag, JoinFunc joinFunc, unsigned maxRightTupleSize, size_t memoryBudget,
                    bool preserveLeft, bool preserveRight, ExtraSlot extraSlots);
   // A failure to give the segment back is logged, never thrown.
   ~SpoolingHashJoin() override;

   virtual Kind kind() const = 0;

   // The largest bucket count of the table not above n (1 for 0 and 1).
   static uint32_t bucketCountFor(uint64_t n) noexcept;

   // Allocates the memory area of the budget; the previous one is given back.
   void beginWorkLeft();
   // Room for size tuple bytes of a build tuple; spills the build side when the budget is used up; 54S01 when the
   // tuple does not fit into the emptied memory.
   void* storeLeftInputTuple(unsigned size, unsigned long long hash);
   void* storeLeftInputTupleExtra(unsigned size, ExtraSlot slot);
   void finishWorkLeft();
   void beginWorkRight();
   // Gives the segment and the operator memory back.
   void releaseMem();
   void releaseBufferMemory() noexcept;
   // The probe buffer with room for size bytes, grown when a tuple is larger than any before.
   void* reserveProbeScratch(unsigned size);

   bool isGraceSpoolingHashJoin() const noexcept { return spoolState == Grace || spoolState == GraceMultiPass; }
   // Whether the build ended without a tuple; its probe finds no partner whatever the keys.
   bool isLeftEmpty() const noexcept { return spoolState == LeftEmpty; }
   SpoolState getSpoolState() const noexcept { return spoolState; }
   // Where generated code finds the one-tuple probe buffer.
   static size_t probeScratchOffset() noexcept;

   protected:
   // The probe buffer in memory; while Grace, a fresh entry in operator memory that may spill partitions.
   void* storeRightTuple(unsigned size);
   // While Grace, records the hash of the entry storeRightTuple gave; otherwise probes with the buffer's tuple.
   void storeRightTupleDone(void* threadState, unsigned long long hash);
   // In memory: the finish action; after a spill: the grace join loop.
   void finishProbe(void* threadState);

   // What anti and mark kinds hand their output to.
   virtual void consumeUnmatched(void* threadState, const void* tuple);
   virtual void consumeMarked(void* threadState, const void* tuple, bool joined);

   private:
   struct ScratchChunk;
   struct Cursor {
      uint64_t record = 0;
      uint64_t nextChunk = 0;
      uint64_t recordsLeft = 0;
   };
   // A probe pass of a multi-pass partition.
   struct Pass {
      bool first;
      bool last;
   };

   Entry* allocateEntry(uint32_t payloadBytes);
   void* placeBuildTuple(unsigned size, uint64_t hash, uint8_t slot);
   uint8_t* tupleOf(Entry* entry) const noexcept;
   uint64_t slotCount() const noexcept;
   Entry** slots() const noexcept;

   void prepareSpoolLeft();
   void spoolLeft();
   void finishSpoolLeft();
   void processLeftPartition(const PartitionInfo& info);
   // Writes the entries held in memory to the partitions (by the top 4 hash bits when topLevel, else by the routing
   // ranges of the first count infos) and empties the memory.
   void spillPartitions(unsigned count, PartitionInfo* infos, bool isLeft, bool topLevel = false);
   void buildHashTable();
   void prepareGraceSpoolingHashJoin();
   // Sets up the partition; false when it produces nothing.
   bool loadPartition(uint64_t index);
   // Loads the next stretch of the partition's build side that fits and builds its table.
   void loadPartitionLeft();
   bool leftChainExhausted() const noexcept { return leftCursor.recordsLeft == 0 && leftCursor.nextChunk == 0; }
   // Appends a copy of the record to operator memory; false when it does not fit.
   bool reloadRecord(const uint8_t* record, uint32_t length);

   // The kinds' probe of one tuple; returns whether a call of join returned true. Outside a multi-pass partition the
   // probe's unmatched output is produced here too.
   bool probe(void* threadState, uint64_t hash, const uint8_t* tuple, bool multiPass);
   // The finish action of the kinds that report build tuples: over the table and extra lists in memory.
   void finishBuildSide(void* threadState);
   // The per-record bookkeeping of the right-preserving kinds in a multi-pass partition.
   void probeMultiPass(void* threadState, uint64_t hash, const uint8_t* tuple, uint64_t ordinal, Pass pass);
   void graceJoin(void* threadState);
   bool isMarked(const Entry* entry) const noexcept;
   void mark(Entry* entry) noexcept;

   QueryResources& resources;
   JoinFunc joinFunc;
   bool preserveLeft;
   bool preserveRight;
   SpoolState spoolState = InMemory;
   std::vector<PartitionInfo> partitions;
   Entry** directory = nullptr;
   uint64_t directorySize = 0;
   uint8_t extraSlotCount;
   std::vector<Entry*> extraLists;
   std::unique_ptr<TempSegment> tempSegment;
   TempSegment::Bulkloader segmentLoader;
   Entry* lastTuple = nullptr;
   bool* leftEmptyFlag;
   PartitionInfo topPartitions[16];
   TempSegment::Scanner rightScanner;
   ScratchChunk* scratchChunks = nullptr;
   Cursor leftCursor;
   Cursor rightCursor;
   uint64_t currentPartition = 0;
   std::optional<MatchCollector> unmatched;

   protected:
   uint8_t* probeScratch = nullptr;
};

class [[gnu::visibility("default")]] SpoolingHashJoin::Inner final : public SpoolingHashJoin {
   public:
   Inner(QueryResources& resources, bool& leftEmpty, JoinFunc join, unsigned maxRightTupleSize, size_t memoryBudget);
   Kind kind() const override { return InnerKind; }
   static void initialize(Inner& join, QueryResources& resources, bool& leftEmpty, TypedLambda<bool(void*, void*, const void*, const void*)> function,
                          void* state, unsigned maxRightTupleSize, unsigned long long memoryBudget);
   static void destroy(Inner& join);
   void* storeRightInputTuple(unsigned size);
   void storeRightInputTupleDone(void* threadState, unsigned long long hash);
   void finishPipelineWork(void* threadState);
};

class [[gnu::visibility("default")]] SpoolingHashJoin::LeftOuter final : public SpoolingHashJoin {
   public:
   LeftOuter(QueryResources& resources, bool& leftEmpty, JoinFunc join, unsigned maxRightTupleSize, size_t memoryBudget, ExtraSlot extraSlots);
   Kind kind() const override { return LeftOuterKind; }
   static void initialize(LeftOuter& join, QueryResources& resources, bool& leftEmpty,
                          TypedLambda<bool(void*, void*, const void*, const void*)> function, void* state, unsigned maxRightTupleSize,
                          unsigned long long memoryBudget, ExtraSlot extraSlots);
   static void destroy(LeftOuter& join);
   void* storeRightInputTuple(unsigned size);
   void storeRightInputTupleDone(void* threadState, unsigned long long hash);
   void finishPipelineWork(void* threadState);
};

class [[gnu::visibility("default")]] SpoolingHashJoin::RightOuter final : public SpoolingHashJoin {
   public:
   RightOuter(QueryResources& resources, JoinFunc join, unsigned maxRightTupleSize, size_t memoryBudget);
   Kind kind() const override { return RightOuterKind; }
   static void initialize(RightOuter& join, QueryResources& resources, TypedLambda<bool(void*, void*, const void*, const void*)> function,
                          void* state, unsigned maxRightTupleSize, unsigned long long memoryBudget);
   static void destroy(RightOuter& join);
   void* storeRightInputTuple(unsigned size);
   void storeRightInputTupleDone(void* threadState, unsigned long long hash);
   void finishPipelineWork(void* threadState);
};

class [[gnu::visibility("default")]] SpoolingHashJoin::FullOuter final : public SpoolingHashJoin {
   public:
   FullOuter(QueryResources& resources, JoinFunc join, unsigned maxRightTupleSize, size_t memoryBudget, ExtraSlot extraSlots);
   Kind kind() const override { return FullOuterKind; }
   static void initialize(FullOuter& join, QueryResources& resources, TypedLambda<bool(void*, void*, const void*, const void*)> function,
                          void* state, unsigned maxRightTupleSize, unsigned long long memoryBudget, ExtraSlot extraSlots);
   static void destroy(FullOuter& join);
   void* storeRightInputTuple(unsigned size);
   void storeRightInputTupleDone(void* threadState, unsigned long long hash);
   void finishPipelineWork(void* threadState);
};

class [[gnu::visibility("default")]] SpoolingHashJoin::LeftSemi final : public SpoolingHashJoin {
   public:
   LeftSemi(QueryResources& resources, bool& leftEmpty, JoinFunc join, unsigned maxRightTupleSize, size_t memoryBudget);
   Kind kind() const override { return LeftSemiKind; }
   static void initialize(LeftSemi& join, QueryResources& resources, bool& leftEmpty,
                          TypedLambda<bool(void*, void*, const void*, const void*)> function, void* state, unsigned maxRightTupleSize,
                          unsigned long long memoryBudget);
   static void destroy(LeftSemi& join);
   void* storeRightInputTuple(unsigned size);
   void storeRightInputTupleDone(void* threadState, unsigned long long hash);
   void finishPipelineWork(void* threadState);
};

class [[gnu::visibility("default")]] SpoolingHashJoin::RightSemi final : public SpoolingHashJoin {
   public:
   RightSemi(QueryResources& resources, bool& leftEmpty, JoinFunc join, unsigned maxRightTupleSize, size_t memoryBudget);
   Kind kind() const override { return RightSemiKind; }
   static void initialize(RightSemi& join, QueryResources& resources, bool& leftEmpty,
                          TypedLambda<bool(void*, void*, const void*, const void*)> function, void* state, unsigned maxRightTupleSize,
                          unsigned long long memoryBudget);
   static void destroy(RightSemi& join);
   void* storeRightInputTuple(unsigned size);
   void storeRightInputTupleDone(void* threadState, unsigned long long hash);
   void finishPipelineWork(void* threadState);
};

class [[gnu::visibility("default")]] SpoolingHashJoin::LeftAnti final : public SpoolingHashJoin {
   public:
   LeftAnti(QueryResources& resources, bool& leftEmpty, JoinFunc join, Operator::UnpackConsumer consumer, unsigned maxRightTupleSize,
            size_t memoryBudget);
   Kind kind() const override { return LeftAntiKind; }
   static void initialize(LeftAnti& join, QueryResources& resources, bool& leftEmpty,
                          TypedLambda<bool(void*, void*, const void*, const void*)> function, TypedLambda<void(void*, void*, const void*)> consumer,
                          void* state, unsigned maxRightTupleSize, unsigned long long memoryBudget);
   static void destroy(LeftAnti& join);
   void* storeRightInputTuple(unsigned size);
   void storeRightInputTupleDone(void* threadState, unsigned long long hash);
   void finishPipelineWork(void* threadState);

   private:
   void consumeUnmatched(void* threadState, const void* tuple) override { consumer(threadState, tuple); }
   Operator::UnpackConsumer consumer;
};

class [[gnu::visibility("default")]] SpoolingHashJoin::RightAnti final : public SpoolingHashJoin {
   public:
   RightAnti(QueryResources& resources, JoinFunc join, Operator::UnpackConsumer consumer, unsigned maxRightTupleSize, size_t memoryBudget);
   Kind kind() const override { return RightAntiKind; }
   static void initialize(RightAnti& join, QueryResources& resources, TypedLambda<bool(void*, void*, const void*, const void*)> function,
                          TypedLambda<void(void*, void*, const void*)> consumer, void* state, unsigned maxRightTupleSize,
                          unsigned long long memoryBudget);
   static void destroy(RightAnti& join);
   void* storeRightInputTuple(unsigned size);
   void storeRightInputTupleDone(void* threadState, unsigned long long hash);
   void finishPipelineWork(void* threadState);

   private:
   void consumeUnmatched(void* threadState, const void* tuple) override { consumer(threadState, tuple); }
   Operator::UnpackConsumer consumer;
};

class [[gnu::visibility("default")]] SpoolingHashJoin::LeftMark final : public SpoolingHashJoin {
   public:
   LeftMark(QueryResources& resources, bool& leftEmpty, JoinFunc join, Operator::UnpackMarkedTLConsumer consumer, unsigned maxRightTupleSize,
            size_t memoryBudget);
   Kind kind() const override { return LeftMarkKind; }
   static void initialize(LeftMark& join, QueryResources& resources, bool& leftEmpty,
                          TypedLambda<bool(void*, void*, const void*, const void*)> function,
                          TypedLambda<void(void*, void*, const void*, bool)> consumer, void* state, unsigned maxRightTupleSize,
                          unsigned long long memoryBudget);
   static void destroy(LeftMark& join);
   void* storeRightInputTuple(unsigned size);
   void storeRightInputTupleDone(void* threadState, unsigned long long hash);
   void finishPipelineWork(void* threadState);

   private:
   void consumeMarked(void* threadState, const void* tuple, bool joined) override { consumer(threadState, tuple, joined); }
   Operator::UnpackMarkedTLConsumer consumer;
};

class [[gnu::visibility("default")]] SpoolingHashJoin::RightMark final : public SpoolingHashJoin {
   public:
   RightMark(QueryResources& resources, JoinFunc join, Operator::UnpackMarkedTLConsumer consumer, unsigned maxRightTupleSize,
             size_t memoryBudget);
   Kind kind() const override { return RightMarkKind; }
   static void initialize(RightMark& join, QueryResources& resources, TypedLambda<bool(void*, void*, const void*, const void*)> function,
                          TypedLambda<void(void*, void*, const void*, bool)> consumer, void* state, unsigned maxRightTupleSize,
                          unsigned long long memoryBudget);
   static void destroy(RightMark& join);
   void* storeRightInputTuple(unsigned size);
   void storeRightInputTupleDone(void* threadState, unsigned long long hash);
   void finishPipelineWork(void* threadState);

   private:
   void consumeMarked(void* threadState, const void* tuple, bool joined) override { consumer(threadState, tuple, joined); }
   Operator::UnpackMarkedTLConsumer consumer;
};

class [[gnu::visibility("default")]] SpoolingHashJoin::LeftSingle final : public SpoolingHashJoin {
   public:
   LeftSingle(QueryResources& resources, bool& leftEmpty, JoinFunc join, unsigned maxRightTupleSize, size_t memoryBudget);
   Kind kind() const override { return LeftSingleKind; }
   static void initialize(LeftSingle& join, QueryResources& resources, bool& leftEmpty,
                          TypedLambda<bool(void*, void*, const void*, const void*)> function, void* state, unsigned maxRightTupleSize,
                          unsigned long long memoryBudget);
   static void destroy(LeftSingle& join);
   void* storeRightInputTuple(unsigned size);
   void storeRightInputTupleDone(void* threadState, unsigned long long hash);
   void finishPipelineWork(void* threadState);
};

class [[gnu::visibility("default")]] SpoolingHashJoin::RightSingle final : public SpoolingHashJoin {
   public:
   RightSingle(QueryResources& resources, JoinFunc join, unsigned maxRightTupleSize, size_t memoryBudget);
   Kind kind() const override { return RightSingleKind; }
   static void initialize(RightSingle& join, QueryResources& resources, TypedLambda<bool(void*, void*, const void*, const void*)> function,
                          void* state, unsigned maxRightTupleSize, unsigned long long memoryBudget);
   static void destroy(RightSingle& join);
   void* storeRightInputTuple(unsigned size);
   void storeRightInputTupleDone(void* threadState, unsigned long long hash);
   void finishPipelineWork(void* threadState);
};

}
