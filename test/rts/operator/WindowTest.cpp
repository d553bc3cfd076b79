// Tests of the in-memory window operator against naive definitions: the sorted rows of each hash group, rankings and
// selections over every kind of ROWS and RANGE frame with each exclusion, the binary searches for peers and frame bounds, nth values
// within frames (positions per row too), the last non-NULL row of frames, the functions that rank a frame's rows by an order of
// their own (by several workers at once too), and the ordered selector's partition step, on random rows with ties,
// and the empty input.
#include "rts/operator/Window.hpp"

#include "SegmentTreeTestSupport.hpp"
#include "SortTestSupport.hpp"
#include "test/infra/util/SeedTestSupport.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/operator/PercentileFraction.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace norda {
namespace {

using test::readTuple;
using test::TestPredicate;
using test::TestTuple;

// The kinds of frame bounds and exclusions.
enum BoundMode : uint8_t { Unbounded, CurrentRow, Offset };
enum Exclusion : uint8_t { NoOthers, ExcludeCurrentRow, ExcludeGroup, ExcludeTies };

// One frame: ROWS or RANGE, its bounds (an offset counts only for the Offset mode) and its exclusion.
struct FrameCase {
   bool rows;
   uint8_t startMode;
   int64_t startOffset;
   uint8_t endMode;
   int64_t endOffset;
   uint8_t exclusion;
};

// Every kind of frame: each exclusion over ROWS and RANGE bounds, offsets on both sides, inverted frames, frames
// beyond the partition and offsets at the ends of 64 bits.
std::vector<FrameCase> frameCases() {
   const int64_t huge = std::numeric_limits<int64_t>::max();
   std::vector<FrameCase> cases;
   for (uint8_t exclusion : {NoOthers, ExcludeCurrentRow, ExcludeGroup, ExcludeTies}) {
      for (bool rows : {true, false}) {
         cases.push_back({rows, Unbounded, 0, CurrentRow, 0, exclusion});
         cases.push_back({rows, CurrentRow, 0, Unbounded, 0, exclusion});
         cases.push_back({rows, Unbounded, 0, Unbounded, 0, exclusion});
         cases.push_back({rows, CurrentRow, 0, CurrentRow, 0, exclusion});
      }
      for (auto [start, end] : std::vector<std::pair<int64_t, int64_t>>{{-2, 1}, {-3, -1}, {1, 3}, {2, -2}, {0, 0}, {-huge, huge}, {huge, huge}, {-huge, -huge}})
         cases.push_back({true, Offset, start, Offset, end, exclusion});
      cases.push_back({true, Offset, -1, Unbounded, 0, exclusion});
      cases.push_back({true, Unbounded, 0, Offset, 2, exclusion});
   }
   return cases;
}

// A generated three-way comparison as run-time code sees it: a holder whose entry calls the test's function.
class TestOrder {
   public:
   explicit TestOrder(std::function<int32_t(void*, void*)> function) : function(std::move(function)) { holder.entry = reinterpret_cast<const void*>(&call); }
   TestOrder(const TestOrder&) = delete;
   TestOrder& operator=(const TestOrder&) = delete;

   OrderedSelector::Order lambda() { return OrderedSelector::Order(Lambda(&holder)); }

   private:
   static int32_t call(void* left, void* right, const LambdaHolder* holder) { return reinterpret_cast<const TestOrder*>(holder)->function(left, right); }

   // First, so that the holder's address is the object's.
   LambdaHolder holder;
   std::function<int32_t(void*, void*)> function;
};

// Stores the tuple under a hash of its group, as generated code hashes the partition keys.
void store(Window& window, TestTuple tuple) {
   test::writeTuple(window.storeInputTuple(tuple.group * 0x9e3779b97f4a7c15u, sizeof(TestTuple)), tuple);
}

class WindowTest : public testing::Test {
   protected:
   WindowTest() { window.emplace(*resources, less.lambda()); }
   ~WindowTest() override { window.reset(); }

   // Random rows of few groups and keys, so that partitions and peer groups have several rows; sorted.
   void fill(uint64_t seedValue, uint32_t count) {
      std::mt19937 random(static_cast<uint32_t>(seedValue));
      for (uint32_t i = 0; i < count; ++i)
         store(*window, {static_cast<uint32_t>(random() % 4), static_cast<uint32_t>(random() % 5), i});
      window->sortRows();
      for (uint64_t row = 0; row < window->getRowCount(); ++row) tuples.push_back(readTuple(window->getRows()[row]));
      spanRows();
   }
   int64_t count() const { return static_cast<int64_t>(tuples.size()); }
   bool inPartition(int64_t row, int64_t other) const { return tuples[row].group == tuples[other].group; }

   // The rows of row's frame by the definition: positions relative to the row in ROWS mode, keys against the
   // row's key in RANGE mode, less the excluded rows.
   std::vector<int64_t> naiveFrame(const FrameCase& c, int64_t row) const {
      std::vector<int64_t> members;
      for (int64_t other = 0; other < count(); ++other) {
         if (!inPartition(row, other)) continue;
         bool peer = tuples[other].key == tuples[row].key;
         bool afterStart = true, beforeEnd = true;
         if (c.startMode == CurrentRow) afterStart = c.rows ? other >= row : tuples[other].key >= tuples[row].key;
         if (c.startMode == Offset) afterStart = static_cast<__int128>(other) >= static_cast<__int128>(row) + c.startOffset;
         if (c.endMode == CurrentRow) beforeEnd = c.rows ? other <= row : tuples[other].key <= tuples[row].key;
         if (c.endMode == Offset) beforeEnd = static_cast<__int128>(other) <= static_cast<__int128>(row) + c.endOffset;
         if (!afterStart || !beforeEnd) continue;
         if (c.exclusion == ExcludeCurrentRow && other == row) continue;
         if (c.exclusion == ExcludeGroup && peer) continue;
         if (c.exclusion == ExcludeTies && peer && other != row) continue;
         members.push_back(other);
      }
      return members;
   }
   // Per row the first and the end row of its partition (index 0) and of its peer group (1), for frameOf.
   void spanRows() {
      for (int peers = 0; peers < 2; ++peers) {
         auto same = [&](int64_t row, int64_t other) { return inPartition(row, other) && (!peers || tuples[other].key == tuples[row].key); };
         spanBegin[peers].assign(tuples.size(), 0);
         spanEnd[peers].assign(tuples.size(), 0);
         for (int64_t row = 0; row < count(); ++row) spanBegin[peers][row] = row > 0 && same(row, row - 1) ? spanBegin[peers][row - 1] : row;
         for (int64_t row = count() - 1; row >= 0; --row) spanEnd[peers][row] = row + 1 < count() && same(row, row + 1) ? spanEnd[peers][row + 1] : row + 1;
      }
   }
   // The frame of the row as the walk hands it to the window: its bounds, clamped to the partition, and the ranges
   // its exclusion leaves out.
   Window::Frame frameOf(const FrameCase& c, int64_t row) const {
      const int64_t first[2] = {spanBegin[0][row], spanBegin[1][row]}, end[2] = {spanEnd[0][row], spanEnd[1][row]};
      auto at = [&](__int128 bound) { return static_cast<int64_t>(std::clamp<__int128>(bound, first[0], end[0])); };
      Window::Frame frame{row, first[0], end[0], {}};
      if (c.startMode == CurrentRow) frame.begin = c.rows ? row : first[1];
      if (c.startMode == Offset) frame.begin = at(static_cast<__int128>(row) + c.startOffset);
      if (c.endMode == CurrentRow) frame.end = c.rows ? row + 1 : end[1];
      if (c.endMode == Offset) frame.end = at(static_cast<__int128>(row) + c.endOffset + 1);
      const int64_t excluded[4][4] = {{frame.end, frame.end, frame.end, frame.end},
                                      {row, row + 1, row + 1, row + 1},
                                      {first[1], end[1], end[1], end[1]},
                                      {first[1], row, row + 1, end[1]}};
      std::copy(excluded[c.exclusion], excluded[c.exclusion] + 4, frame.excluded);
      return frame;
   }

