// Percentiles over the partitions of the spooling window's sorted run, read with three cursors.
#include "rts/operator/SpoolingWindow.hpp"

#include "rts/operator/PercentileFraction.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/QueryRuntime.hpp"
#include "rts/segment/TempSegment.hpp"

#include <cmath>
#include <new>

namespace norda {

namespace {

// A position in the run: the row's index, its record and the records left after it.
struct RowPosition {
   uint64_t index;
   uint64_t id;
   uint64_t left;
};

// Reads the rows of the one run of the segment.
class Cursor {
   public:
   explicit Cursor(TempSegment& segment) : scanner(segment) {}

   // To the next row; false, without a row, when the run has none left.
   bool advance() {
      uint32_t length;
      if (!started) {
         started = true;
         // An empty run is a header with count 0, so headers are read until one announces rows.
         for (;;) {
            const uint8_t* header;
            if (!scanner.next(length, header)) return noRow();
            left = SpoolingSortBase::RunHeader::read(header).count;
            if (left > 0) break;
         }
      }
      if (left == 0) return noRow();
      id = scanner.next(length, row);
      if (id == 0) return noRow();
      --left;
      ++index;
      return true;
   }
   // Fetches the row again through this cursor's own scanner, so the position may come from
   // another cursor on the same segment. The saved left already excludes this row and is not
   // lowered again.
   void moveTo(const RowPosition& position) {
      scanner.seek(position.id);
      uint32_t length;
      scanner.next(length, row);
      index = position.index;
      id = position.id;
      left = position.left;
      started = true;
   }

   RowPosition position() const noexcept { return {index, id, left}; }
   const uint8_t* getRow() const noexcept { return row; }
   uint64_t getIndex() const noexcept { return index; }
   uint64_t getId() const noexcept { return id; }
   uint64_t getLeft() const noexcept { return left; }

   private:
   bool noRow() {
      row = nullptr;
      left = 0;
      return false;
   }

