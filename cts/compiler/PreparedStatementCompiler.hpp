// Compilation of PREPARE and DEALLOCATE.
#pragma once

#include <memory>

namespace norda {

struct CompilationOptions;
struct PreparedStatement;
class Session;
class Statement;
class TransactionBase;
namespace sqlparser {
struct Node;
}

// The statement that prepares the compiled query under its name; null for every other statement.
std::unique_ptr<Statement> compilePrepareStatement(TransactionBase* transaction, const sqlparser::Node& statement,
   CompilationOptions& options);
// What a prepared statement keeps of the options it was compiled with, for compiling it again: their
// clone for the transaction, or null when their consumer does not share compiled code.
std::shared_ptr<CompilationOptions> keepCompilerContext(TransactionBase& transaction, const CompilationOptions& options);
// The query that delivers rows of a cursor that the execution of the statement, compiled in cursor form
// with the options, fills: null for a statement that returns no rows or whose row is a constant result
// (its execution sends it and fills nothing).
std::shared_ptr<Statement> compileFetchStatementFor(TransactionBase* transaction, const Statement* statement,
   const CompilationOptions& options);
// The statement of a DEALLOCATE tree; null for every other statement.
std::unique_ptr<Statement> compileDeallocateStatement(const sqlparser::Node& statement);

// Whether a query prepared without parameters, compiled once, must be analysed again before it
// runs: what the session gives a compilation (roles, search paths, code-generation settings)
// differs from what it was compiled under, or a catalog object it reads or writes changed since (a
// DDL change, a drop, a grant or revoke), or its analysis read values of that moment into its plan
// (SHOW's settings, the log files norda_log reads).
bool needsRecompilation(const PreparedStatement& prepared, const Session& session);

// Whether each run of the prepared statement compiles its text anew: a catalog change names its objects as
// they are when it runs, while the statement compiled when it was prepared holds the entries of that moment,
// which a drop, a rename or a new object under the name leaves behind.
bool compiledForEachRun(const PreparedStatement& prepared);

// Refuses (0A000) a statement compiled anew for a prepared one whose rows the old one's description no longer
// describes: other columns, names or types as a client sees them. Its clients were told that description. With
// valueDigits, a numeric column may take other precision and scale: those of values compiled into it.
void checkResultShapeKept(const Statement* prepared, const Statement* compiled, bool valueDigits = false);

// Compiles the prepared text again in the transaction as it was prepared (reading its parameters
// when it runs where it can), under the session's current inputs, with a clone of the record's
// compiler context, or with the fallback (whose consumer the caller installs) when it keeps none.
// Code compiled against changed catalog objects is replaced; otherwise the new statement replaces
// the record's only when its plan-cache key text differs from the old one's. A replacement logs
// "prep-stmt-recompiled"; rows of another shape raise (checkResultShapeKept). A failure leaves the record as it was.
void recompilePreparedStatement(TransactionBase* transaction, PreparedStatement& prepared, CompilationOptions& fallback);

}