   test::QueryEnvironment environment{4, 4};
   std::unique_ptr<test::LargeQueryResources> resources = std::make_unique<test::LargeQueryResources>(environment.transaction);
   TestPredicate less{test::lessByGroupAndKey};
   std::optional<Window> window;
   std::vector<TestTuple> tuples;
   std::vector<int64_t> spanBegin[2], spanEnd[2];
};

// The binary search for the end of the prefix whose rows pass a test: inside the range only, end for an empty or
// inverted range.
TEST(WindowSearchTest, FindFirstPredGivesTheEndOfThePassingPrefix) {
   int64_t values[] = {1, 2, 2, 3, 5};
   void* rows[5];
   for (uint32_t i = 0; i < 5; ++i) rows[i] = &values[i];
   TestPredicate below{[](void* row, void* key) { return *static_cast<int64_t*>(row) < *static_cast<int64_t*>(key); }};
   struct Case {
      int64_t key;
      uint64_t begin, end, expected;
   };
   for (Case c : {Case{2, 0, 5, 1}, Case{3, 0, 5, 3}, Case{0, 0, 5, 0}, Case{9, 0, 5, 5}, Case{5, 1, 4, 4}, Case{1, 2, 4, 2}, Case{3, 2, 2, 2},
                  Case{3, 4, 1, 1}}) {
      int64_t key = c.key;
      EXPECT_EQ(Window::findFirstPred(&key, c.begin, c.end, rows, below.lambda()), c.expected) << c.key << " [" << c.begin << ", " << c.end << ")";
   }
}

// The binary searches for a key's peers against a scan of the range: on sorted values with runs of ties, every
// key below, inside and above them, over every range, empty and inverted ones too.
TEST(WindowSearchTest, FindFirstAndFindLastBoundTheKeysPeersLikeAScan) {
   test::TestSeed seed(47);
   std::mt19937 random(static_cast<uint32_t>(seed.value));
   std::vector<int64_t> values(23);
   for (int64_t& value : values) value = static_cast<int64_t>(random() % 6);
   std::sort(values.begin(), values.end());
   std::vector<void*> rows;
   for (int64_t& value : values) rows.push_back(&value);
   std::vector<void*> tested;
   TestOrder order{[&](void* row, void* key) {
      tested.push_back(row);
      int64_t left = *static_cast<int64_t*>(row), right = *static_cast<int64_t*>(key);
      return left < right ? -1 : left > right ? 1 : 0;
   }};
   const uint64_t size = values.size();
   for (int64_t key = -1; key <= 7; ++key)
      for (uint64_t begin = 0; begin <= size; ++begin)
         for (uint64_t end = 0; end <= size; ++end) {
            uint64_t first = end, last = begin;
            if (begin < end) {
               first = begin;
               while (first < end && values[first] < key) ++first;
               last = first;
               while (last < end && values[last] == key) ++last;
            }
            tested.clear();
            int64_t probe = key;
            EXPECT_EQ(Window::findFirst(&probe, begin, end, rows.data(), order.lambda()), first) << key << " [" << begin << ", " << end << ")";
            EXPECT_EQ(Window::findLast(&probe, begin, end, rows.data(), order.lambda()), last) << key << " [" << begin << ", " << end << ")";
            // The comparator sees rows of the range only, the row first.
            for (void* row : tested) EXPECT_TRUE(begin < end && row >= rows[begin] && row <= rows[end - 1]);
         }
}

// The functions that rank a frame's rows by their own order (here the arrival number modulo 4, so with ties, peers
// ordered by position) against sorting each frame by the definition.
TEST_F(WindowTest, FrameRankingsFollowTheirOwnOrder) {
   test::TestSeed seed(61);
   fill(seed.value, 50);
   auto own = [&](int64_t row) { return tuples[row].arrival % 4; };
   TestOrder order{[](void* left, void* right) {
      uint32_t a = readTuple(left).arrival % 4, b = readTuple(right).arrival % 4;
      return a < b ? -1 : a > b ? 1 : 0;
   }};
   // Rows whose arrival number is a multiple of 5 have a NULL key for the percentiles.
   TestPredicate keyIsNull{[](void* row, void*) { return readTuple(row).arrival % 5 == 0; }};
   auto before = [&](int64_t a, int64_t b) { return own(a) < own(b) || (own(a) == own(b) && a < b); };
   const int64_t huge = std::numeric_limits<int64_t>::max(), tiny = std::numeric_limits<int64_t>::min();
   for (const FrameCase& c : frameCases()) {
      std::vector<std::vector<int64_t>> frames, ranked;
      std::vector<Window::Frame> given;
      for (int64_t row = 0; row < count(); ++row) {
         given.push_back(frameOf(c, row));
         frames.push_back(naiveFrame(c, row));
         ranked.push_back(frames.back());
         std::sort(ranked.back().begin(), ranked.back().end(), before);
      }
      auto trace = [&](int64_t row) {
         return testing::Message() << "rows " << c.rows << " start " << int(c.startMode) << "/" << c.startOffset << " end " << int(c.endMode) << "/"
                                   << c.endOffset << " exclusion " << int(c.exclusion) << " row " << row;
      };
      // The rankings, each against its count of the frame's rows before, not after and before by position.
      for (uint32_t operation : {Window::RowNumber, Window::Rank, Window::ModifiedRank, Window::CumeDist, Window::PercentRank, Window::Ntile}) {
         const int64_t buckets = 3;
         for (int64_t row = 0; row < count(); ++row) {
            const std::vector<int64_t>& frame = frames[static_cast<size_t>(row)];
            int64_t smaller = 0, notGreater = 0, rowNumber = 0;
            bool holdsRow = false;
            for (int64_t member : frame) {
               smaller += own(member) < own(row);
               notGreater += own(member) <= own(row);
               rowNumber += before(member, row) || member == row;
               holdsRow |= member == row;
            }
            const int64_t rows = static_cast<int64_t>(frame.size());
            double expected = 0;
            switch (operation) {
               case Window::RowNumber: expected = static_cast<double>(rowNumber); break;
               case Window::Rank: expected = static_cast<double>(smaller + 1); break;
               case Window::ModifiedRank: expected = static_cast<double>(notGreater); break;
               case Window::CumeDist: expected = rows ? static_cast<double>(notGreater) / static_cast<double>(rows) : 0; break;
               case Window::PercentRank: {
                  const int64_t others = rows - holdsRow;
                  expected = others ? static_cast<double>(smaller) / static_cast<double>(others) : 0;
                  break;
               }
               default: {
                  // The standard's tiles of the frame: the first rows % buckets tiles hold one row more.
                  int64_t filled = 0;
                  expected = 0;
                  for (int64_t t = 1; t <= 3 && rowNumber; ++t) {
                     filled += rows / 3 + (t <= rows % 3 ? 1 : 0);
                     if (rowNumber <= filled) {
                        expected = static_cast<double>(t);
                        break;
                     }
                  }
               }
            }
            const int64_t value = window->frameRank(order.lambda(), &given[static_cast<size_t>(row)], operation, buckets);
            const bool isDouble = operation == Window::CumeDist || operation == Window::PercentRank;
            if (frame.empty())
               EXPECT_EQ(value, -1) << trace(row) << " operation " << operation;
            else
               EXPECT_EQ(isDouble ? std::bit_cast<double>(value) : static_cast<double>(value), expected) << trace(row) << " operation " << operation;
         }
      }
      for (int64_t row = 0; row < count(); ++row) {
         const std::vector<int64_t>& sorted = ranked[static_cast<size_t>(row)];
         const auto rows = static_cast<__int128>(sorted.size());
         auto at = [&](__int128 rank) { return rank >= 0 && rank < rows ? sorted[static_cast<size_t>(rank)] : -1; };
         // nth values from either end, positions below one and at the ends of 64 bits among them.
         for (int64_t n : {int64_t{1}, int64_t{2}, int64_t{0}, int64_t{-1}, huge, tiny}) {
            const Window::Frame* frame = &given[static_cast<size_t>(row)];
            EXPECT_EQ(window->frameNthRow(order.lambda(), frame, 0, n), at(static_cast<__int128>(n) - 1)) << trace(row) << " n " << n;
            EXPECT_EQ(window->frameNthRow(order.lambda(), frame, 1, n), at(rows - n)) << trace(row) << " n " << n << " from last";
         }
         // Shifts from the current row's own row number, which is 0 when it sorts before all of its frame.
         __int128 rowNumber = 0;
         for (int64_t member : sorted) rowNumber += before(member, row) || member == row;
         for (int64_t offset : {int64_t{0}, int64_t{1}, int64_t{2}, int64_t{-1}, huge, tiny})
            for (uint32_t lead : {0u, 1u})
               EXPECT_EQ(window->frameShiftRow(order.lambda(), &given[static_cast<size_t>(row)], lead, offset),
                         at(rowNumber - 1 + (lead ? static_cast<__int128>(offset) : -static_cast<__int128>(offset))))
                  << trace(row) << " offset " << offset << " lead " << lead;
      }
      // The percentiles over the frame's rows whose key is not NULL: the keys they read and the weight.
      for (double fraction : {0.0, 0.3, 0.5, 1.0})
         for (uint32_t operation : {Window::PercentDisc, Window::PercentCont}) {
            std::vector<int64_t> expectedLower, expectedUpper;
            std::vector<double> expectedWeight;
            for (int64_t row = 0; row < count(); ++row) {
               std::vector<int64_t> keys;
               for (int64_t member : ranked[static_cast<size_t>(row)])
                  if (tuples[member].arrival % 5 != 0) keys.push_back(member);
               int64_t lower = -1, upper = -1;
               double weight = 0;
               if (!keys.empty()) {
                  const auto n = static_cast<double>(keys.size());
                  if (operation == Window::PercentDisc) {
                     lower = keys[static_cast<size_t>(std::max(1.0, std::ceil(fraction * n)) - 1)];
                     upper = lower;
                  } else {
                     const double position = fraction * (n - 1);
                     lower = keys[static_cast<size_t>(std::floor(position))];
                     upper = keys[static_cast<size_t>(std::ceil(position))];
                     weight = position - std::floor(position);
                  }
               }
               expectedLower.push_back(lower), expectedUpper.push_back(upper), expectedWeight.push_back(weight);
            }
            for (int64_t row = 0; row < count(); ++row) {
               const auto r = static_cast<uint64_t>(row);
               Window::PercentileChoice choice{fraction, -2, -1};
               const int64_t lower = window->framePercentile(order.lambda(), keyIsNull.lambda(), &given[r], operation, &choice);
               // Rows of equal keys may stand for each other.
               auto key = [&](int64_t position) { return position < 0 ? -1 : own(position); };
               EXPECT_EQ(key(lower), key(expectedLower[r])) << trace(row) << " fraction " << fraction;
               if (operation == Window::PercentCont) {
                  EXPECT_EQ(key(choice.upper), key(expectedUpper[r])) << trace(row) << " fraction " << fraction;
                  EXPECT_EQ(choice.weight, expectedWeight[r]) << trace(row) << " fraction " << fraction;
               }
            }
         }
   }
}

// Frames of many rows over several blocks of rows, which select and rank side by side: the percentiles, the rank and
// the nth value by an order of their own against sorting each frame, across the blocks' and the partitions' borders.
TEST_F(WindowTest, FrameSelectionsAcrossRowBlocksFollowTheirOwnOrder) {
   test::TestSeed seed(4114);
   fill(seed.value, 2 * Window::grainSize + 5000);
   auto own = [&](int64_t row) { return tuples[row].arrival % 97; };
   TestOrder order{[](void* left, void* right) {
      uint32_t a = readTuple(left).arrival % 97, b = readTuple(right).arrival % 97;
      return a < b ? -1 : a > b ? 1 : 0;
   }};
   TestPredicate keyIsNull{[](void* row, void*) { return readTuple(row).arrival % 5 == 0; }};
   auto before = [&](int64_t a, int64_t b) { return own(a) < own(b) || (own(a) == own(b) && a < b); };
   for (const FrameCase& c : std::vector<FrameCase>{{true, Offset, -60, Offset, 60, NoOthers},
                                                    {true, Offset, -30, Offset, 10, ExcludeCurrentRow}}) {
      SCOPED_TRACE(testing::Message() << "frame " << c.startOffset << " to " << c.endOffset << " exclusion " << int(c.exclusion));
      // Each row's frame sorted by the own order; the rows of a partition lie together.
      std::vector<std::vector<int64_t>> ranked(tuples.size());
      std::vector<Window::Frame> given;
      for (int64_t row = 0; row < count(); ++row) {
         given.push_back(frameOf(c, row));
         for (int64_t other = std::max<int64_t>(0, row + c.startOffset); other <= std::min(count() - 1, row + c.endOffset); ++other)
            if (inPartition(row, other) && !(c.exclusion == ExcludeCurrentRow && other == row)) ranked[row].push_back(other);
         std::sort(ranked[row].begin(), ranked[row].end(), before);
      }
      for (int64_t row = 0; row < count(); ++row) {
         int64_t smaller = 0;
         for (int64_t member : ranked[row]) smaller += own(member) < own(row);
         ASSERT_EQ(window->frameRank(order.lambda(), &given[row], Window::Rank, 0), ranked[row].empty() ? -1 : smaller + 1) << "row " << row;
      }
      for (int64_t row = 0; row < count(); ++row)
         ASSERT_EQ(window->frameNthRow(order.lambda(), &given[row], 0, 7), ranked[row].size() >= 7 ? ranked[row][6] : -1) << "row " << row;
      for (double fraction : {0.5, 0.9})
         for (uint32_t operation : {Window::PercentDisc, Window::PercentCont}) {
            for (int64_t row = 0; row < count(); ++row) {
               std::vector<int64_t> keys;
               for (int64_t member : ranked[row])
                  if (tuples[member].arrival % 5 != 0) keys.push_back(member);
               int64_t lower = -1, upper = -1;
               if (!keys.empty()) {
                  const auto n = static_cast<double>(keys.size());
                  const double position = operation == Window::PercentDisc ? std::max(1.0, std::ceil(fraction * n)) - 1 : fraction * (n - 1);
                  lower = keys[static_cast<size_t>(std::floor(position))];
                  upper = operation == Window::PercentDisc ? lower : keys[static_cast<size_t>(std::ceil(position))];
               }
               Window::PercentileChoice choice{fraction, -2, -1};
               ASSERT_EQ(window->framePercentile(order.lambda(), keyIsNull.lambda(), &given[row], operation, &choice), lower)
                  << "row " << row << " fraction " << fraction << " operation " << operation;
               if (operation == Window::PercentCont) {
                  ASSERT_EQ(choice.upper, upper) << "row " << row << " fraction " << fraction;
               }
            }
         }
   }
}

// Walks of several workers that select rows of frames by an order of their own, each worker with its own
// selector: the nth value and the lead of every row against sorting its frame, over small groups walked side by
// side and over a large group whose ranges any worker takes.
TEST_F(WindowTest, FrameSelectionsOfSeveralWorkersAtOnceFollowTheirOwnOrder) {
   test::TestSeed seed(4116);
   TestOrder order{[](void* left, void* right) {
      uint32_t a = readTuple(left).arrival % 97, b = readTuple(right).arrival % 97;
      return a < b ? -1 : a > b ? 1 : 0;
   }};
   struct Case {
      uint32_t rows, partitions;
   };
   for (Case c : {Case{90000, 40}, Case{static_cast<uint32_t>(Window::largeGroupRows) + 50000, 1}}) {
      SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.partitions << " partitions");
      std::mt19937 random(static_cast<uint32_t>(seed.value));
      window.emplace(*resources, less.lambda());
      for (uint32_t i = 0; i < c.rows; ++i) store(*window, {static_cast<uint32_t>(random() % c.partitions), static_cast<uint32_t>(random() % 50), i});
      window->sortRows();
      tuples.clear();
      for (uint64_t row = 0; row < window->getRowCount(); ++row) tuples.push_back(readTuple(window->getRows()[row]));
      spanRows();
      const int64_t before = 10, after = 6;
      std::vector<Window::Frame> given;
      for (int64_t row = 0; row < count(); ++row) given.push_back(frameOf({true, Offset, -before, Offset, after, NoOthers}, row));
      // Each row is walked by one worker, which writes its own entries.
      struct Walk {
         LambdaHolder holder;
         Window* window;
         OrderedSelector::Order order;
         const std::vector<Window::Frame>* frames;
         std::vector<int64_t> nth, lead;
         static bool call(void*, void*, uint64_t begin, uint64_t end, const LambdaHolder* holder) {
            auto& walk = *reinterpret_cast<Walk*>(const_cast<LambdaHolder*>(holder));
            for (uint64_t row = begin; row < end; ++row) {
               walk.nth[row] = walk.window->frameNthRow(walk.order, &(*walk.frames)[row], 0, 5);
               walk.lead[row] = walk.window->frameShiftRow(walk.order, &(*walk.frames)[row], 1, 2);
            }
            return true;
         }
      };
      Walk walk{{}, &*window, order.lambda(), &given, std::vector<int64_t>(tuples.size(), -2), std::vector<int64_t>(tuples.size(), -2)};
      walk.holder.entry = reinterpret_cast<const void*>(&Walk::call);
      ThreadStateContainer* container = ThreadStateContainer::create(*resources, 8, true, ThreadStateContainer::Initializer());
      Window::executeScan(*resources, nullptr, container, *window, false, Window::ScanCallback(Lambda(&walk.holder)));
      ThreadStateContainer::destroy(*resources, container);
      auto own = [&](int64_t row) { return tuples[row].arrival % 97; };
      auto sortsFirst = [&](int64_t a, int64_t b) { return own(a) < own(b) || (own(a) == own(b) && a < b); };
      std::vector<int64_t> frame;
      for (int64_t row = 0; row < count(); ++row) {
         frame.clear();
         for (int64_t other = std::max<int64_t>(0, row - before); other <= std::min(count() - 1, row + after); ++other)
            if (inPartition(row, other)) frame.push_back(other);
         std::sort(frame.begin(), frame.end(), sortsFirst);
         const auto rank = static_cast<int64_t>(std::find(frame.begin(), frame.end(), row) - frame.begin());
         auto at = [&](int64_t k) { return k >= 0 && k < static_cast<int64_t>(frame.size()) ? frame[static_cast<size_t>(k)] : -1; };
         ASSERT_EQ(walk.nth[row], at(4)) << "row " << row;
         ASSERT_EQ(walk.lead[row], at(rank + 2)) << "row " << row;
      }
   }
}

