// Tests of the in-memory temporary result: tuples over many blocks and chunks, merging single temps
// and per-thread temps, and the parallel chunk scan with its stops and errors.
#include "rts/operator/Temp.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/operator/ParallelFor.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"
#include "test/rts/runtime/LimitWatchSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace norda {
namespace {

// A tuple of value: its size varies with the value, its first 8 bytes are the value, the rest a pattern.
uint32_t sizeOf(uint64_t value) { return 8 + static_cast<uint32_t>(value * 7 % 61); }

// Writes a tuple that can be checked from its first 8 bytes alone. Value 10 takes 8 + 70 % 61 = 17
// bytes: the value and nine bytes of 0x0A. Value 0 takes just 8 bytes, and the memset then writes
// nothing.
void store(Temp& temp, uint64_t value) {
   uint32_t size = sizeOf(value);
   auto* room = static_cast<uint8_t*>(temp.storeInputTuple(size));
   std::memcpy(room, &value, sizeof(value));
   std::memset(room + 8, static_cast<int>(value & 0xFF), size - 8);
}

// The values of all tuples in chunk order, each checked against its pattern as generated code reads it.
std::vector<uint64_t> valuesOf(const Temp& temp) {
   // Follows the chunk list from firstChunk and reads count entries of each, so the result also
   // shows the order in which merges linked the chunks.
   std::vector<uint64_t> values;
   for (const Temp::Chunk* chunk = temp.firstChunk; chunk; chunk = chunk->next)
      for (uint64_t i = 0; i < chunk->count; ++i) {
         uint64_t value;
         std::memcpy(&value, chunk->entries[i], sizeof(value));
         // The length isn't stored in the tuple but computed again from the value, so sizeOf has
         // to stay the same between writing and checking.
         for (uint32_t b = 8; b < sizeOf(value); ++b)
            if (chunk->entries[i][b] != (value & 0xFF)) ADD_FAILURE() << "tuple " << value << " damaged at byte " << b;
         values.push_back(value);
      }
   return values;
}

// Half-open: range(7, 8) holds just 7, and equal bounds give an empty list.
std::vector<uint64_t> range(uint64_t begin, uint64_t end) {
   std::vector<uint64_t> values;
   for (uint64_t v = begin; v < end; ++v) values.push_back(v);
   return values;
}

// What the scan callback saw: per tuple value how often, the slots and threads, the start indexes of chunks.
struct ScanRecord {
   // The counters start at zero, one for each value below the given number. Atomics can't be
   // moved, so the vector gets its final size here.
   explicit ScanRecord(uint64_t values) : seen(values) {}

   std::vector<std::atomic<int>> seen;
   std::atomic<uint64_t> chunks{0};
   std::atomic<int> otherThreads{0};
   std::atomic<int> badStates{0};
   // Taken when the record is built, so the record has to be made on the thread that starts the
   // scan.
   std::thread::id caller = std::this_thread::get_id();
   ThreadStateContainer* container = nullptr;
   void* queryState = nullptr;
   std::vector<std::pair<const Temp::Chunk*, uint64_t>> starts;
   std::mutex startsMutex;
   // The scan stops at the first chunk when set; throws at the first chunk when failing, and with the state at a
   // chunk that holds a value from failingFrom on.
   bool stop = false;
   bool failing = false;
   uint64_t failingFrom = UINT64_MAX;
   Sqlstate failingState = makeSqlstate("22012");