   TempSegment::Scanner scanner;
   bool started = false;
   // The first advance makes it 0.
   uint64_t index = UINT64_MAX;
   uint64_t id = 0;
   uint64_t left = 0;
   const uint8_t* row = nullptr;
};

void checkEvery65536(QueryResources& resources, const Cursor& cursor) {
   // left falls by one per row, so this holds once in 65536 rows and also on the run's last row,
   // where left is 0.
   if ((cursor.getLeft() & 0xFFFF) == 0) QueryRuntime::checkForCancelation(resources);
}

}

SpoolingWindow::SpoolingWindow(QueryResources& resources, uint32_t fanIn, uint32_t resultSize, Consumer consumer,
   CompareFunc sortCompare, CompareFunc partitionCompare, uint64_t memoryBytes)
   : SpoolingSort(resources, 4294967295u, 0, fanIn, false, sortCompare, memoryBytes),
     resultArena(RegionAllocatorTS<uint8_t>(&resources.memory)), resultRow(resultArena.allocate(resultSize)), resultSize(resultSize),
     partitionCompare(partitionCompare), consumer(consumer), aggregates(RegionAllocator<Aggregate>(&resources.memory)) {}

void SpoolingWindow::initialize(SpoolingWindow& window, QueryResources& resources, uint32_t fanIn, uint32_t resultSize,
   TypedLambda<void(void*, void*, const void*, void*)> consumer, CompareLambda sortCompare, CompareLambda partitionCompare,
   void* state, uint64_t memoryBytes) {
   new (&window) SpoolingWindow(resources, fanIn, resultSize, Consumer{consumer, state}, CompareFunc{sortCompare, state},
      CompareFunc{partitionCompare, state}, memoryBytes);
}

void SpoolingWindow::destroy(SpoolingWindow& window) { window.~SpoolingWindow(); }

// Keeps the list ascending by fraction, with Continuous ahead of other types at equal fractions.
// The target rows in produceOutput then mostly ascend too, which spares its forward-only cursor
// from starting over.
void SpoolingWindow::addOrderedSetAggregate(double fraction, WindowType type, AggregateFunction callback, void* state) {
   checkPercentileFraction(fraction);
   const Aggregate aggregate{fraction, type, callback, state};
   auto before = aggregates.before_begin();
   for (auto next = aggregates.begin(); next != aggregates.end(); before = next++) {
      if (type == WindowType::Continuous ? next->fraction >= fraction : next->fraction > fraction) break;
   }
   aggregates.insert_after(before, aggregate);
}

void* SpoolingWindow::storeInputTuple(uint32_t size) { return SpoolingSort::storeInputTuple(size); }

void SpoolingWindow::storeInputTupleDone() { SpoolingSort::storeInputTupleDone(); }

void SpoolingWindow::releaseResultMem() {
   resultArena.release();
   // Null makes the next produceOutput allocate the row again.
   resultRow = nullptr;
}

void SpoolingWindow::reset() {
   releaseResultMem();
   SpoolingSort::reset();
}

void SpoolingWindow::releaseMem() {
   releaseResultMem();
   // The loader has to end before the base drops the segment it writes to.
   releaseClassMem();
   SpoolingSortBase::releaseMem();
}

// Needs the runs merged into one. Each partition is read twice instead of being buffered: first to
// find its end and compute the aggregates into resultRow, then to pass every row, nulls included,
// to the consumer with that result.
void SpoolingWindow::produceOutput(void* threadState) {
   if (!runSegment) return;
   if (!resultRow) resultRow = resultArena.allocate(resultSize);
   // A holds the partition's first non-null row and fetches aggregate rows, B walks the
   // partition, C looks one row ahead of B and fetches the upper rows of the aggregates.
   Cursor a(*runSegment), b(*runSegment), c(*runSegment);
   if (!a.advance()) return;
   b.advance();
   c.advance();
   for (;;) {
      const RowPosition start = a.position();
      bool isNull = false;
      bool lastPartition = false;
      for (;;) {
         if (!c.advance()) {
            // There is no following row to compare with, so the last row is compared with itself
            // just to obtain its null flag.
            partitionCompare(b.getRow(), b.getRow(), isNull);
            lastPartition = true;
            break;
         }
         if (partitionCompare(b.getRow(), c.getRow(), isNull) != 0) break;
         b.advance();
         // The flag tells whether the left row, b's, is null. While it is set, a moves along with
         // b, so a stops at the first non-null row; this relies on nulls leading the partition.
         if (isNull) a.advance();
         checkEvery65536(*resources, b);
      }
      // Both tests are needed: for the values null, null, 7 cursor a also ends on b's row, but
      // that row is not null.
      const bool allNull = a.getId() == b.getId() && isNull;
      // Taken before b moves on to the first row of the next partition, where it waits until the
      // next round.
      const uint64_t end = b.getIndex() + 1;
      if (!lastPartition) b.advance();
      const RowPosition firstValue = a.position();
      const uint64_t v = firstValue.index;
      // The number of non-null rows, or 1 when all are null, since a then stands on the last null
      // row. It is at least 1, so n - w cannot wrap around.
      const uint64_t n = end - v;

      for (const Aggregate& aggregate : aggregates) {
         const uint64_t w = aggregate.type == WindowType::Continuous ? 1 : 0;
         const double fractional = static_cast<double>(n - w) * aggregate.fraction;
         const uint64_t upper = static_cast<uint64_t>(std::ceil(fractional));
         // With n = 4 and fraction 0.5, Continuous gives 3 x 0.5 = 1.5, so lower 1 and upper 2;
         // otherwise 4 x 0.5 = 2 gives upper 2 and lower 1. Fractions up to 1 keep lower at n - 1
         // or below, inside the partition.
         const uint64_t lower = w == 1 ? static_cast<uint64_t>(std::floor(fractional)) : (upper >= 2 ? upper - 1 : 0);
         const uint64_t target = v + lower;
         // Mixed types can step back: with n = 9, a discrete 0.45 targets row 4 and a continuous
         // 0.46 after it row 3.
         if (a.getIndex() > target) a.moveTo(firstValue);
         while (a.getIndex() < target) {
            a.advance();
            checkEvery65536(*resources, a);
         }
         c.moveTo(a.position());
         // For Continuous with n = 5 and fraction 0.5, lower and upper are both 2, and the
         // callback gets the same row twice.
         const bool same = target == v + upper;
         if (!same) c.advance();
         aggregate.callback(aggregate.state, a.getRow(), c.getRow(), same, fractional, lower, allNull, resultRow);
      }

      a.moveTo(start);
      while (a.getIndex() < end) {
         consumer.function(consumer.state, threadState, a.getRow(), resultRow);
         if (!a.advance()) break;
         checkEvery65536(*resources, a);
      }
      QueryRuntime::checkForCancelation(*resources);
      if (lastPartition) return;
      // All three cursors stand on the next partition's first row again, as the top of the loop
      // expects: a came there by advancing to end, b by its step past the partition.
      c.moveTo(b.position());
   }
}

// Generated code reserves 336 bytes, 8-byte aligned, for the object; its first 56 bytes are the sort's.
static_assert(sizeof(SpoolingWindow) <= 336 && alignof(SpoolingWindow) == 8);

}
