// The prepared statements and portals (cursors) a session holds for the extended query protocol.
#pragma once

#include "rts/types/ParameterComparison.hpp"
#include "rts/types/Type.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace norda {

class Statement;
struct CompilationOptions;

// A statement prepared under a name; the empty name is the unnamed statement.
struct PreparedStatement {
   // A cursor opened over the statement, as (cursor id, cursor cookie).
   struct AttachedCursor {
      uint32_t id;
      uint32_t cookie;
      bool operator==(const AttachedCursor& other) const { return id == other.id && cookie == other.cookie; }
   };

   std::string name;
   // The statement text as the client sent it.
   std::string text;
   // The compiled statement; none for a text without a statement. A query that returns rows is
   // compiled in cursor form: an execution that names a cursor stores its rows there.
   std::shared_ptr<Statement> statement;
   // For a statement in cursor form, the query that delivers rows of such a cursor: a portal takes
   // it at Bind and reads its cursor with it. Replaced together with the statement.
   std::shared_ptr<Statement> fetchStatement;
   // The types of its parameters, declared or deduced; a Bind's values are converted to them.
   std::vector<Type> parameterTypes;
   // Per parameter, the type its description gives where that is not its own (unknown then): that of
   // the character column it fills, whose values arrive as text.
   std::vector<Type> describedParameterTypes;
   // Per parameter, how one that occurs once is compared with a numeric value (None otherwise; may be shorter):
   // a Bind's value that the parameter's numeric type cannot hold then stands for one that compares the same.
   std::vector<ParameterComparison> parameterComparisons;
   // A clone of the options it was compiled with (their consumer, plan cache and flags), which
   // compiling it again uses; null where its consumer does not share compiled code, whose code
   // then serves one execution alone.
   std::shared_ptr<CompilationOptions> compilerContext;
   // The parameter type OIDs a Parse declared, in order (0 = unknown); for PREPARE those of its parameters
   // declared numeric without a precision, if any.
   std::vector<uint32_t> parameterTypeIds;
   // For PREPARE, per parameter, whether its context gave it its type (none declared, or numeric without a
   // precision): a numeric one then takes an EXECUTE's value with the value's own places (may be shorter).
   std::vector<bool> contextTypedParameters;
   // The cursors opened over it, closed when it goes.
   std::vector<AttachedCursor> attachedCursors;
   // What the server keeps with it, in milliseconds: the compilation, the latch wait while
   // compiling, the executions so far; reported with each execution.
   double compilationTime = 0;
   double compileLatchWait = 0;
   double executionTime = 0;
   // A query with $n parameters is compiled once, its code reading their values from the execution's
   // parameter block. Where some part of it needs a value at compile time, its statement is compiled
   // with each of them NULL, which describes it, and each Bind compiles the text again with its values
   // into the portal's own statement: compiledPerBind.
   bool compiledPerBind = false;
   // What the session gave its compilation (Session::getCompilationInputsKey: roles, search paths,
   // code-generation settings): a statement compiled once is analysed again when they have changed.
   std::string checkedInputs;
   // The catalog snapshots of the transaction it was compiled in when that held no uncommitted changes, else none:
   // a Parse of its text into the unnamed statement under the same inputs takes it again while no catalog change has
   // committed after those snapshots (KnownQueryText::catalogsUnchangedSince; commits of rows alone do not count).
   std::vector<std::pair<const void*, uint64_t>> catalogSnapshots;
   // With those snapshots, the session's analysis inputs (Session::getAnalysisInputsKey: the settings its literals
   // were read under, the users): a Parse under others reads the text anew.
   std::string analysisInputs;

   // The number of parameters a Bind must supply.
   size_t getParameterCount() const { return std::max(parameterTypes.size(), parameterTypeIds.size()); }
};

// A cursor: a declared cursor, or a portal (a prepared statement bound to its parameter values).
struct Cursor {
   // The tags under which an execution of a cursor's statement receives the cursor's id and
   // cookie, the number of rows to fetch and the fetch direction.
   static const uint32_t CursorIdTag;
   static const uint32_t CursorCookieTag;
   static const uint32_t FetchLimitTag;
   static const uint32_t FetchDirectionTag;
   // The forms of FETCH and MOVE, in the codes the parser gives them; n is the form's count.
   enum Direction : int32_t {
      Next = 0,
      Prior = 1,
      First = 2,
      Last = 3,
      Absolute = 4, // ABSOLUTE n
      Relative = 5, // RELATIVE n
      Count = 6, // n
      All = 7,
      Forward = 8,
      ForwardCount = 9, // FORWARD n
      ForwardAll = 10,
      Backward = 11,
      BackwardCount = 12, // BACKWARD n
      BackwardAll = 13,
   };
   // The direction code of a fetch of the next n rows.
   static constexpr uint64_t FetchForwardCount = ForwardCount;
   // The row index of a declared cursor: row r is entry r % chunkSize of chunk r / chunkSize.
   static constexpr uint32_t chunkSize = 10000;
   struct Chunk {
      uint8_t* entries[chunkSize];
   };

