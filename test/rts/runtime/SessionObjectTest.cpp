// Tests of the session object: its values at construction, request ids, log scope, the current session, the client context, password encryption and its cursor table.
#include "test/rts/runtime/SessionTestSupport.hpp"

#include "infra/parallel/Transaction.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/locale/Locale.hpp"
#include "rts/runtime/session/SessionSettings.hpp"
#include "rts/statement/Statement.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norda::test {
namespace {

// The settings are changed before the session is built because its constructor copies them. A
// setting changed afterwards does not reach the session.
TEST(SessionObject, TakesItsDefaultsFromTheEngineSettingsWhenConstructed) {
   ScopedSetting<int> digits(extraFloatDigits, 3);
   ScopedSetting<unsigned> threshold(twoDigitYearThreshold, 30u);
   ScopedSetting<std::time_base::dateorder> order(dateStyle, std::time_base::dmy);
   ScopedSetting<bool> lenient(dateStyleLenient, false);
   ScopedSetting<PasswordEncryption> encryption(passwordEncryption, PasswordEncryption::MD5);
   Session session(UnusedGlobalInfrastructure::get(), SessionId{5});
   EXPECT_EQ(session.getExtraFloatDigits(), 3);
   EXPECT_EQ(session.getTwoDigitYearThreshold(), 30);
   EXPECT_EQ(session.getDateStyle(), std::time_base::dmy);
   EXPECT_FALSE(session.getDateStyleLenient());
   EXPECT_EQ(session.getPasswordEncryption(), PasswordEncryption::MD5);
   // The test sets nothing for the values from here on, so these are the ones a session starts
   // with by itself.
   EXPECT_EQ(session.getIntervalStyle(), 1);
   EXPECT_TRUE(session.getHexByteaOutput());
   EXPECT_FALSE(session.hasDerirudIroRestrictions());
   EXPECT_EQ(session.getTimeZone(), nullptr);
   EXPECT_EQ(session.getLcTime(), &Locale::getDefaultLocale());
   EXPECT_EQ(session.getTemporaryNamespaceName(), "pg_temp");
   EXPECT_EQ(session.getLogScope(), nullptr);
   // A later change of the engine setting leaves the session's copy alone.
   extraFloatDigits.setAnyValue(std::any(1));
   EXPECT_EQ(session.getExtraFloatDigits(), 3);
}

TEST(SessionObject, TheDefaultDateStyleTextFollowsTheEngineSetting) {
   // The old content must be replaced, not extended, so the text starts out filled.
   std::string text = "old";
   defaultDateStyleText(text);
   EXPECT_EQ(text, "MDY");
   ScopedSetting<std::time_base::dateorder> order(dateStyle, std::time_base::ydm);
   defaultDateStyleText(text);
   EXPECT_EQ(text, "YDM");
}

TEST(SessionObject, RequestIdsStartAtZeroAfterNone) {
   Session session(UnusedGlobalInfrastructure::get(), SessionId{8});
   EXPECT_EQ(session.getLogContext().sessionId, 8u);
   EXPECT_EQ(session.getLogContext().requestId, logging::LogContext::none);
   // Before the first request the two views differ in form: the log context holds its none value,
   // while the session reports -1. After that both give the same number, starting at 0.
   EXPECT_EQ(session.getRequestId(), -1);
   session.beginRequest();
   EXPECT_EQ(session.getLogContext().requestId, 0u);
   session.beginRequest();
   EXPECT_EQ(session.getRequestId(), 1);
   EXPECT_EQ(session.getLogContext().requestId, 1u);
}

TEST(SessionObject, ALogScopeRecordsTheFirstAndLastSixteenRequestsAfterItsStart) {
   Session session(UnusedGlobalInfrastructure::get(), SessionId{8});
   // Six calls give the ids 0 to 5, so the scope opens during request 5.
   for (int request = 0; request <= 5; ++request) session.beginRequest();
   session.beginLogScope();
   // The request in which the scope began is its start and is not recorded: the count stays 0
   // although this call is made.
   session.recordRequestInLogScope();
   ASSERT_NE(session.getLogScope(), nullptr);
   EXPECT_EQ(session.getLogScope()->startRequestId, 5);
   EXPECT_EQ(session.getLogScope()->count, 0u);
   // Twenty requests, 6 to 25, are four more than either list holds, so the first list must stop
   // and the last one must wrap around.
   for (int request = 6; request < 26; ++request) {
      session.beginRequest();
      session.recordRequestInLogScope();
   }
   const SessionLogScope& scope = *session.getLogScope();
   EXPECT_EQ(scope.count, 20u);
   // The first list keeps 6 to 21. In the last list request 6 has number 0, so request 10 lies in
   // slot 4 and request 22, number 16, has replaced request 6 in slot 0. Requests 10 to 21 stand
   // in both lists.
   for (size_t i = 0; i < SessionLogScope::width; ++i) {
      EXPECT_EQ(scope.firstRequests[i], static_cast<int64_t>(6 + i));
      // Requests 10 to 25 lie at their number of the scope modulo 16.
      EXPECT_EQ(scope.lastRequests[(i + 4) % SessionLogScope::width], static_cast<int64_t>(10 + i));
   }
}

TEST(SessionObject, TheCurrentSessionIsTheOneOfTheThreadsTransaction) {
   // Without a transaction on the thread one lookup answers with null and the other raises 25P01.
   // The log context can still be read and then shows none for both ids.
   EXPECT_EQ(Session::tryGetCurrent(), nullptr);
   EXPECT_EQ(sqlstateOf([] { Session::getCurrent(); }), "25P01");
   EXPECT_EQ(getCurrentLogContext().sessionId, logging::LogContext::none);
   EXPECT_EQ(getCurrentLogContext().requestId, logging::LogContext::none);

   Session session(UnusedGlobalInfrastructure::get(), SessionId{9});
   TransactionBase transaction(&session);
   // Makes the transaction the thread's current one. It is declared last so that it ends before
   // the transaction and the session it leads to.
   CurrentTransaction current(transaction);
   EXPECT_EQ(&Session::getCurrent(), &session);
   // Comparing addresses shows that the session's own context is returned and not a copy, so a
   // request begun later is visible through it.
   EXPECT_EQ(&getCurrentLogContext(), &session.getLogContext());
}

TEST(SessionObject, TheClientContextIsTheLogContextsText) {
   ConfigurationSession session;
   std::string text = R"({"user": "u", "site": "s"})";
   session.setParameter("external_client_context", {text});
   EXPECT_EQ(session.getLogContext().text, text);
   // The user must be a string, so the number 1 is refused. The failed call must leave both the
   // text and the values parsed from it as they were, which the next two checks show.
   EXPECT_THROW(session.setParameter("external_client_context", {R"({"user": 1})"}), RuntimeException);
   EXPECT_EQ(session.getLogContext().text, text);
   EXPECT_EQ(session.getClientContext().extUser, "u");
}

TEST(SessionObject, ResetOfPasswordEncryptionReturnsToTheMethodTheSessionStartedWith) {
   ScopedSetting<PasswordEncryption> encryption(passwordEncryption, PasswordEncryption::ScramSha256);
   Session session(UnusedGlobalInfrastructure::get(), SessionId{3});
   session.setParameter("password_encryption", {"md5"});
   // Neither a change of the server's setting nor the session's own SET moves the reset target.
   passwordEncryption.setAnyValue(std::any(PasswordEncryption::MD5));
   session.resetParameter("password_encryption");
   // The session's own value and the server's setting are both MD5 by now, so ScramSha256 can only
   // come from what the session remembered when it was built.
   EXPECT_EQ(session.getPasswordEncryption(), PasswordEncryption::ScramSha256);
}

// Grants every entry but the refused one and writes down every call.
class WorkspaceDirectory final : public ClusterLockDirectory {
   public:
   // Writes the call down before deciding, so a refused request appears in the list as well.
   bool request(const Entity& entry, AccessMode mode) override {
      calls.push_back("request " + entry.name + " " + std::string(accessModeName(mode)));
      return entry.name != refused;
   }
   void release(const Entity& entry) override { calls.push_back("release " + entry.name); }
   bool isLeaseValid() override { return true; }
   const std::string& resourcePool() const override { return pool; }

