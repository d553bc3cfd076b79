// The scan of a data partition: batches of qualifying tuples, unversioned runs evaluated column
// by column, tuples with version records materialized one by one.
#include "rts/log/VersionRecord.hpp"
#include "rts/partition/DataPartition.hpp"
#include "rts/partition/PartitionScanBatch.hpp"
#include "rts/runtime/kernel/PartitionScanKernels.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace norda {

namespace {

using AttributeEntry = DataPartition::AttributeEntry;
using namespace partitionscan;

// Evaluates a scan's restrictions on the tuples from state.begin to state.end and hands back the
// qualifying rows in columns. prepareScan must set up the resumable state first; scan then walks
// chunk by chunk and alternates between runs without version records, which go to scanRange, and
// runs with them, where retrieveVersion builds a tuple that scanTuple tests and appends. scanRange
// gathers the offsets of passing rows in a selection and copies those rows, or lets copyBatch move
// a contiguous range. Rows from both kinds of run go into the same batch, behind the shared count.
uint8_t* valueIn(const DataPartition::ChunkView& view, const AttributeEntry& a, uint64_t t) {
   return view.base + (a.offset << view.shift) + (t - view.firstTuple) * a.width;
}

}

// A restriction that compares with NULL lets no tuple pass, so begin is moved to the end and scan
// returns 0 at once.
void DataPartition::prepareScan(const Partition::ScanData& scanData, Partition::ScanState& state, uint64_t from,
   uint64_t to) const {
   state.begin = from;
   state.end = to;
   // An empty modified run ending at from: the first scan call finds position == runEnd and starts
   // by looking for an unmodified run.
   state.runEnd = from;
   state.inModifiedRun = true;
   const ScanRestriction* restrictions = restrictionsOf(scanData);
   for (uint32_t i = 0; i < scanData.restrictionCount; ++i) {
      const ScanRestriction& r = restrictions[i];
      // This kind can match through NULL, but only if the column can hold one. For the others a
      // NULL bound ends the scan before it starts.
      if (r.kind == ScanRestriction::EqualOrIsNull && description->attribute(r.attribute).nullMask) continue;
      if (r.value1IsNull || r.value2IsNull) {
         state.begin = to;
         return;
      }
   }
}

// Appends tuples from first up to last without testing them, as many as fit, and returns the first
// one not taken. With capacity 1024, count 1000 and the range 50 to 100 it takes min(50, 24) = 24
// tuples, sets count to 1024 and returns 74.
uint64_t DataPartition::copyBatch(const ChunkView& view, const Partition::ScanData& scanData, uint64_t first,
   uint64_t last, uint8_t** columns, uint32_t* count, uint32_t capacity) const {
   const Description& d = *description;
   uint32_t n = *count;
   uint32_t attributeCount = scanData.attributeCount;
   // An empty batch that the range can fill needs no copy: the column pointers are turned to the
   // chunk itself. That works only because the batch is then full; a later append through these
   // pointers would write into stored tuples.
   if (n == 0 && last - first >= capacity) {
      for (uint32_t j = 0; j < attributeCount; ++j) {
         const AttributeEntry& a = d.attribute(scanData.attributes[j]);
         if (a.kind == endKind) break;
         columns[j] = valueIn(view, a, first);
      }
      // Null bytes have the entry after the attributes, tuple ids the one after that.
      // view.nullBytes is indexed by the absolute tuple number, unlike the columns, for which
      // valueIn subtracts firstTuple.
      if (scanData.copyNullBytes) columns[attributeCount] = const_cast<uint8_t*>(view.nullBytes + first * d.nullBytes);
      if (scanData.produceTupleIds) {
         // Ids are computed rather than read from the chunk, so they are written into the batch
         // even when the columns are only pointed to.
         auto* ids = reinterpret_cast<uint64_t*>(columns[attributeCount + 1]);
         for (uint32_t r = 0; r < capacity; ++r) ids[r] = first + r;
      }
      *count = capacity;
      return first + capacity;
   }
   uint64_t m = std::min<uint64_t>(last - first, capacity - n);
   for (uint32_t j = 0; j < attributeCount; ++j) {
      const AttributeEntry& a = d.attribute(scanData.attributes[j]);
      uint64_t w = a.kind == endKind ? 0 : a.width;
      if (w) std::memcpy(columns[j] + n * w, valueIn(view, a, first), m * w);
   }
   if (scanData.copyNullBytes && d.nullBytes)
      std::memcpy(columns[attributeCount] + n * d.nullBytes, view.nullBytes + first * d.nullBytes, m * d.nullBytes);
   if (scanData.produceTupleIds) {
      auto* ids = reinterpret_cast<uint64_t*>(columns[attributeCount + 1]);
      for (uint64_t r = 0; r < m; ++r) ids[n + r] = first + r;
   }
   *count = static_cast<uint32_t>(n + m);
   return first + m;
}

