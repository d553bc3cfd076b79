// DECLARE, FETCH, MOVE and CLOSE: the statements of the cursors a session declares by name.
#pragma once

#include "cts/compiler/QueryInterfaceStatement.hpp"
#include "rts/statement/Statement.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace norda {

class DeclareCursor final : public Statement {
   public:
   // The query is a compiled query statement in cursor form: it stores its rows in the cursor
   // its execution names and describes them.
   DeclareCursor(std::string name, std::shared_ptr<QueryInterfaceStatement> query, bool withHold, bool scrollable, bool binary)
      : name(std::move(name)), query(std::move(query)), withHold(withHold), scrollable(scrollable), binary(binary) {}

   // Creates the cursor and fills it with every row of the query, which it runs with the
   // caller's input; a failure leaves no cursor. 42P03 when the session has a cursor of the
   // name; 25P01 for a cursor without WITH HOLD outside a transaction block. Returns 0.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return StatementKind::DeclareCursor; }
   bool allowsSpooling() const override { return false; }
   // The query takes its own latches when it runs.
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Unlatched}; }
   std::string getPlanText() const override { return query->getPlanText(); }

   private:
   std::string name;
   std::shared_ptr<QueryInterfaceStatement> query;
   bool withHold;
   bool scrollable;
   bool binary;
};

// FETCH and MOVE; a FETCH describes the cursor's rows, a MOVE returns none.
class FetchCursor final : public QueryInterfaceStatement {
   public:
   // The cursor as its name was looked up when the statement was compiled; direction is a
   // Cursor::Direction code and count the form's n (0 when it has none). A FETCH runs scan, the
   // compiled scan of the cursor's rows, which encodes them in the formats of its execution.
   FetchCursor(bool move, uint32_t cursorId, uint32_t cursorCookie, int32_t direction, int64_t count, std::unique_ptr<Statement> scan)
      : move(move), cursorId(cursorId), cursorCookie(cursorCookie), direction(direction), count(count), scan(std::move(scan)) {}

   // Moves the cursor and, for FETCH, sends the rows it passed in the order of the move;
   // returns their number. 34000 when the cursor was closed; for a NO SCROLL cursor asked
   // to move backwards (55000), which then stays where it was.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return move ? StatementKind::Move : StatementKind::Fetch; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Unlatched}; }

   private:
   bool move;
   uint32_t cursorId;
   uint32_t cursorCookie;
   int32_t direction;
   int64_t count;
   std::unique_ptr<Statement> scan;
};

class CloseCursor final : public Statement {
   public:
   // CLOSE of the cursor looked up when the statement was compiled.
   CloseCursor(uint32_t cursorId, uint32_t cursorCookie) : cursorId(cursorId), cursorCookie(cursorCookie), all(false) {}
   // CLOSE ALL.
   CloseCursor() : cursorId(0), cursorCookie(0), all(true) {}

   // Closes the cursor, 34000 when it is closed already; CLOSE ALL closes every declared cursor
   // (the protocol's portals stay with their messages). Returns 0.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return all ? StatementKind::CloseAllCursors : StatementKind::CloseCursor; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Shared}; }

   private:
   uint32_t cursorId;
   uint32_t cursorCookie;
   bool all;
};

}