   std::vector<std::string> calls;
   std::string refused;
   std::string pool;
};

TEST(SessionObject, AWorkspaceIsHeldExclusivelyUntilReplacedOrTheSessionEnds) {
   // The registry works on the directory and the session's workspace on the registry, so they are
   // declared in that order and the session ends first, with the inner block.
   WorkspaceDirectory directory;
   directory.refused = "taken";
   ClusterLockRegistry registry(directory, ClusterLockDirectory::EntityType::Workspace, ClusterLockRegistry::unlimited,
      ClusterLockRegistry::unlimited);
   {
      Session session(UnusedGlobalInfrastructure::get(), SessionId{4});
      EXPECT_TRUE(session.getWorkspace().empty());
      session.setWorkspace(registry, "a");
      // The refusal arrives as an exception, and the session goes on holding "a".
      EXPECT_THROW(session.setWorkspace(registry, "taken"), RuntimeException);
      ASSERT_FALSE(session.getWorkspace().empty());
      EXPECT_EQ(session.getWorkspace().key(), "a");
      // The new workspace is requested while "a" is still held. Releasing first would leave the
      // session with nothing if the request were refused.
      session.setWorkspace(registry, "b");
      EXPECT_EQ(session.getWorkspace().key(), "b");
   }
   // The new entry is held before the old one is given back.
   EXPECT_EQ(directory.calls, (std::vector<std::string>{"request a exclusive", "request taken exclusive",
                                 "request b exclusive", "release a", "release b"}));
}

// ----- cursors -----

class SessionCursors : public testing::Test {
   protected:
   // The statement is moved into the session, and the result refers to the stored one. Cursors are
   // opened with its address, so they attach to the session's statement and not to the local
   // object.
   PreparedStatement& prepare(const std::string& name) {
      PreparedStatement statement;
      statement.name = name;
      return session.addPreparedStatement(std::move(statement));
   }

