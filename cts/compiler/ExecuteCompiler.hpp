// Compilation of EXECUTE name [(values)] into the statement that runs the session's prepared statement.
#pragma once

#include "cts/algebra/SqlValue.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norda {

class ExecuteStatement;
struct PreparedStatement;
class Session;
class Statement;
class TransactionBase;
struct CompilationOptions;
namespace sqlparser {
struct Node;
}

// The statement of an EXECUTE tree; null for every other statement. A prepared statement that
// takes parameters is compiled again now with the values, each converted to its parameter's type:
// 26000 for an unknown name, 42601 for a value that is not constant or a wrong number of values.
std::unique_ptr<Statement> compileExecuteStatement(TransactionBase* transaction, const sqlparser::Node& statement,
   CompilationOptions& options);

// The EXECUTE a Bind makes of the prepared statement with its values, already of its parameters'
// types, for the portal of that name: the statement is compiled again first when it must be (its
// roles or catalog objects changed); the values are packed for code that reads them when it runs, or
// compiled into the EXECUTE's own statement where the prepared one needs them at compile time or
// valuesCompiledIn says a value is not of its parameter's type.
// The options (the caller installs their consumer) serve those compilations where the record keeps
// no compiler context. valueDigits lets the numeric columns take the digits of such values.
std::unique_ptr<ExecuteStatement> compileProtocolExecute(TransactionBase* transaction, PreparedStatement& prepared,
   std::vector<SqlValue> values, std::string portalName, CompilationOptions& options, bool valuesCompiledIn, bool valueDigits = false);

// Whether the prepared statement's rows have a regclass column, whose text names a relation only under the latch
// its statement took when compiled: a statement compiled with its values latches the relations they name.
bool outputsRegClass(const PreparedStatement& prepared);

// The value of a parameter declared numeric that took the numeric type target from its context: the decimal text as
// the numeric of its own digits where target would round it or cannot hold its digits before the point, or with
// otherPlaces where it has other places than target (a result computed from it shows the value's places, as
// PostgreSQL's, whose numeric parameter has no scale of its own), to be compiled into the statement; none where
// target holds it as it is (or the text is no number a numeric holds).
std::optional<SqlValue> numericWithOwnDigits(std::string_view text, Type target, bool otherPlaces = false);

// The prepared statement whose fetch statement reads the cursors that the EXECUTE fills: the one its
// chain of EXECUTEs runs; null where the chain runs a statement compiled with an EXECUTE's values, and
// where it names a missing statement or loops (the EXECUTE reports that when it runs).
PreparedStatement* fetchSourceOf(const ExecuteStatement& execute, Session& session);
// The query that reads the cursor of a portal over the EXECUTE: the fetch statement of fetchSourceOf,
// else one compiled for the statement compiled with the values; null where what runs fills no cursor.
std::shared_ptr<Statement> compilePortalFetch(TransactionBase* transaction, const ExecuteStatement& execute, CompilationOptions& options);

}