   // Stands in for generated code: it finds its record through the holder's context and counts the
   // tuples of one chunk from start on. Several workers may run it at once on the same record,
   // which is why the counters are atomic and the list of starts has a mutex.
   static bool scan(void* queryState, void* threadState, Temp::Chunk* chunk, uint64_t start, const LambdaHolder* holder) {
      auto& record = *static_cast<ScanRecord*>(const_cast<void*>(holder->context.load()));
      // Thrown before anything is counted, so a failing scan leaves chunks at zero.
      if (record.failing) throw RuntimeException(makeSqlstate("22012"), LocalizedString("test", "scan failed"));
      ++record.chunks;
      if (std::this_thread::get_id() != record.caller) ++record.otherThreads;
      // The state handed in must be the one of the slot the current thread holds; a mismatch is
      // counted here and checked by the test after the scan, away from the workers.
      if (queryState != record.queryState ||
          threadState != ThreadStateContainer::accessThreadState(record.container, ThreadStateContainer::getCurrentThreadStateSlot()))
         ++record.badStates;
      {
         std::lock_guard lock(record.startsMutex);
         record.starts.emplace_back(chunk, start);
      }
      for (uint64_t i = start; i < chunk->count; ++i) {
         uint64_t value;
         std::memcpy(&value, chunk->entries[i], sizeof(value));
         if (value < record.seen.size()) ++record.seen[value];
         // The faulty tuple is counted before the throw, while the tuples behind it in the chunk
         // are not.
         if (value >= record.failingFrom) throw test::dataError("faulty row", record.failingState);
      }
      // False asks the scan to end; the current chunk has been counted in full by then.
      return !record.stop;
   }
};

// Holds the memory, the thread states and the lambda holder that the tests share. All scans go
// through the one holder, so its context must be set to a live record before each of them.
class TempTest : public testing::Test {
   protected:
   TempTest() {
      holder.entry = reinterpret_cast<const void*>(&ScanRecord::scan);
   }
   // The destructor's body runs before the members are destroyed, so resources is still there to
   // take the container's memory back.
   ~TempTest() override { ThreadStateContainer::destroy(resources, container); }

   // Runs the scan of temp from (first, start) and returns what it saw.
   std::unique_ptr<ScanRecord> scan(Temp::Chunk* first, uint64_t start, uint64_t values, bool forceSerial,
      bool stop = false, bool failing = false) {
      // values sizes the counters and is also passed to enumerate as the number of tuples.
      auto record = std::make_unique<ScanRecord>(values);
      record->container = container;
      record->queryState = &queryState;
      record->stop = stop;
      record->failing = failing;
      // The record lives on the heap, so this pointer stays right when the unique_ptr is returned.
      // It dangles once the caller drops the record, until the next scan replaces it.
      holder.context = record.get();
      Temp::enumerate(resources, &queryState, container, first, start, values, forceSerial,
         Temp::ScanCallback(Lambda(&holder)));
      return record;
   }

   // Bytes of the query's region in use, without those it keeps for reuse.
   uint64_t liveBytes() const { return resources.memory.currentUsage() - resources.memory.debugGetCurrentFreelistSize(); }