// The partition step on random sets and pivots, ties included: the rows before the pivot first, none of them
// lost, and a quickselect of every rank against a sort.
TEST(OrderedSelectorTest, PartitionsAndSelectsByOrderAndPosition) {
   test::TestSeed seed(67);
   std::mt19937 random(static_cast<uint32_t>(seed.value));
   for (uint32_t round = 0; round < 40; ++round) {
      const uint32_t size = round % 13, spread = 1 + round % 5;
      std::vector<TestTuple> stored;
      for (uint32_t i = 0; i < size + 1; ++i) stored.push_back({0, static_cast<uint32_t>(random() % spread), i});
      std::vector<void*> tuples;
      for (TestTuple& tuple : stored) tuples.push_back(&tuple);
      TestOrder order{[](void* left, void* right) {
         uint32_t a = readTuple(left).key, b = readTuple(right).key;
         return a < b ? -1 : a > b ? 1 : 0;
      }};
      OrderedSelector selector;
      auto fill = [&] {
         selector.start(tuples.data(), order.lambda());
         for (uint32_t i = 0; i < size; ++i) selector.add(i);
      };
      // The last tuple is the pivot, outside the set.
      std::vector<int64_t> members;
      for (uint32_t i = 0; i < size; ++i) members.push_back(i);
      std::shuffle(members.begin(), members.end(), random);
      fill();
      int64_t* split = selector.partition(members.data(), members.data() + members.size(), size);
      for (int64_t* member = members.data(); member != members.data() + members.size(); ++member)
         EXPECT_EQ(member < split, selector.less(*member, size)) << "round " << round;
      std::vector<int64_t> kept = members;
      std::sort(kept.begin(), kept.end());
      for (uint32_t i = 0; i < size; ++i) EXPECT_EQ(kept[i], i) << "round " << round;
      std::vector<int64_t> sorted;
      for (uint32_t i = 0; i < size; ++i) sorted.push_back(i);
      std::sort(sorted.begin(), sorted.end(), [&](int64_t a, int64_t b) { return selector.less(a, b); });
      for (uint32_t k = 0; k < size; ++k) {
         fill();
         EXPECT_EQ(selector.selectNth(k), sorted[k]) << "round " << round << " rank " << k;
         // Further ranks of the same, now partially ordered, set.
         EXPECT_EQ(selector.selectNth(size - 1 - k), sorted[size - 1 - k]) << "round " << round << " rank " << k;
      }
      // Ranks past the set name no row.
      fill();
      EXPECT_EQ(selector.selectNth(size), -1) << "round " << round;
      EXPECT_EQ(selector.selectNth(std::numeric_limits<uint64_t>::max()), -1) << "round " << round;
   }
}

