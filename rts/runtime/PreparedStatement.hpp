// The prepared statements and portals (cursors) a session holds for the extended query protocol.
#pragma once

#include "cts/codegen/types/Type.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace norda {

class Statement;

// A statement prepared under a name; the empty name is the unnamed statement.
struct PreparedStatement {
   std::string name;
   // The statement text as the client sent it.
   std::string text;
   // The parameter type OIDs the client declared, in order (0 = unknown).
   std::vector<uint32_t> declaredParameterOids;
   // The types of its parameters, declared or deduced; a Bind's values are converted to them.
   std::vector<Type> parameterTypes;
   // The compiled statement; none for a text without a statement.
   std::shared_ptr<Statement> statement;
   // A query with $n parameters: its statement is compiled with each of them NULL, which describes
   // it, and each Bind compiles the text again with its values into the portal's own statement.
   bool compiledPerBind = false;
   // The current roles of the session when it was prepared (Session::getCurrentRolesKey): a
   // statement compiled once is compiled again when they have changed since.
   std::string checkedRoles;
   // Accumulated figures in milliseconds: compilation, the latch wait while compiling, execution.
   double compilationTime = 0;
   double compileLatchWait = 0;
   double executionTime = 0;
   // The handles of the cursors bound from it, as (cursor id, cursor cookie).
   std::vector<std::pair<uint32_t, uint32_t>> portals;

   // The number of parameters a Bind must supply.
   size_t getParameterCount() const { return std::max(parameterTypes.size(), declaredParameterOids.size()); }
};

// A cursor: a declared cursor, or a portal (a prepared statement bound to its parameter values).
struct Cursor {
   // The tags under which an execution of a cursor's statement receives the cursor's id and
   // cookie, the number of rows to fetch and the fetch direction.
   static const uint32_t CursorIdTag;
   static const uint32_t CursorCookieTag;
   static const uint32_t FetchLimitTag;
   static const uint32_t FetchDirectionTag;
   // The direction code of a fetch of the next n rows.
   static constexpr uint64_t FetchForwardCount = 9;

   std::string name;
   // The slot of the session's cursor table and the session-wide number that, with the id,
   // names this cursor for its life.
   uint32_t id = 0;
   uint32_t cookie = 0;
   // Closed when its transaction commits or rolls back: every portal, and a declared cursor
   // when its statement says so.
   bool closedAtTransactionEnd = false;
   // The statement it was bound from, or null; the session keeps it alive as long as the cursor.
   PreparedStatement* statement = nullptr;
   // The result format codes of the Bind, as sent.
   std::vector<uint16_t> resultFormatCodes;
   // The statement compiled with the Bind's parameter values, which Execute runs; null when
   // the prepared statement has no parameters and runs as compiled.
   std::shared_ptr<Statement> boundStatement;
   // The statement returns rows that a RowDescription describes.
   bool hasRowDescription = false;
   // Set once the portal's statement has run. Its rows, each a whole DataRow message, are
   // stored by an execution that sends them in parts; later executions send the rest from
   // here without running the statement again. fetchPosition counts the rows sent.
   std::vector<std::string> materializedRows;
   bool materialized = false;
   size_t fetchPosition = 0;

   bool hasBeenMaterialized() const { return materialized; }
   bool hasFetchedAllRows() const { return materialized && fetchPosition >= materializedRows.size(); }
};

}