   std::string name;
   // The slot of the session's cursor table and the session-wide number that, with the id,
   // names this cursor for its life.
   uint32_t id = 0;
   uint32_t cookie = 0;
   // Closed when its transaction commits or rolls back: every portal, and a declared cursor
   // when its statement says so.
   bool closedAtTransactionEnd = false;
   // A WITH HOLD cursor until the transaction that declared it commits: a rollback closes it.
   bool closedAtRollback = false;
   // The statement it was bound from, or null; the session keeps it alive as long as the cursor.
   PreparedStatement* preparedStatement = nullptr;
   // The result format codes of the Bind, as sent.
   std::vector<uint16_t> resultFormatCodes;
   // A portal's EXECUTE of its prepared statement with the Bind's values, which Execute runs.
   std::shared_ptr<Statement> executeStatement;
   // A portal over a statement in cursor form: the query that sends rows of the cursor once an
   // Execute with a row limit has filled it (the EXECUTE fills it then).
   std::shared_ptr<Statement> fetchStatement;
   // A cursor of DECLARE: the query that filled it, which describes its rows. Only these are
   // named by FETCH, MOVE and CLOSE; a portal belongs to the protocol messages.
   std::shared_ptr<Statement> declaredQuery;
   // A declared cursor may move backwards unless it was declared NO SCROLL.
   bool scrollable = true;
   // Declared BINARY: a simple query's FETCH sends its rows in PostgreSQL's binary format.
   bool binary = false;
   // The statement returns rows that a RowDescription describes.
   bool hasRowDescription = false;
   // Set once the cursor's statement has run. The rows of a portal over SHOW, each a whole DataRow
   // message, are kept here; fetches send them from here.
   std::vector<std::string> materializedRows;
   bool materialized = false;
   // Other cursors keep their query's rows as tuples instead, written by the filling query's
   // generated code into memory blocks the cursor owns, and encodes them when a FETCH sends them, in
   // the formats that FETCH asks for. Every chunk but the last is full.
   std::vector<std::unique_ptr<uint8_t[]>> tupleMemory;
   std::vector<std::unique_ptr<Chunk>> chunks;
   int64_t tupleCount = 0;
   // Serialises the workers of the filling query handing over their rows and memory.
   std::mutex mutex;
   // The current row: -1 before the first, the row count after the last.
   int64_t position = -1;

   // Lists the cursor with the prepared statement, which closes it when it goes.
   void attachToStatement(PreparedStatement& prepared) {
      prepared.attachedCursors.push_back({id, cookie});
      preparedStatement = &prepared;
   }
   bool hasBeenMaterialized() const { return materialized; }
   void setMaterialized() { materialized = true; }
   // The cursor (id, cookie) of the calling thread's session; 34000 when it is gone, 25P01 without a session.
   static Cursor* getCursor(uint32_t id, uint32_t cookie);
   // A cursor keeps its rows in one of the two stores; the other is empty.
   int64_t getRowCount() const { return tupleCount + static_cast<int64_t>(materializedRows.size()); }
   // Appends the first count row pointers of chunk: they fill the last chunk first, taken from the
   // tail of the given ones, and the rest stay in chunk, which then joins the index. The cursor takes
   // the memory blocks that hold the rows with them. Safe to call from several threads at once.
   void addChunk(std::unique_ptr<Chunk> chunk, uint32_t count, std::vector<std::unique_ptr<uint8_t[]>>& blocks);
   // Chunk index of the row index, below the number of chunks.
   Chunk* getChunk(uint64_t index) const { return chunks[static_cast<size_t>(index)].get(); }
   // Whether no row is left after the current one.
   bool hasFetchedAllRows() const { return materialized && position + 1 >= getRowCount(); }

   // Moves the cursor as the fetch form (direction, count) does and returns how many rows lie in
   // the range it passes: first and last are the range's ends, visited from first towards last
   // in steps of getIncrement; first is -1 when there is nothing to fetch.
   int64_t moveCursor(int32_t direction, int64_t count, int64_t& first, int64_t& last);
   // +1 or -1: the step from the first to the last row of a fetch.
   static int64_t getIncrement(int32_t direction, int64_t count);
};

}