// A parallel input's rows, stored by several workers, merged over the hash groups of their partitions: each row
// once, every partition in one run inside its hash group, each group sorted, with the partitions of their keys. No rows, few, many partitions, and one partition large enough for the parallel sort's splits, with
// many ties or with few.
TEST_F(WindowTest, RowsOfAParallelInputFormThePartitionsOfTheirKeys) {
   test::TestSeed seed(61);
   std::mt19937 random(static_cast<uint32_t>(seed.value));
   struct Case {
      uint32_t rows, partitions, keys;
   };
   for (Case c : {Case{0, 7, 50}, Case{100, 7, 50}, Case{40000, 3000, 50}, Case{300000, 1, 50}, Case{300000, 2, 1000000}}) {
      SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.partitions << " partitions, " << c.keys << " keys");
      window.emplace(*resources, less.lambda());
      ThreadStateContainer* container = ThreadStateContainer::create(*resources, sizeof(Window), true, ThreadStateContainer::Initializer());
      const uint64_t slots = container->getSlotCount();
      for (uint64_t slot = 0; slot < slots; ++slot) {
         Window::init(*static_cast<Window*>(ThreadStateContainer::accessThreadState(container, slot)), *resources, less.lambda());
         ThreadStateContainer::initializeThreadState(container, slot, nullptr);
      }
      for (uint32_t i = 0; i < c.rows; ++i) {
         auto& worker = *static_cast<Window*>(ThreadStateContainer::accessThreadState(container, i % slots));
         store(worker, {static_cast<uint32_t>(random() % c.partitions), static_cast<uint32_t>(random() % c.keys), i});
      }
      window->sortRowsMT(container, 0, sizeof(Window));
      for (uint64_t slot = 0; slot < slots; ++slot) Window::destroy(*static_cast<Window*>(ThreadStateContainer::accessThreadState(container, slot)));
      ThreadStateContainer::destroy(*resources, container);

      ASSERT_EQ(window->getRowCount(), c.rows);
      tuples.clear();
      for (uint64_t row = 0; row < c.rows; ++row) tuples.push_back(readTuple(window->getRows()[row]));
      std::vector<bool> seen(c.rows);
      for (const TestTuple& tuple : tuples) {
         ASSERT_FALSE(seen[tuple.arrival]);
         seen[tuple.arrival] = true;
      }
      ASSERT_EQ(window->getGroupBegin(0), 0u);
      ASSERT_EQ(window->getGroupBegin(Window::hashGroupCount), c.rows);
      for (uint64_t g = 0; g < Window::hashGroupCount; ++g)
         for (uint64_t row = window->getGroupBegin(g) + 1; row < window->getGroupBegin(g + 1); ++row)
            ASSERT_FALSE(test::lessByGroupAndKey(window->getRows()[row], window->getRows()[row - 1])) << row;
      std::set<uint32_t> finished;
      for (int64_t row = 1; row < count(); ++row) {
         if (!inPartition(row, row - 1)) {
            ASSERT_TRUE(finished.insert(tuples[row - 1].group).second) << tuples[row - 1].group;
         }
      }
   }
}

