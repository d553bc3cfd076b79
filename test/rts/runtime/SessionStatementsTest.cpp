// Tests of a session's prepared statements and portals: replacement, refusal of a duplicate name, portal lifetime, stale cursor names.
#include "test/rts/runtime/SessionTestSupport.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <gtest/gtest.h>

namespace norda::test {
namespace {

PreparedStatement statementNamed(const std::string& name, const std::string& text) {
   PreparedStatement statement;
   statement.name = name;
   statement.text = text;
   return statement;
}

TEST(SessionStatements, TheUnnamedStatementIsReplacedWithItsPortalsAndANamedOneIsRefused) {
   ConfigurationSession session;
   // This reference is not used after the next unnamed statement has taken its place.
   PreparedStatement& first = session.addPreparedStatement(statementNamed("", "BEGIN"));
   session.openCursor("p", &first, {}, false, true);
   session.openCursor("", &first, {}, false, true);
   session.addPreparedStatement(statementNamed("", "COMMIT"));
   EXPECT_EQ(session.findPreparedStatement("")->text, "COMMIT");
   // Replacing the unnamed statement closed both portals built on it, the named one as well.
   EXPECT_EQ(session.getCursorCount(), 0u);

   PreparedStatement& named = session.addPreparedStatement(statementNamed("s", "BEGIN"));
   session.openCursor("q", &named, {}, false, true);
   // The refusal leaves the old statement and its portal as they were; only deallocating the
   // statement removes both.
   EXPECT_EQ(sqlstateOf([&] { session.addPreparedStatement(statementNamed("s", "COMMIT")); }), "42P05");
   EXPECT_EQ(session.findPreparedStatement("s")->text, "BEGIN");
   EXPECT_NE(session.findCursorByName("q"), nullptr);
   session.deallocatePreparedStatement("s");
   EXPECT_EQ(session.findCursorByName("q"), nullptr);
   EXPECT_EQ(session.findPreparedStatement("s"), nullptr);
}

TEST(SessionStatements, CursorSlotsAreReusedLowestFirstWithANewCookie) {
   ConfigurationSession session;
   PreparedStatement& statement = session.addPreparedStatement(statementNamed("s", "BEGIN"));
   Cursor& a = session.openCursor("a", &statement, {}, false, true);
   session.openCursor("b", &statement, {1}, false, true);
   // Copied out because closing the cursor frees the slot that a refers to.
   uint32_t id = a.id;
   uint32_t cookie = a.cookie;
   session.closeCursor(id, cookie, true);
   // Closing also detaches the cursor from its statement, so only b is left.
   EXPECT_EQ(statement.attachedCursors.size(), 1u);
   Cursor& c = session.openCursor("c", &statement, {}, false, true);
   // The id is reused while the cookie changes, so the pair of id and cookie tells the new cursor
   // from the closed one.
   EXPECT_EQ(c.id, id);
   EXPECT_NE(c.cookie, cookie);
   // The cursor in the other slot keeps its format codes while its neighbour is closed and
   // replaced.
   EXPECT_EQ(session.findCursorByName("b")->resultFormatCodes, std::vector<uint16_t>{1});
   // The old name of the slot no longer names a cursor.
   EXPECT_EQ(sqlstateOf([&] { session.closeCursor(id, cookie, true); }), "34000");
   // An id without a slot gives the same state as an outdated cookie.
   EXPECT_EQ(sqlstateOf([&] { session.closeCursor(99, 0, true); }), "34000");
   EXPECT_EQ(session.getCursorCount(), 2u);
}

}
}