   test::QueryEnvironment environment{4, 4};
   test::LargeQueryResources resources{environment.transaction};
   // Thread states holding one temp each, its initialised byte right behind it.
   ThreadStateContainer* container = ThreadStateContainer::create(resources, sizeof(Temp), true, {});
   LambdaHolder holder;
   int queryState = 0;
};

TEST_F(TempTest, ANewTempIsEmptyAndEveryPositionIsItsEnd) {
   Temp temp(resources);
   EXPECT_TRUE(temp.empty());
   EXPECT_EQ(temp.chunkCount, 1u);
   // Filled with a wrong chunk and index on purpose, so the checks below show that getEnd
   // overwrites both.
   Temp::Position end{reinterpret_cast<Temp::Chunk*>(&queryState), 7};
   temp.getEnd(end);
   EXPECT_EQ(end.chunk, nullptr);
   EXPECT_EQ(end.index, 0u);
   EXPECT_TRUE(temp.isEnd(end));
   EXPECT_TRUE(temp.isEnd({temp.firstChunk, 3}));
   EXPECT_EQ(temp.nextBlockSize, 200024u);
}

TEST_F(TempTest, TuplesOverManyBlocksAndChunksKeepTheirBytesAndOrder) {
   struct Case {
      uint64_t tuples, chunks;
   };
   // The counts sit around the chunk size of 20000: exactly 20000 tuples still fit one chunk, one
   // more opens a second, and 45000 need three.
   for (Case c : {Case{1, 1}, Case{20000, 1}, Case{20001, 2}, Case{45000, 3}}) {
      Temp temp(resources);
      for (uint64_t v = 0; v < c.tuples; ++v) store(temp, v);
      EXPECT_FALSE(temp.empty());
      EXPECT_EQ(temp.chunkCount, c.chunks) << c.tuples;
      EXPECT_EQ(valuesOf(temp), range(0, c.tuples));
      Temp::Position end;
      temp.getEnd(end);
      EXPECT_EQ(end.chunk, temp.lastChunk);
      // The end lies in the last chunk, behind its last tuple: 45000 tuples give 45000 - 2 * 20000
      // = 5000. For 20000 tuples the index is 20000 in the only chunk, not 0 in a following one.
      EXPECT_EQ(end.index, c.tuples - (c.chunks - 1) * Temp::chunkSize);
      EXPECT_TRUE(temp.isEnd(end));
      EXPECT_FALSE(temp.isEnd({temp.firstChunk, 0}));
      for (const Temp::Chunk* chunk = temp.firstChunk; chunk; chunk = chunk->next)
         EXPECT_EQ(reinterpret_cast<uintptr_t>(chunk) % 8, 0u);
   }
}

TEST_F(TempTest, ATupleLargerThanTheNextBlockGetsABlockOfItsOwnSize) {
   Temp temp(resources);
   store(temp, 1);
   const uint32_t large = 1000003;
   auto* room = static_cast<uint8_t*>(temp.storeInputTuple(large));
   std::memset(room, 0x3C, large);
   // 1000003 rounded up to a multiple of 8 is 1000008. The next size matches a quarter more,
   // 1250010, rounded up in the same way to 1250016.
   EXPECT_EQ(temp.blocks->capacity, 1000008u);
   EXPECT_EQ(temp.nextBlockSize, 1250016u);
   store(temp, 2);
   EXPECT_EQ(temp.firstChunk->count, 3u);
   EXPECT_EQ(temp.firstChunk->entries[1], room);
   // The tuple stored afterwards must not have written over the end of the large one.
   EXPECT_EQ(room[large - 1], 0x3C);
}

TEST_F(TempTest, MergingASmallTempCopiesItsTuplesBehindTheTargetsOwn) {
   Temp target(resources);
   Temp source(resources);
   for (uint64_t v = 0; v < 10; ++v) store(target, v);
   // The 150 tuples here are few enough to be copied, while the next test shows 201 being moved.
   // The values continue where the target's end, so the merged result is one unbroken range.
   for (uint64_t v = 10; v < 160; ++v) store(source, v);
   Temp::Chunk* targetChunk = target.firstChunk;
   source.merge(target);
   EXPECT_TRUE(source.empty());
   EXPECT_EQ(target.chunkCount, 1u);
   // Copying fills the target's existing chunk, so neither the chunk nor the count of chunks
   // changes.
   EXPECT_EQ(target.firstChunk, targetChunk);
   EXPECT_EQ(valuesOf(target), range(0, 160));
   // The emptied source collects again.
   store(source, 7);
   EXPECT_EQ(valuesOf(source), range(7, 8));
}

TEST_F(TempTest, MergingALargeTempMovesItsChunksUnchanged) {
   struct Case {
      uint64_t targetTuples, sourceTuples, chunks;
   };
   // Moved chunks keep their own borders: 10 tuples and 25000 give 1 + 2 = 3 chunks, although two
   // would have room for them. An empty target's chunk is not kept, so 0 and 201 give one chunk.
   for (Case c : {Case{10, 201, 2}, Case{10, 25000, 3}, Case{0, 201, 1}, Case{0, 25000, 2}}) {
      Temp target(resources);
      Temp source(resources);
      for (uint64_t v = 0; v < c.targetTuples; ++v) store(target, v);
      for (uint64_t v = 0; v < c.sourceTuples; ++v) store(source, c.targetTuples + v);
      Temp::Chunk* sourceFirst = source.firstChunk;
      uint8_t* firstTuple = sourceFirst->entries[0];
      source.merge(target);
      EXPECT_TRUE(source.empty());
      EXPECT_EQ(target.chunkCount, c.chunks);
      // The source's first chunk is linked behind the target's chunk, or takes its place when the
      // target was empty.
      EXPECT_EQ(c.targetTuples ? target.firstChunk->next : target.firstChunk, sourceFirst);
      // The same address before and after shows that the tuple's bytes were not copied.
      EXPECT_EQ(sourceFirst->entries[0], firstTuple);
      EXPECT_EQ(valuesOf(target), range(0, c.targetTuples + c.sourceTuples));
      // The target keeps collecting behind the moved tuples.
      store(target, 99);
      EXPECT_EQ(valuesOf(target).back(), 99u);
   }
}

TEST_F(TempTest, MergingAnEmptyTempChangesNeitherTemp) {
   Temp target(resources);
   Temp source(resources);
   store(target, 5);
   // Chunk and cursor are noted before the merge to show that the source isn't even reset.
   Temp::Chunk* sourceChunk = source.firstChunk;
   uint8_t* sourceCursor = source.cursor;
   source.merge(target);
   EXPECT_EQ(source.firstChunk, sourceChunk);
   EXPECT_EQ(source.cursor, sourceCursor);
   EXPECT_EQ(valuesOf(target), range(5, 6));
}

TEST_F(TempTest, PerThreadTempsFilledByWorkersAreMergedInSlotOrder) {
   const uint64_t values = 100000;
   parallelFor(
      false,
      [&](uint64_t begin, uint64_t end, unsigned slot) {
         void* state = ThreadStateContainer::accessThreadState(container, slot);
         // A worker can get several ranges with the same slot, so the temp is set up on the first
         // one and later ones append to it. Setting it up again would lose the tuples already
         // stored.
         if (!ThreadStateContainer::isThreadStateInitialized(container, slot)) {
            Temp::init(*static_cast<Temp*>(state), resources);
            ThreadStateContainer::initializeThreadState(container, slot, nullptr);
         }
         for (uint64_t v = begin; v < end; ++v) store(*static_cast<Temp*>(state), v);
      },
      0, values, 1000, resources, "test-fill");
   // Collected before the merge, because afterwards the per-thread temps no longer hold the
   // tuples. Which worker got which values varies from run to run, so the expected order has to be
   // read from the slots themselves.
   std::vector<uint64_t> expected;
   uint64_t chunks = 0;
   for (uint64_t slot = 0; slot < container->getSlotCount(); ++slot)
      if (ThreadStateContainer::isThreadStateInitialized(container, slot)) {
         auto& local = *static_cast<Temp*>(ThreadStateContainer::accessThreadState(container, slot));
         for (uint64_t v : valuesOf(local)) expected.push_back(v);
         chunks += local.chunkCount;
      }
   ASSERT_EQ(expected.size(), values);

   Temp temp(resources);
   // The arguments locate the temp inside a thread state, at offset 0, and its initialised byte,
   // directly behind it at sizeof(Temp).
   temp.mergeChunksMT(container, 0, sizeof(Temp));
   EXPECT_EQ(temp.chunkCount, chunks);
   EXPECT_EQ(valuesOf(temp), expected);
   for (uint64_t slot = 0; slot < container->getSlotCount(); ++slot)
      if (ThreadStateContainer::isThreadStateInitialized(container, slot))
         Temp::destroy(*static_cast<Temp*>(ThreadStateContainer::accessThreadState(container, slot)));
   // The merged temp owns every block now.
   auto record = scan(temp.firstChunk, 0, values, false);
   for (uint64_t v = 0; v < values; ++v) ASSERT_EQ(record->seen[v].load(), 1) << v;
}

TEST_F(TempTest, MergingPerThreadTempsSkipsUninitialisedAndEmptyOnes) {
   // Slots 0 to 2 are needed, one for each kind of thread state the test sets apart.
   ASSERT_GE(container->getSlotCount(), 3u);
   auto local = [&](uint64_t slot) -> Temp& {
      return *static_cast<Temp*>(ThreadStateContainer::accessThreadState(container, slot));
   };
   // Slot 0 is left empty, slot 1 holds a few tuples, slot 2 is not initialised and holds no temp at all.
   for (uint64_t slot : {0, 1}) {
      Temp::init(local(slot), resources);
      ThreadStateContainer::initializeThreadState(container, slot, nullptr);
   }
   Temp temp(resources);
   Temp::Chunk* ownChunk = temp.firstChunk;
   // With no tuples in any slot the temp has to keep its own chunk and remain usable.
   temp.mergeChunksMT(container, 0, sizeof(Temp));
   EXPECT_TRUE(temp.empty());
   EXPECT_EQ(temp.firstChunk, ownChunk);
   EXPECT_EQ(temp.lastChunk, ownChunk);

   for (uint64_t v = 0; v < 3; ++v) store(local(1), v);
   Temp::Chunk* localChunk = local(1).lastChunk;
   temp.mergeChunksMT(container, 0, sizeof(Temp));
   // The temp's own empty chunk gives way to the one from slot 1, and the empty slot 0 adds none,
   // so a single chunk remains.
   EXPECT_EQ(temp.chunkCount, 1u);
   EXPECT_EQ(temp.lastChunk, localChunk);
   EXPECT_EQ(valuesOf(temp), range(0, 3));
   // Slot 2 is left out because no temp was ever constructed there.
   for (uint64_t slot : {0, 1}) Temp::destroy(local(slot));
   // A merged small temp is copied on from the blocks it took over.
   Temp target(resources);
   temp.merge(target);
   EXPECT_EQ(valuesOf(target), range(0, 3));
}

TEST_F(TempTest, TheScanHandsEveryTupleToExactlyOneWorker) {
   // 90000 tuples fill four chunks and half of a fifth, so there are several chunks for the
   // workers to share.
   const uint64_t values = 90000;
   Temp temp(resources);
   for (uint64_t v = 0; v < values; ++v) store(temp, v);
   for (bool forceSerial : {false, true}) {
      auto record = scan(temp.firstChunk, 0, values, forceSerial);
      EXPECT_EQ(record->chunks.load(), temp.chunkCount);
      for (uint64_t v = 0; v < values; ++v) ASSERT_EQ(record->seen[v].load(), 1) << v << " serial " << forceSerial;
      EXPECT_EQ(record->badStates.load(), 0);
      // The opposite isn't checked for the parallel scan: the calling thread may finish all chunks
      // before another worker gets one.
      if (forceSerial) {
         EXPECT_EQ(record->otherThreads.load(), 0);
      }
   }
}

TEST_F(TempTest, AScanFromAPositionStartsOnlyItsFirstChunkThere) {
   Temp temp(resources);
   for (uint64_t v = 0; v < 50000; ++v) store(temp, v);
   Temp::Chunk* second = temp.firstChunk->next;
   // Serial, so the starts are recorded in chunk order and can be compared by index.
   auto record = scan(second, 5, 50000, true);
   ASSERT_EQ(record->starts.size(), 2u);
   EXPECT_EQ(record->starts[0], std::make_pair(static_cast<const Temp::Chunk*>(second), uint64_t{5}));
   EXPECT_EQ(record->starts[1], std::make_pair(static_cast<const Temp::Chunk*>(temp.lastChunk), uint64_t{0}));
   // The first chunk holds 0 to 19999 and the second is entered at index 5, so 20005 is the first
   // value seen. The third chunk starts at its index 0 again.
   for (uint64_t v = 0; v < 50000; ++v) ASSERT_EQ(record->seen[v].load(), v >= 20005 ? 1 : 0) << v;
}

TEST_F(TempTest, ACallbackReturningFalseEndsTheScan) {
   Temp temp(resources);
   for (uint64_t v = 0; v < 70000; ++v) store(temp, v);
   // The temp has four chunks, so a count of one shows that the serial scan really ended early.
   auto record = scan(temp.firstChunk, 0, 70000, true, true);
   EXPECT_EQ(record->chunks.load(), 1u);
   // Workers that stop end the loop too; each chunk is still seen at most once.
   record = scan(temp.firstChunk, 0, 70000, false, true);
   EXPECT_GE(record->chunks.load(), 1u);
   for (uint64_t v = 0; v < 70000; ++v) ASSERT_LE(record->seen[v].load(), 1) << v;
}

TEST_F(TempTest, AnErrorOfTheCallbackLeavesTheScanAndTheTempGivesItsMemoryBack) {
   // Freed memory may stay in the region for reuse and still count as usage, which is why
   // liveBytes subtracts it; plain usage would not return to this number.
   const uint64_t before = liveBytes();
   {
      // The inner block destroys the temp before the final comparison. Both scans use the same
      // temp, so an error in the first must leave it fit for the second.
      Temp temp(resources);
      for (uint64_t v = 0; v < 50000; ++v) store(temp, v);
      EXPECT_GT(liveBytes(), before);
      for (bool forceSerial : {true, false}) {
         try {
            scan(temp.firstChunk, 0, 50000, forceSerial, false, true);
            ADD_FAILURE() << "the scan's error was lost";
         } catch (const RuntimeException& error) {
            EXPECT_EQ(error.state, makeSqlstate("22012"));
            EXPECT_STREQ(error.message.original(), "scan failed");
         }
      }
   }
   EXPECT_EQ(liveBytes(), before);
}

TEST_F(TempTest, AWatchedLimitHoldsTheDataErrorsOfChunksItDoesWithout) {
   // Five chunks of 20000 tuples, the fourth one's last row faulty: once the limit is used up its data error is
   // none; while rows are still wanted, and for other errors, the scan raises it. A serial scan starts no chunk
   // behind the faulty one.
   const uint64_t values = 90000;
   Temp temp(resources);
   for (uint64_t v = 0; v < values; ++v) store(temp, v);
   struct Case {
      uint64_t remainder;
      Sqlstate state;
      const char* raised;
   };
   // A used-up limit holds back both errors of class 22, the data exceptions, but not 53200, which
   // belongs to another class. With three rows still wanted, the data error is raised as well.
   for (const Case& c : {Case{0, makeSqlstate("22012"), "nothing"}, Case{3, makeSqlstate("22012"), "22012"}, Case{0, makeSqlstate("22003"), "nothing"},
                         Case{0, makeSqlstate("53200"), "53200"}})
      for (bool forceSerial : {false, true}) {
         SCOPED_TRACE(toString(c.state) + " with " + std::to_string(c.remainder) + " left, serial " + std::to_string(forceSerial));
         test::WatchedLimit limit(resources, c.remainder);
         // Each run gets fresh thread states that the limit is fed from, so nothing carries over
         // from the run before.
         ThreadStateContainer* scanned = ThreadStateContainer::create(resources, sizeof(Temp), true, {});
         limit.feedFrom(scanned);
         ScanRecord record(values);
         record.container = scanned;
         record.queryState = &queryState;
         // The fourth chunk holds 60000 to 79999, so its other rows are counted before the error.
         // The fifth chunk's values also lie at or above this bound, so a parallel worker that
         // starts it throws at its first row.
         record.failingFrom = 79999;
         record.failingState = c.state;
         // The scan() helper isn't used here, so the holder has to be pointed at this record by
         // hand.
         holder.context = &record;
         EXPECT_EQ(test::stateRaisedBy([&] {
                      Temp::enumerate(resources, &queryState, scanned, temp.firstChunk, 0, values, forceSerial, Temp::ScanCallback(Lambda(&holder)));
                   }),
                   c.raised);
         // stateRaisedBy turns the error into a string instead of letting it through, so this line
         // is reached when the scan throws too.
         ThreadStateContainer::destroy(resources, scanned);
         EXPECT_EQ(record.badStates.load(), 0);
         if (forceSerial) {
            EXPECT_EQ(record.seen[values - 1].load(), 0);
         }
      }
}

TEST_F(TempTest, AnEmptyTempIsScannedAsOneEmptyChunk) {
   Temp temp(resources);
   for (bool forceSerial : {false, true}) {
      // A new temp already has one chunk with no tuples, and the callback is still called for it.
      // A callback must therefore cope with a count of 0.
      auto record = scan(temp.firstChunk, 0, 1, forceSerial);
      EXPECT_EQ(record->chunks.load(), 1u);
      EXPECT_EQ(record->seen[0].load(), 0);
   }
   // Without a first chunk there is nothing to hand out, so the callback isn't called at all,
   // unlike with an empty chunk.
   auto record = scan(nullptr, 0, 1, false);
   EXPECT_EQ(record->chunks.load(), 0u);
}

}
}