// Hash groups of up to a million rows are small, larger ones large, empty ones neither; the expected sort work is
// n log2 n over the groups.
TEST_F(WindowTest, HashGroupsAreClassifiedByTheirRowCounts) {
   struct Case {
      uint32_t rows;
      size_t small, large;
   };
   for (Case c : {Case{0, 0, 0}, Case{1, 1, 0}, Case{static_cast<uint32_t>(Window::largeGroupRows), 1, 0},
                  Case{static_cast<uint32_t>(Window::largeGroupRows) + 1, 0, 1}}) {
      window.emplace(*resources, less.lambda());
      // All in one partition, and one row of another.
      for (uint32_t i = 0; i < c.rows; ++i) store(*window, {0, i % 100, i});
      store(*window, {1, 0, c.rows});
      window->sortRows();
      const Window::GroupClasses classes = window->classifyHashGroups();
      EXPECT_EQ(classes.small.size(), c.small + 1) << c.rows;
      ASSERT_EQ(classes.large.size(), c.large) << c.rows;
      if (c.large) {
         EXPECT_EQ(window->getGroupBegin(classes.large[0] + 1) - window->getGroupBegin(classes.large[0]), c.rows);
      }
      EXPECT_EQ(classes.sortWork, static_cast<double>(c.rows) * (c.rows > 1 ? std::floor(std::log2(c.rows)) : 0.0)) << c.rows;
   }
}

