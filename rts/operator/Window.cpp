// The in-memory window operator: partitions and peer groups of the sorted rows, frames with their exclusions, the
// ranking functions and the rows the value functions read.
#include "rts/operator/Window.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/operator/ParallelFor.hpp"
#include "rts/runtime/LambdaProgressTracking.hpp"
#include "rts/runtime/QueryResources.hpp"
#include "rts/runtime/ThreadStateContainer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>

namespace norda {

namespace {

// row + offset, saturated at the ends of the 64-bit range.
int64_t addSaturated(int64_t row, int64_t offset) {
   int64_t result;
   if (__builtin_add_overflow(row, offset, &result)) return offset > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
   return result;
}

int64_t clampTo(int64_t value, int64_t low, int64_t high) { return std::min(std::max(value, low), high); }

// The bucket (from 1) of ntile for the row at position (from 0) of rows: the first rows % buckets buckets take one
// row more than the others.
int64_t bucketOf(uint64_t position, uint64_t rows, uint64_t buckets) {
   const uint64_t small = rows / buckets, large = small + 1, largeCount = rows % buckets, largeRows = largeCount * large;
   return static_cast<int64_t>(position < largeRows ? position / large + 1 : largeCount + (position - largeRows) / small + 1);
}

// The ranks (from 0) among keys rows that percentile_disc reads (lower) or percentile_cont interpolates between
// (lower, upper, weight of upper); keys > 0.
struct PercentileRanks {
   uint64_t lower, upper;
   double weight;
};

PercentileRanks percentileRanks(uint32_t operation, double fraction, uint64_t keys) {
   if (operation == Window::PercentDisc) {
      // The first row at or beyond the fraction of the keys.
      const double position = std::ceil(fraction * static_cast<double>(keys));
      const uint64_t taken = position > 1 ? static_cast<uint64_t>(position) : 1;
      return {std::min(taken, keys) - 1, std::min(taken, keys) - 1, 0};
   }
   const double position = fraction * static_cast<double>(keys - 1);
   const double below = std::floor(position);
   return {static_cast<uint64_t>(below), static_cast<uint64_t>(std::ceil(position)), position - below};
}

}

Window::Window(QueryResources& resources, Comparator comparator) : rows(resources, comparator) {}

void Window::init(Window& window, QueryResources& resources, Comparator comparator) { new (&window) Window(resources, comparator); }

void Window::destroy(Window& window) noexcept { window.~Window(); }

void Window::reset() noexcept {
   rows.reset();
   for (auto& values : figures) std::vector<int64_t>().swap(values);
   std::vector<int64_t>().swap(peerBegin);
   std::vector<int64_t>().swap(peerEnd);
   std::vector<void**>().swap(treeLevels);
   std::vector<SegmentTree>().swap(trees);
}

void Window::scanPartitions(QueryResources& resources, void* queryState, ThreadStateContainer* container, Window& window, bool forceSerial,
                            ScanCallback callback) {
   // Ranges end at the end of the partition that holds their last row.
   struct Range {
      uint64_t begin, end;
      Range* next;
   };
   const uint64_t count = window.getRowCount();
   std::vector<Range> ranges;
   for (uint64_t begin = 0; begin < count;) {
      const uint64_t end = static_cast<uint64_t>(window.figures[PartitionEnd][std::min(begin + scanGrain, count) - 1]);
      ranges.push_back({begin, end, nullptr});
      begin = end;
   }
   if (ranges.empty()) return;
   for (size_t i = 0; i + 1 < ranges.size(); ++i) ranges[i].next = &ranges[i + 1];
   LambdaProgressTracking::WorkTrackingGuard tracking = LambdaProgressTracking::track(forceSerial, resources, callback, count, "window-process-partitions");
   executeParallelLoop<list_range<Range>>(
      resources, "window-inter-partition", forceSerial,
      [&](Range* range, unsigned slot) {
         LambdaProgressTracking::WorkUnit unit = LambdaProgressTracking::startWorkUnit(tracking, slot, range->end - range->begin);
         return callback(queryState, ThreadStateContainer::accessThreadState(container, slot), range->begin, range->end);
      },
      &ranges.front());
}

void Window::buildSegmentTrees(const SegmentTreeDescription* descriptions, uint64_t count, void* queryState) {
   treeLevels.clear();
   trees.clear();
   const uint64_t rowCount = getRowCount();
   if (!rowCount) return;
   trees.reserve(count);
   treeLevels.reserve(count);
   for (uint64_t i = 0; i < count; ++i) {
      try {
         trees.emplace_back(rows.resources->memory, rows.sortedBegin, rowCount, descriptions[i], queryState);
         treeLevels.push_back(trees.back().getLevels());
      } catch (const RuntimeException& error) {
         // A node's state may overflow where no frame's does, since nodes cover rows no frame holds together (of
         // several partitions too). Without the tree the frames fold row by row, which fails where a frame does.
         if (error.state != makeSqlstate("22003")) throw;
         treeLevels.push_back(nullptr);
      }
   }
}

void Window::computeOrderedSetResults(uint32_t operation, Comparator keyIsNull, int64_t fractionBits) {
   const double fraction = std::bit_cast<double>(fractionBits);
   const uint64_t count = getRowCount();
   void** sorted = rows.sortedBegin;
   for (uint64_t begin = 0; begin < count;) {
      const uint64_t end = static_cast<uint64_t>(figures[PartitionEnd][begin]);
      // The rows whose key is NULL lie at one end or the other, as the ordering puts NULLs.
      uint64_t first = begin, last = end;
      while (first < last && keyIsNull(sorted[first], sorted[first])) ++first;
      while (first < last && keyIsNull(sorted[last - 1], sorted[last - 1])) --last;
      const uint64_t keys = last - first;
      int64_t lower = -1, upper = -1;
      double weight = 0;
      if (keys) {
         switch (operation) {
            case PercentDisc:
            case PercentCont: {
               const PercentileRanks ranks = percentileRanks(operation, fraction, keys);
               lower = static_cast<int64_t>(first + ranks.lower);
               upper = static_cast<int64_t>(first + ranks.upper);
               weight = ranks.weight;
               break;
            }
            case PercentMode: {
               // The first of the longest runs of equal keys.
               int64_t longest = 0;
               for (uint64_t row = first; row < last; row = static_cast<uint64_t>(peerEnd[row])) {
                  const int64_t length = peerEnd[row] - static_cast<int64_t>(row);
                  if (length > longest) {
                     longest = length;
                     lower = static_cast<int64_t>(row);
                  }
               }
               break;
            }
            default: break;
         }
      }
      for (uint64_t row = begin; row < end; ++row) {
         figures[Result][row] = lower;
         figures[UpperRow][row] = upper;
         figures[Weight][row] = std::bit_cast<int64_t>(weight);
      }
      begin = end;
   }
}

void Window::sortRows(Comparator samePartition, Comparator samePeer) {
   rows.sort();
   findPartitionsAndPeers(samePartition, samePeer);
}

void Window::sortRowsMT(ThreadStateContainer* states, uint64_t windowOffset, uint64_t flagOffset, Comparator samePartition,
                        Comparator samePeer) {
   // Every Window has the same layout, so the workers' sorts lie where this one's lies in it.
   const uint64_t sortOffset = static_cast<uint64_t>(reinterpret_cast<const std::byte*>(&rows) - reinterpret_cast<const std::byte*>(this));
   rows.sortMT(nullptr, states, windowOffset + sortOffset, flagOffset);
   findPartitionsAndPeers(samePartition, samePeer);
}

void Window::findPartitionsAndPeers(Comparator samePartition, Comparator samePeer) {
   const uint64_t count = getRowCount();
   void** sorted = rows.sortedBegin;
   for (auto& values : figures) values.assign(count, 0);
   peerBegin.assign(count, 0);
   peerEnd.assign(count, 0);
   uint64_t partition = 0, peers = 0;
   for (uint64_t row = 1; row <= count; ++row) {
      bool partitionEnds = row == count || !samePartition(sorted[row - 1], sorted[row]);
      if (partitionEnds || !samePeer(sorted[row - 1], sorted[row])) {
         for (uint64_t member = peers; member < row; ++member) {
            peerBegin[member] = static_cast<int64_t>(peers);
            peerEnd[member] = static_cast<int64_t>(row);
         }
         peers = row;
      }
      if (partitionEnds) {
         for (uint64_t member = partition; member < row; ++member) {
            figures[PartitionBegin][member] = static_cast<int64_t>(partition);
            figures[PartitionEnd][member] = static_cast<int64_t>(row);
         }
         partition = row;
      }
   }
}

void Window::boundsWithoutOffsets(uint64_t row, bool rowsMode, uint8_t startMode, uint8_t endMode, int64_t& start, int64_t& stop) const {
   const int64_t current = static_cast<int64_t>(row);
   start = figures[PartitionBegin][row];
   stop = figures[PartitionEnd][row];
   if (startMode == CurrentRow) start = rowsMode ? current : peerBegin[row];
   if (endMode == CurrentRow) stop = rowsMode ? current + 1 : peerEnd[row];
}

void Window::recordFrame(uint64_t row, int64_t start, int64_t stop, uint8_t exclusion) {
   const int64_t current = static_cast<int64_t>(row);
   // A frame that ends before it starts is empty.
   stop = std::max(start, stop);
   figures[FrameBegin][row] = start;
   figures[FrameEnd][row] = stop;
   // Ordered bounds of the two excluded ranges; without exclusions both are empty at the frame's end, so that the
   // first range is the whole frame.
   int64_t excluded[4] = {stop, stop, stop, stop};
   switch (exclusion) {
      case ExcludeCurrentRow: excluded[0] = current, excluded[1] = excluded[2] = excluded[3] = current + 1; break;
      case ExcludeGroup: excluded[0] = peerBegin[row], excluded[1] = excluded[2] = excluded[3] = peerEnd[row]; break;
      case ExcludeTies: excluded[0] = peerBegin[row], excluded[1] = current, excluded[2] = current + 1, excluded[3] = peerEnd[row]; break;
      default: break;
   }
   for (uint32_t i = 0; i < 4; ++i) figures[ExcludeBegin + i][row] = excluded[i];
   // A first range that keeps its start and does not shrink extends the previous row's state.
   const int64_t firstEnd = firstRangeEnd(row);
   // Within the partition only, whose rows one worker walks in order.
   bool resumes = current > figures[PartitionBegin][row] && figures[FrameBegin][row - 1] == start && firstRangeEnd(row - 1) <= firstEnd;
   figures[Resume][row] = resumes ? firstRangeEnd(row - 1) : -1;
}

void Window::computeFrames(uint64_t shape, int64_t startOffset, int64_t endOffset) {
   const bool rowsMode = shape & 1;
   const uint8_t startMode = static_cast<uint8_t>(shape >> 8), endMode = static_cast<uint8_t>(shape >> 16), exclusion = static_cast<uint8_t>(shape >> 24);
   const uint64_t count = getRowCount();
   for (uint64_t row = 0; row < count; ++row) {
      const int64_t current = static_cast<int64_t>(row);
      const int64_t begin = figures[PartitionBegin][row], end = figures[PartitionEnd][row];
      int64_t start, stop;
      boundsWithoutOffsets(row, rowsMode, startMode, endMode, start, stop);
      if (startMode == Offset) start = clampTo(addSaturated(current, startOffset), begin, end);
      if (endMode == Offset) stop = clampTo(addSaturated(addSaturated(current, endOffset), 1), begin, end);
      recordFrame(row, start, stop, exclusion);
   }
}

void Window::computeRangeFrames(uint64_t shape, Comparator beforeStart, Comparator afterEnd) {
   const uint8_t startMode = static_cast<uint8_t>(shape >> 8), endMode = static_cast<uint8_t>(shape >> 16), exclusion = static_cast<uint8_t>(shape >> 24);
   void** sorted = rows.sortedBegin;
   // The first row of [from, to) for which the test holds, the test holding for a suffix of it.
   auto firstWhere = [&](int64_t from, int64_t to, auto&& holds) {
      while (from < to) {
         int64_t middle = from + (to - from) / 2;
         if (holds(middle))
            to = middle;
         else
            from = middle + 1;
      }
      return from;
   };
   const uint64_t count = getRowCount();
   for (uint64_t row = 0; row < count; ++row) {
      const int64_t begin = figures[PartitionBegin][row], end = figures[PartitionEnd][row];
      int64_t start, stop;
      boundsWithoutOffsets(row, false, startMode, endMode, start, stop);
      void* current = sorted[row];
      if (startMode == Offset) start = firstWhere(begin, end, [&](int64_t other) { return !beforeStart(sorted[other], current); });
      if (endMode == Offset) stop = firstWhere(begin, end, [&](int64_t other) { return afterEnd(sorted[other], current); });
      recordFrame(row, start, stop, exclusion);
   }
}

void Window::computeResults(uint32_t operation, uint64_t n) {
   const uint64_t count = getRowCount();
   std::vector<int64_t>& result = figure(Result);
   int64_t denseRank = 0;
   for (uint64_t row = 0; row < count; ++row) {
      const int64_t current = static_cast<int64_t>(row);
      const int64_t begin = figures[PartitionBegin][row], end = figures[PartitionEnd][row], size = end - begin;
      if (current == begin) denseRank = 0;
      if (peerBegin[row] == current) ++denseRank;
      switch (operation) {
         case RowNumber: result[row] = current - begin + 1; break;
         case Rank: result[row] = peerBegin[row] - begin + 1; break;
         case DenseRank: result[row] = denseRank; break;
         case PercentRank:
            result[row] = std::bit_cast<int64_t>(size > 1 ? static_cast<double>(peerBegin[row] - begin) / static_cast<double>(size - 1) : 0.0);
            break;
         case CumeDist: result[row] = std::bit_cast<int64_t>(static_cast<double>(peerEnd[row] - begin) / static_cast<double>(size)); break;
         case ModifiedRank: result[row] = peerEnd[row] - begin; break;
         case Ntile: result[row] = bucketOf(static_cast<uint64_t>(current - begin), static_cast<uint64_t>(size), n); break;
         case NthValue:
         case NthValueFromLast: result[row] = nthFrameRow(row, n - 1, operation == NthValueFromLast); break;
         default: break;
      }
   }
}

int64_t Window::firstRangeEnd(uint64_t row) const { return clampTo(figures[ExcludeBegin][row], figures[FrameBegin][row], figures[FrameEnd][row]); }

Window::FrameRanges Window::frameRanges(uint64_t row) const {
   const int64_t frameBegin = figures[FrameBegin][row], frameEnd = figures[FrameEnd][row];
   int64_t cuts[4];
   for (uint32_t i = 0; i < 4; ++i) cuts[i] = clampTo(figures[ExcludeBegin + i][row], frameBegin, frameEnd);
   return {{{frameBegin, cuts[0]}, {cuts[1], cuts[2]}, {cuts[3], frameEnd}}};
}

int64_t Window::nthFrameRow(uint64_t row, uint64_t skipped, bool fromLast) const {
   // Counted from the chosen end.
   const FrameRanges frame = frameRanges(row);
   for (uint32_t step = 0; step < 3; ++step) {
      auto [from, to] = frame.ranges[fromLast ? 2 - step : step];
      uint64_t length = to > from ? static_cast<uint64_t>(to - from) : 0;
      if (skipped < length) return fromLast ? to - 1 - static_cast<int64_t>(skipped) : from + static_cast<int64_t>(skipped);
      skipped -= length;
   }
   return -1;
}

int64_t Window::nthRow(uint64_t row, int64_t n, uint64_t fromLast) const {
   if (n <= 0)
      throw RuntimeException(makeSqlstate("22016"), LocalizedString("rts/operator/Window", "argument of nth_value must be greater than zero"));
   return nthFrameRow(row, static_cast<uint64_t>(n - 1), fromLast);
}

void Window::computeLastNonNullRows(Comparator valueIsNull) {
   const uint64_t count = getRowCount();
   void** sorted = rows.sortedBegin;
   // Per row the last row up to it in its partition whose value is not NULL.
   std::vector<int64_t> lastNonNull(count, -1);
   for (uint64_t row = 0; row < count; ++row) {
      const bool first = static_cast<int64_t>(row) == figures[PartitionBegin][row];
      lastNonNull[row] = !valueIsNull(sorted[row], sorted[row]) ? static_cast<int64_t>(row) : first ? -1 : lastNonNull[row - 1];
   }
   for (uint64_t row = 0; row < count; ++row) {
      const int64_t frameBegin = figures[FrameBegin][row], frameEnd = figures[FrameEnd][row];
      const int64_t last = frameEnd > frameBegin ? lastNonNull[static_cast<uint64_t>(frameEnd - 1)] : -1;
      figures[Result][row] = last >= frameBegin ? last : -1;
   }
}

int64_t Window::shiftRow(uint64_t row, int64_t offset, uint64_t lead) const {
   int64_t target;
   if (lead ? __builtin_add_overflow(static_cast<int64_t>(row), offset, &target) : __builtin_sub_overflow(static_cast<int64_t>(row), offset, &target))
      return -1;
   return target >= figures[PartitionBegin][row] && target < figures[PartitionEnd][row] ? target : -1;
}

void Window::selectFrame(uint64_t row, Order order, const Comparator* keyIsNull) {
   void** sorted = rows.sortedBegin;
   selector.start(sorted, order);
   for (auto [from, to] : frameRanges(row).ranges)
      for (int64_t member = from; member < to; ++member)
         if (!keyIsNull || !(*keyIsNull)(sorted[member], sorted[member])) selector.add(member);
}

void Window::computeFrameRanks(uint32_t operation, Order order, uint64_t buckets) {
   const uint64_t count = getRowCount();
   void** sorted = rows.sortedBegin;
   std::vector<int64_t>& result = figure(Result);
   for (uint64_t row = 0; row < count; ++row) {
      const int64_t current = static_cast<int64_t>(row);
      // The frame's rows before the current row, before or peers of it, and before it by row number (peers by position).
      uint64_t rows = 0, before = 0, notAfter = 0, rowNumber = 0;
      bool holdsCurrent = false;
      for (auto [from, to] : frameRanges(row).ranges)
         for (int64_t member = from; member < to; ++member) {
            const int32_t c = order(sorted[member], sorted[row]);
            ++rows;
            before += c < 0;
            notAfter += c <= 0;
            rowNumber += c < 0 || (c == 0 && member <= current);
            holdsCurrent |= member == current;
         }
      if (!rows) {
         result[row] = -1;
         continue;
      }
      switch (operation) {
         case RowNumber: result[row] = static_cast<int64_t>(rowNumber); break;
         case Rank: result[row] = static_cast<int64_t>(before + 1); break;
         case ModifiedRank: result[row] = static_cast<int64_t>(notAfter); break;
         case CumeDist: result[row] = std::bit_cast<int64_t>(static_cast<double>(notAfter) / static_cast<double>(rows)); break;
         case PercentRank: {
            // The share of the other rows that sort strictly before the current row, so never below 0 or above 1.
            const uint64_t others = rows - holdsCurrent;
            result[row] = std::bit_cast<int64_t>(others ? static_cast<double>(before) / static_cast<double>(others) : 0.0);
            break;
         }
         case Ntile:
            // A current row that sorts before all of its frame has no bucket there.
            result[row] = rowNumber ? bucketOf(rowNumber - 1, rows, buckets) : 0;
            break;
         default: break;
      }
   }
}

int64_t Window::frameNthRow(Order order, uint64_t row, int64_t n, uint64_t fromLast) {
   selectFrame(row, order, nullptr);
   const __int128 rows = static_cast<__int128>(selector.size());
   const __int128 rank = fromLast ? rows - n : static_cast<__int128>(n) - 1;
   return rank >= 0 && rank < rows ? selector.selectNth(static_cast<uint64_t>(rank)) : -1;
}

int64_t Window::frameShiftRow(Order order, uint64_t row, int64_t offset, uint64_t lead) {
   void** sorted = rows.sortedBegin;
   const int64_t current = static_cast<int64_t>(row);
   selectFrame(row, order, nullptr);
   // The current row's row number in its frame: the frame's rows before it, peers by position.
   uint64_t rowNumber = 0;
   for (auto [from, to] : frameRanges(row).ranges)
      for (int64_t member = from; member < to; ++member) {
         const int32_t c = order(sorted[member], sorted[row]);
         rowNumber += c < 0 || (c == 0 && member <= current);
      }
   const __int128 rank = static_cast<__int128>(rowNumber) - 1 + (lead ? static_cast<__int128>(offset) : -static_cast<__int128>(offset));
   return rank >= 0 && rank < static_cast<__int128>(selector.size()) ? selector.selectNth(static_cast<uint64_t>(rank)) : -1;
}

void Window::computeFramePercentiles(Order order, Comparator keyIsNull, int64_t fractionBits, uint32_t operation) {
   const double fraction = std::bit_cast<double>(fractionBits);
   const uint64_t count = getRowCount();
   int64_t previousBegin = 0, previousEnd = 0;
   bool previousWhole = false;
   for (uint64_t row = 0; row < count; ++row) {
      // A row whose frame is the previous row's, without exclusions (every row of a whole partition), shares its
      // selection. The frame's figures give way to the results, so the previous frame is kept apart.
      const int64_t begin = figures[FrameBegin][row], end = figures[FrameEnd][row];
      const bool whole = figures[ExcludeBegin][row] == figures[ExcludeEnd][row] && figures[SecondExcludeBegin][row] == figures[SecondExcludeEnd][row];
      const bool same = row > 0 && whole && previousWhole && begin == previousBegin && end == previousEnd;
      previousBegin = begin;
      previousEnd = end;
      previousWhole = whole;
      if (same) {
         for (Figure figure : {Result, UpperRow, Weight}) figures[figure][row] = figures[figure][row - 1];
         continue;
      }
      selectFrame(row, order, &keyIsNull);
      int64_t lower = -1, upper = -1;
      double weight = 0;
      if (const uint64_t keys = selector.size()) {
         const PercentileRanks ranks = percentileRanks(operation, fraction, keys);
         lower = selector.selectNth(ranks.lower);
         upper = ranks.upper == ranks.lower ? lower : selector.selectNth(ranks.upper);
         weight = ranks.weight;
      }
      // The frame of this row is read no more, so its figures may take the upper row and the weight.
      figures[Result][row] = lower;
      figures[UpperRow][row] = upper;
      figures[Weight][row] = std::bit_cast<int64_t>(weight);
   }
}

}