   ConfigurationSession session;
};

// Stands for the query of a declared cursor; it never runs.
class QueryStandIn final : public Statement {
   public:
   uint64_t execute(TransactionBase&, ExecutionInputInfo&) override { return 0; }
   StatementKind getKindCode() const override { return StatementKind::Select; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {}; }
};

TEST_F(SessionCursors, IdsAreSlotsAndCookiesAreNeverReused) {
   // The pointers are kept while further cursors are opened and are read afterwards, so opening a
   // cursor must not move the existing ones.
   Cursor* opened[3];
   for (auto& cursor : opened) cursor = &session.openCursor("c", nullptr, {}, false, false);
   for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(opened[i]->id, i);
      EXPECT_EQ(opened[i]->cookie, i);
   }
   EXPECT_TRUE(session.closeCursor(1, 1, true));
   // The lowest free slot is 1, which the closed cursor left, but the cookie goes on counting to
   // 3. The old handle 1/1 then names a used slot with the wrong cookie and is refused with 34000
   // instead of reaching the new cursor.
   Cursor& reopened = session.openCursor("d", nullptr, {}, false, false);
   EXPECT_EQ(reopened.id, 1u);
   EXPECT_EQ(reopened.cookie, 3u);
   EXPECT_EQ(&session.getCursor(1, 3), &reopened);
   EXPECT_EQ(sqlstateOf([&] { session.getCursor(1, 1); }), "34000");
   EXPECT_EQ(sqlstateOf([&] { session.closeCursor(1, 1, true); }), "34000");
   EXPECT_EQ(session.getCursorCount(), 3u);
   // Two cursors of one name: the lower slot is found.
   EXPECT_EQ(session.findCursorByName("c"), opened[0]);
   EXPECT_EQ(session.findCursorByName("C"), nullptr);
}

TEST_F(SessionCursors, TransactionEndClosesOnlyTheCursorsThatAskForIt) {
   PreparedStatement& statement = prepare("s");
   session.openCursor("portal", &statement, {}, true, true);
   Cursor& held = session.openCursor("held", nullptr, {}, false, false);
   session.openCursor("declared", nullptr, {}, false, true);
   // The last argument of openCursor decides here: "portal" and "declared" were opened with true
   // and close, "held" with false and stays.
   EXPECT_EQ(session.closeCursors(true), 2u);
   // Closing a cursor this way also removes its handle from the statement it belongs to.
   EXPECT_TRUE(statement.attachedCursors.empty());
   // The remaining cursor keeps slot 1 and cookie 1 although slot 0 is now free, since a client's
   // handle must stay valid.
   EXPECT_EQ(&session.getCursor(1, 1), &held);
   EXPECT_EQ(session.findCursorByName("portal"), nullptr);
}