// The walk hands out every row once in ranges of at most the grain, each inside one hash group. One thread takes
// all ranges of a small group, in order; a large group's ranges start at multiples of the grain, and there a frame
// starts afresh. A callback that answers false ends the walk. Small groups only, and one large group beside a
// small one.
TEST_F(WindowTest, WalksHandOutSmallGroupsWholeAndLargeOnesInGrains) {
   test::TestSeed seed(67);
   struct Case {
      uint32_t rows, partitions;
   };
   for (Case c : {Case{70000, 3}, Case{static_cast<uint32_t>(Window::largeGroupRows) + 20000, 1}}) {
      SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.partitions << " partitions");
      std::mt19937 random(static_cast<uint32_t>(seed.value));
      window.emplace(*resources, less.lambda());
      // The first partition takes all but 20000 rows, the others share these.
      for (uint32_t i = 0; i < c.rows; ++i)
         store(*window, {i + 20000 < c.rows ? 0 : static_cast<uint32_t>(random() % c.partitions), static_cast<uint32_t>(random() % 50), i});
      window->sortRows();
      ThreadStateContainer* container = ThreadStateContainer::create(*resources, 8, true, ThreadStateContainer::Initializer());
      struct Call {
         uint64_t begin, end;
         std::thread::id thread;
         uint64_t sequence;
      };
      struct Scan {
         LambdaHolder holder;
         std::mutex lock;
         std::vector<Call> calls;
         bool continues = true;
         static bool call(void*, void*, uint64_t begin, uint64_t end, const LambdaHolder* holder) {
            auto& scan = *reinterpret_cast<Scan*>(const_cast<LambdaHolder*>(holder));
            std::lock_guard guard(scan.lock);
            scan.calls.push_back({begin, end, std::this_thread::get_id(), scan.calls.size()});
            return scan.continues;
         }
      };
      for (bool continues : {true, false}) {
         Scan scan;
         scan.holder.entry = reinterpret_cast<const void*>(&Scan::call);
         scan.continues = continues;
         // Serial where the callback ends the walk, so that no other worker has claimed a range by then.
         Window::executeScan(*resources, nullptr, container, *window, !continues, Window::ScanCallback(Lambda(&scan.holder)));
         if (!continues) {
            EXPECT_EQ(scan.calls.size(), 1u);
            continue;
         }
         std::sort(scan.calls.begin(), scan.calls.end(), [](const Call& a, const Call& b) { return a.begin < b.begin; });
         uint64_t covered = 0;
         uint64_t group = 0;
         for (const Call& call : scan.calls) {
            ASSERT_EQ(call.begin, covered);
            ASSERT_LT(call.begin, call.end);
            ASSERT_LE(call.end - call.begin, Window::grainSize);
            while (window->getGroupBegin(group + 1) <= call.begin) ++group;
            const uint64_t groupBegin = window->getGroupBegin(group), groupEnd = window->getGroupBegin(group + 1);
            ASSERT_LE(call.end, groupEnd) << call.begin;
            EXPECT_EQ((call.begin - groupBegin) % Window::grainSize, 0u) << call.begin;
            EXPECT_TRUE(call.end == groupEnd || call.end - call.begin == Window::grainSize) << call.begin;
            if (groupEnd - groupBegin <= Window::largeGroupRows && call.begin > groupBegin) {
               const Call& previous = *(&call - 1);
               EXPECT_EQ(previous.thread, call.thread) << call.begin;
               EXPECT_LT(previous.sequence, call.sequence) << call.begin;
            }
            covered = call.end;
         }
         EXPECT_EQ(covered, window->getRowCount());
      }
      ThreadStateContainer::destroy(*resources, container);
   }
}