// Returns the tuple to go on with and adds the passing rows to count. The caller must leave room
// for at least one row: with none, the selection can take nothing and the outer loop may not
// advance.
uint64_t DataPartition::scanRange(const ChunkView& view, const Partition::ScanData& scanData, uint64_t from, uint64_t to,
   uint8_t** columns, uint32_t& count, uint32_t capacity) const {
   if (scanData.restrictionCount == 0) return copyBatch(view, scanData, from, to, columns, &count, capacity);
   const Description& d = *description;
   const ScanRestriction* restrictions = restrictionsOf(scanData);
   void* qs = scanData.queryState;
   void* ts = scanData.threadStatePtr;
   auto isNullAt = [&](const AttributeEntry& a, uint64_t t) {
      return a.nullMask && (view.nullBytes[t * d.nullBytes + a.nullByte] & a.nullMask);
   };
   for (;;) {
      uint64_t base = from, position = from;
      // The selection holds 32-bit distances from base, so one round covers at most 0xFFFFFFFF
      // tuples.
      uint64_t runLimit = std::min<uint64_t>(to, from + 0xFFFFFFFFu);
      uint32_t room = capacity - count;
      uint32_t selection[room ? room : 1];
      uint32_t* write = selection;
      uint32_t* selectionEnd = selection + room;
      // Collecting goes on until more than half of the room is used. With capacity 1000 and count
      // 300 the room is 700 and the mark 350; stopping at 351 rows gives 651, above the 500 at
      // which scan returns its batch. A count still below half thus means that everything up to
      // runLimit was searched.
      uint32_t* halfMark = selection + room / 2;
      const ScanRestriction& r0 = restrictions[0];
      const AttributeEntry& a0 = d.attribute(r0.attribute);
      if (r0.kind == ScanRestriction::False) return runLimit;
      for (;;) {
         // Rows before passStart went through all restrictions in an earlier pass, so the
         // refinement below starts here.
         uint32_t* passStart = write;
         if (r0.kind == ScanRestriction::EqualOrIsNull && r0.value1IsNull) {
            // For a column without a null mask isNullAt is false, and the loop runs to its limit
            // without selecting a row.
            for (; position < runLimit && write <= halfMark && write < selectionEnd; ++position)
               if (isNullAt(a0, position)) *write++ = static_cast<uint32_t>(position - base);
         } else if (!a0.nullMask) {
            write = PartitionScanKernels::scanFirstRestriction(a0, r0, write, halfMark, selectionEnd, base, position,
               static_cast<uint32_t>(runLimit), valueIn(view, a0, base), qs, ts);
         } else {
            // Runs of values and runs of NULLs are handled in turn. The kernel gets only the
            // values, because the cell of a NULL holds nothing that could be compared.
            while (write <= halfMark && write < selectionEnd && position < runLimit) {
               uint64_t runEnd = position;
               // The run is no longer than the number of free entries, so the selection cannot
               // overflow even if each tuple passes: with 10 entries free at position 200 it ends
               // at 210 at the latest.
               uint64_t longest = std::min<uint64_t>(runLimit, position + static_cast<uint64_t>(selectionEnd - write));
               while (runEnd < longest && !isNullAt(a0, runEnd)) ++runEnd;
               // selectionEnd also stands in for the half mark, so that the kernel does not stop
               // in the middle of the run.
               if (runEnd > position)
                  write = PartitionScanKernels::scanFirstRestriction(a0, r0, write, selectionEnd, selectionEnd, base,
                     position, static_cast<uint32_t>(runEnd), valueIn(view, a0, base), qs, ts);
               if (position < runLimit && position == runEnd && isNullAt(a0, position)) {
                  // One decision for the whole run of NULLs.
                  bool qualifies = PartitionScanKernels::matchesNull(r0, qs, ts);
                  for (; position < runLimit && isNullAt(a0, position); ++position) {
                     if (!qualifies) continue;
                     // position stays on this NULL, which is therefore taken up again later and
                     // not lost.
                     if (write == selectionEnd) break;
                     *write++ = static_cast<uint32_t>(position - base);
                  }
               }
            }
         }
         // Each step refines in place from passStart. This works because entries are only dropped,
         // so the output never overtakes the input.
         for (uint32_t k = 1; k < scanData.restrictionCount && write > passStart; ++k) {
            const ScanRestriction& r = restrictions[k];
            const AttributeEntry& a = d.attribute(r.attribute);
            if (r.kind == ScanRestriction::False) {
               write = passStart;
            } else if (r.kind == ScanRestriction::EqualOrIsNull && r.value1IsNull) {
               uint32_t* out = passStart;
               for (uint32_t* p = passStart; p < write; ++p)
                  if (isNullAt(a, base + *p)) *out++ = *p;
               write = out;
            } else if (!a.nullMask) {
               write = PartitionScanKernels::refine(a, r, passStart, passStart, write, valueIn(view, a, base), qs, ts);
            } else {
               write = PartitionScanKernels::refineNullable(a, r, passStart, passStart, write, valueIn(view, a, base),
                  view.nullBytes + base * d.nullBytes + a.nullByte, static_cast<uint32_t>(d.nullBytes), a.nullMask, qs, ts);
            }
         }
         if (write > halfMark || write == selectionEnd || position >= runLimit) break;
      }
      uint32_t n = static_cast<uint32_t>(write - selection);
      if (n == 0) {
         // With room in the batch, an empty selection means runLimit was reached. If the 32-bit
         // cap had cut the range short, the next round starts there with a new base.
         if (position < to) {
            from = position;
            continue;
         }
         return position;
      }
      // The offsets ascend without duplicates, so a span equal to their number has no gaps: 5 to
      // 13 gives 13 - 5 + 1 = 9. Such rows are copied as one range, or just pointed to if they
      // fill an empty batch. n never exceeds the room, so copyBatch takes them all and its result
      // can be ignored.
      if (n >= 9 && selection[n - 1] - selection[0] + 1 == n) {
         copyBatch(view, scanData, base + selection[0], base + selection[n - 1] + 1, columns, &count, capacity);
         return position;
      }
      for (uint32_t j = 0; j < scanData.attributeCount; ++j) {
         const AttributeEntry& a = d.attribute(scanData.attributes[j]);
         uint32_t w = batchWidth(a.kind);
         if (a.kind == 1 || a.kind == 11 || w == 0) continue;
         // Read in steps of the stored width from base, where the offsets start, but written in
         // steps of the batch width.
         const uint8_t* column = valueIn(view, a, base);
         for (uint32_t k = 0; k < n; ++k) std::memcpy(columns[j] + (count + k) * w, column + uint64_t{selection[k]} * a.width, w);
      }
      if (scanData.copyNullBytes && d.nullBytes)
         for (uint32_t k = 0; k < n; ++k)
            std::memcpy(columns[scanData.attributeCount] + (count + k) * d.nullBytes,
               view.nullBytes + (base + selection[k]) * d.nullBytes, d.nullBytes);
      if (scanData.produceTupleIds) {
         auto* ids = reinterpret_cast<uint64_t*>(columns[scanData.attributeCount + 1]);
         for (uint32_t k = 0; k < n; ++k) ids[count + k] = base + selection[k];
      }
      count += n;
      return position;
   }
}