// A WITH HOLD cursor goes with a rollback of the transaction that declared it, and lasts once that one commits.
TEST_F(SessionCursors, AHeldCursorOutlivesACommitButNotTheRollbackOfItsTransaction) {
   // Opened to outlast the end of a transaction; the mark set on the returned cursor makes a
   // rollback close it all the same.
   session.openCursor("dropped", nullptr, {}, true, false).closedAtRollback = true;
   session.openCursor("open", nullptr, {}, true, true);
   // The second argument says that the transaction was rolled back. "open" closes because it asks
   // for it at either end, "dropped" because of its mark.
   EXPECT_EQ(session.closeCursors(true, true), 2u);
   EXPECT_EQ(session.findCursorByName("dropped"), nullptr);

   Cursor& committed = session.openCursor("committed", nullptr, {}, true, false);
   committed.closedAtRollback = true;
   // A commit closes nothing here but clears the mark, so the rollback of a later transaction
   // leaves the cursor alone.
   EXPECT_EQ(session.closeCursors(true), 0u);
   EXPECT_FALSE(committed.closedAtRollback);
   EXPECT_EQ(session.closeCursors(true, true), 0u);
   EXPECT_EQ(session.findCursorByName("committed"), &committed);
}

// CLOSE ALL closes what DECLARE made; the protocol's portals stay with their statements.
TEST_F(SessionCursors, ClosingTheDeclaredCursorsLeavesThePortals) {
   PreparedStatement& statement = prepare("s");
   session.openCursor("portal", &statement, {}, true, true);
   Cursor& declared = session.openCursor("declared", nullptr, {}, true, true);
   // Both cursors were opened with the same flags. The declared query is what marks this one as
   // made by DECLARE, and the portal has none.
   declared.declaredQuery = std::make_shared<QueryStandIn>();
   EXPECT_EQ(session.closeDeclaredCursors(), 1u);
   EXPECT_EQ(session.findCursorByName("declared"), nullptr);
   EXPECT_NE(session.findCursorByName("portal"), nullptr);
   EXPECT_EQ(statement.attachedCursors.size(), 1u);
}

TEST_F(SessionCursors, CloseAllEmptiesTheSlotListAndDetachesEveryStatement) {
   PreparedStatement& statement = prepare("s");
   session.openCursor("a", &statement, {}, true, true);
   session.openCursor("b", nullptr, {}, false, false);
   // With false the flags of the cursors do not matter and all of them close.
   EXPECT_EQ(session.closeCursors(false), 2u);
   EXPECT_TRUE(statement.attachedCursors.empty());
   // The list has no slot 0 any more, so even the lowest handle must be refused as an unknown
   // cursor.
   EXPECT_EQ(sqlstateOf([&] { session.getCursor(0, 0); }), "34000");
   // This would fail with 34000 if the statement still held the handle of its closed portal.
   session.deallocatePreparedStatement("s");
   EXPECT_EQ(session.findPreparedStatement("s"), nullptr);
   EXPECT_EQ(session.openCursor("c", nullptr, {}, false, false).id, 0u);
}

TEST_F(SessionCursors, DeallocatingAStatementClosesItsPortalsOrNothingWhenOneIsStale) {
   PreparedStatement& statement = prepare("s");
   session.openCursor("a", &statement, {}, true, true);
   // Takes slot 1 and cookie 1, the handle that goes stale below.
   session.openCursor("b", &statement, {}, true, true);
   session.openCursor("other", nullptr, {}, false, false);
   // A handle the statement kept for a cursor closed without detaching is stale.
   session.closeCursor(1, 1, false);
   EXPECT_EQ(sqlstateOf([&] { session.deallocatePreparedStatement("s"); }), "34000");
   // The handle of "a" was good and came first, yet the cursor is still open: the handles are all
   // checked before the first cursor is closed. The statement also survives the failed call.
   EXPECT_NE(session.findCursorByName("a"), nullptr);
   ASSERT_NE(session.findPreparedStatement("s"), nullptr);

   PreparedStatement& fresh = prepare("t");
   // Reuses slot 1 with a new cookie, so the stale handle that "s" still keeps does not match this
   // cursor.
   session.openCursor("c", &fresh, {}, true, true);
   session.openCursor("d", &fresh, {}, true, true);
   session.deallocatePreparedStatement("t");
   EXPECT_EQ(session.findCursorByName("c"), nullptr);
   EXPECT_EQ(session.findCursorByName("d"), nullptr);
   // Deallocating closes the cursors attached to the statement and leaves those that belong to
   // none.
   EXPECT_NE(session.findCursorByName("other"), nullptr);
   EXPECT_EQ(session.findPreparedStatement("t"), nullptr);
}

}
}