// A walk builds the segment trees of each hash group over the group's rows before it hands them out, a small
// group's on the thread that walks it, and frees them after: each callback reads its group's trees (their first row,
// the leaf of its first row and the root against the naive sums of the group's rows); a tree whose fold overflows
// (22003) is left out of the groups where it does, the other tree stays. Many small groups, and one large group
// beside small ones.
TEST_F(WindowTest, WalksBuildTheSegmentTreesOfEachHashGroupOverItsRows) {
   test::TestSeed seed(5310);
   struct Node {
      uint64_t sum, count;
   };
   // Arrivals that end in 999 overflow the second tree's leaves.
   auto overflows = [](uint32_t arrival) { return arrival % 1000 == 999; };
   std::mutex lock;
   // The thread that folded the leaves of the group whose rows start there.
   std::map<const void*, std::thread::id> leafThreads;
   auto leafFold = [&](bool failing) {
      return [&, failing](void*, void*, void* target, const void* array, uint64_t begin, uint64_t end, bool) {
         auto rows = static_cast<void* const*>(array);
         Node node{0, 0};
         for (uint64_t row = begin; row < end; ++row) {
            const uint32_t arrival = readTuple(rows[row]).arrival;
            if (failing && overflows(arrival)) throw RuntimeException(makeSqlstate("22003"), LocalizedString("test", "node overflow"));
            node = {node.sum + arrival, node.count + 1};
         }
         *static_cast<Node*>(target) = node;
         std::lock_guard guard(lock);
         leafThreads[array] = std::this_thread::get_id();
      };
   };
   test::TestAggregator leaf{leafFold(false)}, failingLeaf{leafFold(true)};
   test::TestAggregator inner{[](void*, void*, void* target, const void* array, uint64_t begin, uint64_t end, bool) {
      Node node{0, 0};
      for (uint64_t i = begin; i < end; ++i) node = {node.sum + static_cast<const Node*>(array)[i].sum, node.count + static_cast<const Node*>(array)[i].count};
      *static_cast<Node*>(target) = node;
   }};
   const SegmentTreeDescription descriptions[] = {{sizeof(Node), leaf.lambda(), inner.lambda()}, {sizeof(Node), failingLeaf.lambda(), inner.lambda()}};
   struct Case {
      uint32_t rows, partitions;
   };
   // Hash groups of a few dozen rows, groups mostly below a leaf's rows, and one large group beside a few.
   for (Case c : {Case{60000, 3000}, Case{12000, 12000}, Case{static_cast<uint32_t>(Window::largeGroupRows) + 20000, 3}}) {
      SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.partitions << " partitions");
      std::mt19937 random(static_cast<uint32_t>(seed.value));
      window.emplace(*resources, less.lambda());
      leafThreads.clear();
      // With few partitions the first takes all but 20000 rows.
      for (uint32_t i = 0; i < c.rows; ++i)
         store(*window, {c.partitions == 3 && i + 20000 < c.rows ? 0 : static_cast<uint32_t>(random() % c.partitions), static_cast<uint32_t>(random() % 50), i});
      window->sortRows();
      window->describeSegmentTrees(descriptions, 2, nullptr);
      struct Call {
         uint64_t begin, start;
         std::thread::id thread;
         Node leaf, root;
         bool firstTree, secondTree;
      };
      struct Scan {
         LambdaHolder holder;
         Window* window;
         // The end of each hash group by its first row.
         std::map<uint64_t, uint64_t> groupEnds;
         std::mutex lock;
         std::vector<Call> calls;
         static bool call(void*, void*, uint64_t begin, uint64_t, const LambdaHolder* holder) {
            auto& scan = *reinterpret_cast<Scan*>(const_cast<LambdaHolder*>(holder));
            void*** trees = scan.window->getSegmentTrees();
            const uint64_t start = scan.window->getSegmentTreeStart();
            const uint32_t levels = SegmentTree::levelCount(scan.groupEnds.at(start) - start);
            Call call{begin, start, std::this_thread::get_id(), {}, {}, trees[0] != nullptr, trees[1] != nullptr};
            if (call.firstTree) {
               call.leaf = static_cast<const Node*>(trees[0][0])[(begin - start) / SegmentTree::fanOut];
               call.root = static_cast<const Node*>(trees[0][levels - 1])[0];
            }
            std::lock_guard guard(scan.lock);
            scan.calls.push_back(call);
            return true;
         }
      };
      ThreadStateContainer* container = ThreadStateContainer::create(*resources, 8, true, ThreadStateContainer::Initializer());
      const uint64_t before = resources->memory.currentUsage() - resources->memory.debugGetCurrentFreelistSize();
      Scan scan;
      scan.holder.entry = reinterpret_cast<const void*>(&Scan::call);
      scan.window = &*window;
      for (uint64_t g = 0; g < Window::hashGroupCount; ++g) scan.groupEnds[window->getGroupBegin(g)] = window->getGroupBegin(g + 1);
      Window::executeScan(*resources, nullptr, container, *window, false, Window::ScanCallback(Lambda(&scan.holder)));
      EXPECT_EQ(resources->memory.currentUsage() - resources->memory.debugGetCurrentFreelistSize(), before);
      ThreadStateContainer::destroy(*resources, container);
      ASSERT_FALSE(scan.calls.empty());
      void** rows = window->getRows();
      auto naive = [&](uint64_t begin, uint64_t end) {
         Node node{0, 0};
         for (uint64_t row = begin; row < end; ++row) node = {node.sum + readTuple(rows[row]).arrival, node.count + 1};
         return node;
      };
      uint64_t group = 0, smallGroups = 0;
      std::sort(scan.calls.begin(), scan.calls.end(), [](const Call& a, const Call& b) { return a.begin < b.begin; });
      for (const Call& call : scan.calls) {
         while (window->getGroupBegin(group + 1) <= call.begin) ++group;
         const uint64_t groupBegin = window->getGroupBegin(group), groupEnd = window->getGroupBegin(group + 1);
         ASSERT_EQ(call.start, groupBegin) << call.begin;
         // A group of fewer rows than a leaf has no trees: its frames never reach one.
         if (groupEnd - groupBegin < SegmentTree::fanOut) {
            EXPECT_FALSE(call.firstTree) << call.begin;
            EXPECT_FALSE(call.secondTree) << call.begin;
            ++smallGroups;
            continue;
         }
         ASSERT_TRUE(call.firstTree) << call.begin;
         const uint64_t leafBegin = groupBegin + (call.begin - groupBegin) / SegmentTree::fanOut * SegmentTree::fanOut;
         const Node leafExpected = naive(leafBegin, std::min(groupEnd, leafBegin + SegmentTree::fanOut)), rootExpected = naive(groupBegin, groupEnd);
         EXPECT_EQ(call.leaf.sum, leafExpected.sum) << call.begin;
         EXPECT_EQ(call.leaf.count, leafExpected.count) << call.begin;
         EXPECT_EQ(call.root.sum, rootExpected.sum) << call.begin;
         EXPECT_EQ(call.root.count, rootExpected.count) << call.begin;
         bool overflowed = false;
         for (uint64_t row = groupBegin; row < groupEnd; ++row) overflowed |= overflows(readTuple(rows[row]).arrival);
         EXPECT_EQ(call.secondTree, !overflowed) << call.begin;
         if (groupEnd - groupBegin <= Window::largeGroupRows) {
            EXPECT_EQ(leafThreads.at(rows + groupBegin), call.thread) << call.begin;
         }
      }
      if (c.rows < SegmentTree::fanOut * Window::hashGroupCount) {
         EXPECT_GT(smallGroups, 0u);
      }
   }
}

// The percentiles over whole partitions through the walking worker's selector, partition by partition: many small
// partitions, one that spans every block of rows, one whose keys are all NULL (key 0 here), and selections of several
// fractions over one partition. Against each partition's sorted keys.
TEST_F(WindowTest, PercentilesOfWholePartitionsSelectTheirKeys) {
   test::TestSeed seed(4120);
   std::mt19937 random(static_cast<uint32_t>(seed.value));
   for (uint32_t i = 0; i < 3 * Window::grainSize + 7000; ++i) {
      const uint32_t group = i % 2 ? 0 : static_cast<uint32_t>(random() % 300) + 1;
      store(*window, {group, group == 7 ? 0 : static_cast<uint32_t>(random() % 12), i});
   }
   window->sortRows();
   for (uint64_t row = 0; row < window->getRowCount(); ++row) tuples.push_back(readTuple(window->getRows()[row]));
   spanRows();
   TestPredicate keyIsNull{[](void* row, void*) { return readTuple(row).key == 0; }};
   // Descending, so that the selection cannot lean on the rows' own order.
   TestOrder descending{[](void* left, void* right) {
      uint32_t a = readTuple(left).key, b = readTuple(right).key;
      return a > b ? -1 : a < b ? 1 : 0;
   }};
   std::map<uint32_t, std::vector<uint32_t>> keys;
   for (const TestTuple& tuple : tuples)
      if (tuple.key) keys[tuple.group].push_back(tuple.key);
   for (auto& [group, values] : keys) std::sort(values.rbegin(), values.rend());
   auto keyAt = [&](int64_t row) { return row < 0 ? -1 : static_cast<int64_t>(tuples[static_cast<size_t>(row)].key); };
   OrderedSelector* selector = window->partitionSelector(descending.lambda(), keyIsNull.lambda());
   for (uint64_t begin = 0; begin < window->getRowCount();) {
      const auto end = static_cast<uint64_t>(spanEnd[0][begin]);
      const std::vector<uint32_t>& values = keys[tuples[begin].group];
      const auto n = static_cast<double>(values.size());
      for (double fraction : {0.0, 0.3, 0.5, 1.0}) {
         SCOPED_TRACE(testing::Message() << "partition of group " << tuples[begin].group << " fraction " << fraction);
         int64_t disc = -1, lower = -1, upper = -1;
         double expectedWeight = 0;
         if (!values.empty()) {
            disc = values[static_cast<size_t>(std::max(1.0, std::ceil(fraction * n)) - 1)];
            const double position = fraction * (n - 1);
            lower = values[static_cast<size_t>(std::floor(position))];
            upper = values[static_cast<size_t>(std::ceil(position))];
            expectedWeight = position - std::floor(position);
         }
         ASSERT_EQ(keyAt(selector->selectPercentileDisc(begin, end, fraction)), disc);
         int64_t lowerRow = 0, upperRow = 0;
         double weight = -1;
         selector->selectPercentileCont(begin, end, fraction, &lowerRow, &upperRow, &weight);
         ASSERT_EQ(keyAt(lowerRow), lower);
         ASSERT_EQ(keyAt(upperRow), upper);
         ASSERT_EQ(weight, expectedWeight);
      }
      begin = end;
   }
}

