// The movement of a cursor over its rows: the range every fetch form passes, its step, and where it leaves the
// cursor, on a naive model that visits the rows one by one.
#include "rts/runtime/session/PreparedStatement.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace norda {
namespace {

// Makes the cursor one over rows 0 .. rows-1 at a position.
void placeOver(Cursor& cursor, int64_t rows, int64_t position) {
   cursor.materializedRows.resize(static_cast<size_t>(rows));
   cursor.materialized = true;
   cursor.position = position;
}

// The rows a fetch returns, as moveCursor and getIncrement give them.
std::vector<int64_t> fetched(Cursor& cursor, int32_t direction, int64_t count) {
   int64_t first = 0, last = 0;
   int64_t n = cursor.moveCursor(direction, count, first, last);
   std::vector<int64_t> rows;
   int64_t step = Cursor::getIncrement(direction, count);
   for (int64_t i = 0; i < n; ++i) rows.push_back(first + i * step);
   if (n == 0) {
      EXPECT_EQ(first, -1);
   }
   return rows;
}

struct Case {
   const char* form;
   int64_t rows;
   int64_t position;
   int32_t direction;
   int64_t count;
   std::vector<int64_t> expected;
   int64_t after;
};

TEST(CursorMovement, EveryFormPassesItsRange) {
   const std::vector<Case> cases = {
      {"FETCH 3 from the start", 5, -1, Cursor::Count, 3, {0, 1, 2}, 2},
      {"FETCH BACKWARD 2", 5, 2, Cursor::BackwardCount, 2, {1, 0}, 0},
      {"FETCH ALL", 5, 0, Cursor::All, 0, {1, 2, 3, 4}, 5},
      {"FETCH NEXT after the end", 5, 5, Cursor::Next, 0, {}, 5},
      {"FETCH BACKWARD ALL after the end", 5, 5, Cursor::BackwardAll, 0, {4, 3, 2, 1, 0}, -1},
      {"FETCH PRIOR before the start", 5, -1, Cursor::Prior, 0, {}, -1},
      {"FETCH FIRST", 5, 3, Cursor::First, 0, {0}, 0},
      {"FETCH LAST", 5, -1, Cursor::Last, 0, {4}, 4},
      {"FETCH ABSOLUTE 0", 5, 2, Cursor::Absolute, 0, {}, -1},
      {"FETCH ABSOLUTE -1", 5, 0, Cursor::Absolute, -1, {4}, 4},
      {"FETCH ABSOLUTE beyond the end", 5, 0, Cursor::Absolute, 9, {}, 5},
      {"FETCH ABSOLUTE before the start", 5, 3, Cursor::Absolute, -9, {}, -1},
      {"FETCH RELATIVE 0 on a row", 5, 2, Cursor::Relative, 0, {2}, 2},
      {"FETCH RELATIVE beyond the end", 5, 2, Cursor::Relative, 7, {}, 5},
      {"FETCH FORWARD -2", 5, 3, Cursor::ForwardCount, -2, {2, 1}, 1},
      {"FETCH -1", 5, 3, Cursor::Count, -1, {2}, 2},
      {"FETCH FORWARD 0", 5, 1, Cursor::ForwardCount, 0, {1}, 1},
      {"FETCH BACKWARD -2", 5, 1, Cursor::BackwardCount, -2, {2, 3}, 3},
      {"FETCH 10 past the end", 5, 3, Cursor::Count, 10, {4}, 5},
      {"FETCH BACKWARD 10 past the start", 5, 2, Cursor::BackwardCount, 10, {1, 0}, -1},
      {"FETCH NEXT on no rows", 0, -1, Cursor::Next, 0, {}, 0},
      {"FETCH PRIOR on no rows", 0, 0, Cursor::Prior, 0, {}, -1},
      {"FETCH ALL on no rows", 0, -1, Cursor::All, 0, {}, 0},
      {"FETCH LAST on no rows", 0, -1, Cursor::Last, 0, {}, -1},
      {"FETCH BACKWARD ALL on no rows", 0, 0, Cursor::BackwardAll, 0, {}, -1},
      // The largest counts, as an Execute without a row limit stores one, stop at the ends.
      {"FORWARD 2^63-1 from a row", 5, 3, Cursor::ForwardCount, INT64_MAX, {4}, 5},
      {"FORWARD 2^63-1 after the end", 5, 5, Cursor::ForwardCount, INT64_MAX, {}, 5},
      {"RELATIVE 2^63-1", 5, 2, Cursor::Relative, INT64_MAX, {}, 5},
      {"RELATIVE -2^63", 5, 2, Cursor::Relative, INT64_MIN, {}, -1},
      {"BACKWARD -2^63 from a row", 5, 2, Cursor::BackwardCount, INT64_MIN, {3, 4}, 5},
      {"FORWARD -2^63 from a row", 5, 2, Cursor::ForwardCount, INT64_MIN, {1, 0}, -1},
      {"ABSOLUTE -2^63", 5, 2, Cursor::Absolute, INT64_MIN, {}, -1},
   };
   for (const Case& c : cases) {
      Cursor cursor;
      placeOver(cursor, c.rows, c.position);
      EXPECT_EQ(fetched(cursor, c.direction, c.count), c.expected) << c.form;
      EXPECT_EQ(cursor.position, c.after) << c.form;
   }
}

// Fetching forward n at a time, as a portal's Execute does, passes every row once, and the cursor reports
// all of them fetched exactly when none is left.
TEST(CursorMovement, ForwardStepsPassEveryRowOnce) {
   for (int64_t rows : {0, 1, 7, 9}) {
      for (int64_t step : {1, 3, 9}) {
         Cursor cursor;
         placeOver(cursor, rows, -1);
         std::vector<int64_t> seen;
         while (!cursor.hasFetchedAllRows()) {
            std::vector<int64_t> part = fetched(cursor, Cursor::ForwardCount, step);
            ASSERT_FALSE(part.empty());
            seen.insert(seen.end(), part.begin(), part.end());
         }
         std::vector<int64_t> expected;
         for (int64_t r = 0; r < rows; ++r) expected.push_back(r);
         EXPECT_EQ(seen, expected) << rows << " rows, " << step << " at a time";
      }
   }
}

}
}
