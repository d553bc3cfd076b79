// What an Execute of a portal hands its statement: the row limit, the cursor's handle and, once
// the cursor holds its rows, the fetch direction, under the cursor's tags.
#include "tools/nordad/LibpqExecutionInputInfo.hpp"

#include "rts/runtime/session/ExecutionInputTag.hpp"
#include "rts/runtime/session/PreparedStatement.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace server::test {
namespace {

using norda::Cursor;

// The strict comparisons also prove that no two of the four tags share a value, so one input can't
// be looked up under another's tag.
TEST(ExecuteInputs, CursorTagsAreDistinctInTheirOrderAndBeforeLaterTags) {
   EXPECT_LT(Cursor::CursorIdTag, Cursor::CursorCookieTag);
   EXPECT_LT(Cursor::CursorCookieTag, Cursor::FetchLimitTag);
   EXPECT_LT(Cursor::FetchLimitTag, Cursor::FetchDirectionTag);
   // A tag handed out at run time must lie beyond the cursor's fixed ones, or its value could
   // collide with theirs.
   EXPECT_GT(norda::createExecutionInputTag(), Cursor::FetchDirectionTag);
}

TEST(ExecuteInputs, CarryLimitHandleAndDirectionOfMaterializedCursors) {
   struct Case {
      uint32_t rowLimit;
      bool materialized;
      uint64_t fetchLimit;
      // Empty means the lookup must find no direction at all, not a zero.
      std::optional<uint64_t> direction;
   };
   // A row limit of 0 means no limit and becomes 2^63 - 1; any other passes unchanged, so
   // 0xFFFFFFFF stays 4294967295 rather than turning into -1 or "no limit".
   const Case cases[] = {
      {0, false, 9223372036854775807ull, std::nullopt},
      {1, false, 1, std::nullopt},
      {0xFFFFFFFFu, false, 0xFFFFFFFFull, std::nullopt},
      {5, true, 5, 9},
      {0, true, 9223372036854775807ull, 9},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "limit " << c.rowLimit << " materialized " << c.materialized);
      Cursor cursor;
      cursor.id = 7;
      // With the top bit of 32 set, a sign-extending conversion would show up as
      // 0xFFFFFFFFFFFFFFFE.
      cursor.cookie = 0xFFFFFFFEu;
      cursor.materialized = c.materialized;
      norda::ExecutionInputInfo input;
      storeExecuteInputs(input, cursor, c.rowLimit);
      EXPECT_EQ(input.findUInt64(Cursor::FetchLimitTag), c.fetchLimit);
      EXPECT_EQ(input.findUInt64(Cursor::CursorIdTag), 7u);
      EXPECT_EQ(input.findUInt64(Cursor::CursorCookieTag), 0xFFFFFFFEull);
      EXPECT_EQ(input.findUInt64(Cursor::FetchDirectionTag), c.direction);
   }
}

TEST(ExecuteInputs, ALaterExecuteReplacesTheEarlierValues) {
   Cursor cursor;
   cursor.id = 3;
   cursor.cookie = 4;
   norda::ExecutionInputInfo input;
   storeExecuteInputs(input, cursor, 10);
   // The same input is filled twice: the limit of 10 must give way to the unlimited value, and the
   // direction, absent after the first call, must appear.
   cursor.materialized = true;
   storeExecuteInputs(input, cursor, 0);
   EXPECT_EQ(input.findUInt64(Cursor::FetchLimitTag), 9223372036854775807ull);
   EXPECT_EQ(input.findUInt64(Cursor::FetchDirectionTag), 9u);
}

}
}
