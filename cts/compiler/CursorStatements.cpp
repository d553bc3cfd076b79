// Running DECLARE, FETCH, MOVE and CLOSE: a declared cursor keeps every row of its query as tuples and moves over them.
#include "cts/compiler/CursorStatements.hpp"

#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/PreparedStatement.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"

namespace norda {

// Runs the cursor statements against cursors held by the session. DECLARE opens the cursor first
// and then runs its query, which learns from the tags in the execution input which cursor to fill;
// FETCH passes its move to the compiled scan through the same kind of tags. Cursors are addressed
// by id and cookie together. A failed fill closes the cursor again before the error goes on.
uint64_t DeclareCursor::execute(TransactionBase& transaction, ExecutionInputInfo& input) {
   Session& session = transaction.getSession();
   if (!withHold && !transaction.explicitBlock)
      throw RuntimeException(makeSqlstate("25P01"), LocalizedString("rts/statement/DeclareCursor",
         "DECLARE CURSOR can only be used in transaction blocks"));
   if (session.findCursorByName(name))
      throw RuntimeException(makeSqlstate("42P03"), LocalizedString("rts/statement/DeclareCursor", "cursor '{0}' already exists", name));
   Cursor& cursor = session.openCursor(name, nullptr, {}, true, !withHold);
   cursor.declaredQuery = query;
   cursor.scrollable = scrollable;
   cursor.binary = binary;
   cursor.closedAtRollback = withHold;
   uint32_t id = cursor.id, cookie = cursor.cookie;
   input.storeUInt64(Cursor::CursorIdTag, id);
   input.storeUInt64(Cursor::CursorCookieTag, cookie);
   input.storeUInt64(Cursor::FetchLimitTag, 0);
   try {
      query->acquireLatches(transaction, input);
   } catch (const RuntimeException&) {
      session.closeCursor(id, cookie, true);
      throw;
   }
   return 0;
}

uint64_t FetchCursor::execute(TransactionBase& transaction, ExecutionInputInfo& input) {
   Cursor& cursor = transaction.getSession().getCursor(cursorId, cursorCookie);
   // The move is tried first to learn where it leads, and the old position allows it to be undone.
   int64_t before = cursor.position;
   int64_t first = -1, last = -1;
   int64_t rows = cursor.moveCursor(direction, count, first, last);
   // Going back, or fetching the current row again, needs a cursor that scrolls.
   if (!cursor.scrollable && (cursor.position < before || (cursor.position == before && rows > 0))) {
      cursor.position = before;
      RuntimeException error(makeSqlstate("55000"), LocalizedString("rts/statement/FetchCursor", "cursor can only scan forward"));
      error.hint = LocalizedString("rts/statement/FetchCursor", "Declare it with SCROLL option to enable backward scan.");
      throw error;
   }
   // A MOVE keeps the new position and ends here, so its null scan is never used.
   if (move) return static_cast<uint64_t>(rows);
   // The scan makes the same move and delivers the rows it passes.
   cursor.position = before;
   // The tags must be stored before the scan runs, since it repeats the move from them, starting
   // at the restored position.
   input.storeUInt64(Cursor::FetchLimitTag, static_cast<uint64_t>(count));
   input.storeUInt64(Cursor::CursorIdTag, cursorId);
   input.storeUInt64(Cursor::CursorCookieTag, cursorCookie);
   input.storeUInt64(Cursor::FetchDirectionTag, static_cast<uint64_t>(static_cast<int64_t>(direction)));
   return scan->acquireLatches(transaction, input).rowCount;
}

uint64_t CloseCursor::execute(TransactionBase& transaction, ExecutionInputInfo&) {
   Session& session = transaction.getSession();
   // For CLOSE ALL the id and cookie are just zeros and are not read.
   if (all)
      session.closeDeclaredCursors();
   else
      session.closeCursor(cursorId, cursorCookie, true);
   return 0;
}

}