// Tests one materialized tuple and appends it as a row; count changes only if all restrictions
// pass. Capacity is not checked here, so the caller must have a free row.
void DataPartition::scanTuple(const uint8_t* tuple, const Partition::ScanData& scanData, uint64_t tupleId,
   uint8_t** columns, uint32_t& count) const {
   const Description& d = *description;
   const ScanRestriction* restrictions = restrictionsOf(scanData);
   const uint8_t* nulls = tuple + d.materializedNullOffset;
   for (uint32_t k = 0; k < scanData.restrictionCount; ++k) {
      const ScanRestriction& r = restrictions[k];
      const AttributeEntry& a = d.attribute(r.attribute);
      bool isNull = a.nullMask && (nulls[a.nullByte] & a.nullMask);
      // A NULL is decided as in a run without versions: a lambda's predicate is asked (it may hold for NULL), a
      // probe looks for a NULL key.
      bool passes = isNull ? PartitionScanKernels::matchesNull(r, scanData.queryState, scanData.threadStatePtr)
                           : PartitionScanKernels::matches(r, a.type, tuple + a.materializedOffset, scanData.queryState,
                                scanData.threadStatePtr);
      if (!passes) return;
   }
   uint32_t row = count++;
   if (scanData.produceTupleIds) reinterpret_cast<uint64_t*>(columns[scanData.attributeCount + 1])[row] = tupleId;
   for (uint32_t j = 0; j < scanData.attributeCount; ++j) {
      const AttributeEntry& a = d.attribute(scanData.attributes[j]);
      if (a.kind == endKind) break;
      uint32_t w = batchWidth(a.kind);
      if (a.kind == 1 || a.kind == 11)
         columns[j][row] = 0;
      else
         std::memcpy(columns[j] + uint64_t{row} * w, tuple + a.materializedOffset, w);
   }
   if (scanData.copyNullBytes && d.nullBytes)
      std::memcpy(columns[scanData.attributeCount] + uint64_t{row} * d.nullBytes, nulls, d.nullBytes);
}