// A percentile's fraction outside [0, 1], NaN too, is refused by both the partition and the frame forms.
TEST_F(WindowTest, PercentileFractionsOutsideZeroToOneAreRefused) {
   fill(13, 50);
   TestPredicate never{[](void*, void*) { return false; }};
   TestOrder order{[](void* left, void* right) {
      uint32_t a = readTuple(left).key, b = readTuple(right).key;
      return a < b ? -1 : a > b ? 1 : 0;
   }};
   const Window::Frame whole = frameOf({true, Unbounded, 0, Unbounded, 0, NoOthers}, 0);
   for (double fraction : {-0.25, 1.5, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
      for (uint32_t operation : {Window::PercentDisc, Window::PercentCont})
         for (bool frames : {false, true}) {
            SCOPED_TRACE(testing::Message() << fraction << " " << operation << " " << frames);
            try {
               OrderedSelector* selector = window->partitionSelector(order.lambda(), never.lambda());
               int64_t lower, upper;
               double weight;
               Window::PercentileChoice choice{fraction, -2, -1};
               if (frames)
                  window->framePercentile(order.lambda(), never.lambda(), &whole, operation, &choice);
               else if (operation == Window::PercentDisc)
                  selector->selectPercentileDisc(0, 50, fraction);
               else
                  selector->selectPercentileCont(0, 50, fraction, &lower, &upper, &weight);
               ADD_FAILURE() << "no error";
            } catch (const RuntimeException& error) {
               EXPECT_EQ(error.state, makeSqlstate("22003"));
            }
         }
   // The message writes the fraction as PostgreSQL's does.
   struct Text {
      double fraction;
      const char* text;
   };
   for (const Text& c : {Text{1.23456789, "1.23457"}, Text{-0.25, "-0.25"}, Text{1e20, "1e+20"}, Text{std::numeric_limits<double>::quiet_NaN(), "NaN"},
                         Text{std::numeric_limits<double>::infinity(), "Infinity"}, Text{-std::numeric_limits<double>::infinity(), "-Infinity"}}) {
      try {
         checkPercentileFraction(c.fraction);
         ADD_FAILURE() << "no error for " << c.text;
      } catch (const RuntimeException& error) {
         EXPECT_EQ(std::string(error.message.original()), std::string("percentile value ") + c.text + " is not between 0 and 1");
      }
   }
   // The ends are percentiles.
   for (double fraction : {0.0, 1.0}) EXPECT_GE(window->partitionSelector(order.lambda(), never.lambda())->selectPercentileDisc(0, 50, fraction), 0);
}

// The bytes the window holds, against the chunks its tuples take by the arena's growth rule (128 bytes first, a
// quarter more each time, a larger tuple alone rounded up to 8 bytes) and one row pointer per tuple, through its
// states: filled, sorted, released (counts kept), reset.
TEST_F(WindowTest, MemoryConsumptionFollowsTheStoredTuplesThroughReleaseAndReset) {
   struct Case {
      uint32_t tupleSize, tuplesPerGroup, groups;
   };
   for (Case c : {Case{16, 1, 1}, Case{24, 7, 3}, Case{40, 1000, 5}, Case{300, 3, 2}, Case{128, 2, 1}}) {
      SCOPED_TRACE(testing::Message() << c.tupleSize << " bytes, " << c.tuplesPerGroup << " tuples in " << c.groups << " groups");
      window.reset();
      window.emplace(*resources, less.lambda());
      EXPECT_EQ(window->getMemoryConsumption(), 0u);
      // The chunks of one group by the growth rule.
      uint64_t chunkBytes = 0, room = 0, next = 128;
      for (uint32_t i = 0; i < c.tuplesPerGroup; ++i) {
         if (room < c.tupleSize) {
            const uint64_t capacity = next < c.tupleSize ? (c.tupleSize + 7) / 8 * 8 : next;
            chunkBytes += capacity + 24;
            room = capacity;
            next = (capacity + capacity / 4 + 7) / 8 * 8;
         }
         room -= c.tupleSize;
      }
      const uint64_t tuples = uint64_t{c.tuplesPerGroup} * c.groups, pointers = tuples * sizeof(void*);
      for (uint32_t g = 0; g < c.groups; ++g)
         for (uint32_t i = 0; i < c.tuplesPerGroup; ++i) {
            void* slot = window->storeInputTuple(g, c.tupleSize);
            std::fill_n(static_cast<std::byte*>(slot), c.tupleSize, std::byte{0});
            test::writeTuple(slot, {g, i, i});
         }
      const uint64_t filled = window->getMemoryConsumption();
      // Each group's pointer array holds at most twice its tuples.
      EXPECT_GE(filled, chunkBytes * c.groups + pointers);
      EXPECT_LE(filled, chunkBytes * c.groups + 2 * pointers);
      // Sorted: the merged row pointers besides the chunks.
      window->sortRows();
      EXPECT_GE(window->getMemoryConsumption(), chunkBytes * c.groups + tuples * 8);
      window->releaseMem();
      EXPECT_EQ(window->getMemoryConsumption(), 0u);
      EXPECT_EQ(window->getGroupBegin(Window::hashGroupCount), tuples);
      window->reset();
      EXPECT_EQ(window->getMemoryConsumption(), 0u);
      window->sortRows();
      EXPECT_EQ(window->getRowCount(), 0u);
      EXPECT_EQ(window->getGroupBegin(Window::hashGroupCount), 0u);
   }
}

TEST_F(WindowTest, EmptyInputHasNoRows) {
   window->sortRows();
   EXPECT_EQ(window->getRowCount(), 0u);
   window->reset();
   EXPECT_EQ(window->getRowCount(), 0u);
}

}
}