// Returns the next batch, or 0 once the range is used up; the last batch may be less than half
// full. begin, runEnd and inModifiedRun carry over between calls, so a call can resume in the
// middle of a run.
uint32_t DataPartition::scan(const Partition::ScanData& scanData, Partition::ScanState& state, uint8_t* tuples,
   uint8_t** columns, const CommitInfo& commitInfo, uint32_t capacity) const {
   if (capacity == 0 || state.begin >= state.end) return 0;
   const Description& d = *description;
   layOutBatch(d.attributes(), scanData, tuples, columns, capacity);

   uint32_t count = 0;
   // At least one tuple: with a capacity of 1 half of it is 0, and a batch of 0 ends the scan.
   uint32_t half = std::max<uint32_t>(capacity / 2, 1);
   uint64_t position = state.begin;
   uint32_t chunk = chunkOf(position);
   // end lies above begin here, so end - 1 cannot wrap around.
   uint32_t lastChunk = chunkOf(state.end - 1);
   alignas(16) uint8_t buffer[padded(d.materializedSize) ? padded(d.materializedSize) : 16];
   for (;;) {
      // A view addresses a single chunk, so runs are cut at its limit. Chunk 1 ends at 1 << 17 =
      // 131072, chunk 2 at 262144.
      uint64_t limit = std::min(state.end, chunk ? uint64_t{1} << (16 + chunk) : firstChunkLimit);
      ChunkView view = viewOf(chunk);
      enum class Step { Unchanged, FindUnmodified, Modified } step;
      if (!state.inModifiedRun)
         step = Step::Unchanged;
      else
         step = position == state.runEnd ? Step::FindUnmodified : Step::Modified;
      bool chunkDone = false;
      while (!chunkDone) {
         switch (step) {
            case Step::Unchanged:
               position = scanRange(view, scanData, position, state.runEnd, columns, count, capacity);
               if (count >= half) {
                  state.begin = position;
                  return count;
               }
               // Reached only with a batch below half, thus after the run was searched. A modified
               // run of length 0 leads straight to the search for the next unmodified one.
               state.runEnd = RuntimeFunctions::findModifiedRange(view.versions, view.summary, position, limit);
               state.inModifiedRun = true;
               step = state.runEnd == position ? Step::FindUnmodified : Step::Modified;
               break;
            case Step::FindUnmodified:
               state.runEnd = RuntimeFunctions::findUnmodifiedRange(view.versions, view.summary, position, limit);
               state.inModifiedRun = false;
               // Only a position at the limit ends the chunk. An empty unmodified run before it
               // passes through Unchanged and on to the modified run behind it.
               if (position < limit)
                  step = Step::Unchanged;
               else
                  chunkDone = true;
               break;
            case Step::Modified:
               for (uint64_t t = position; t < state.runEnd; ++t) {
                  if (!retrieveVersion(t, buffer, commitInfo)) continue;
                  scanTuple(buffer, scanData, t, columns, count);
                  if (count == capacity) {
                     // runEnd and inModifiedRun stay as they are, so the next call goes on with
                     // the rest of this run.
                     state.begin = t + 1;
                     position = t + 1;
                     return capacity;
                  }
               }
               position = state.runEnd;
               if (count >= half) {
                  state.begin = state.runEnd;
                  return count;
               }
               step = Step::FindUnmodified;
               break;
         }
      }
      ++chunk;
      if (chunk > lastChunk) {
         state.begin = state.end;
         return count;
      }
      position = firstTupleOf(chunk);
   }
}

}
