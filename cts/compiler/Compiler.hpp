// The statement compiler's entry points: parsing a statement text and compiling its syntax into an executable statement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace norda {

class ExperimentalFeature;
class Statement;
class TransactionBase;
template <class T>
class Setting;

namespace sqlparser {
class ScannedStatement;
struct StatementNode;
}

extern Setting<bool> logQueries;            // log_queries
extern Setting<bool> logTiming;             // log_timing
extern Setting<bool> useSpoolingOperators;  // use_spooling_operators
extern ExperimentalFeature savepointFeature; // experimental_savepoint

// The options of one compilation and what it reports back.
struct CompilationOptions {
   // Always set.
   static constexpr uint32_t defaultMode = 3;
   // The transaction failed or was canceled: only transaction-control statements are compiled.
   static constexpr uint32_t transactionControlOnly = 8;

   uint32_t mode = defaultMode;
   // 0 disabled, 1 not run yet, 2 cache hit, 3 cache miss, 4 cache hit invalid.
   uint32_t planCacheStatus = 0;
   uint32_t planCacheHitCount = 0;
};

// Compiles one parsed statement in a transaction.
class Compiler {
   public:
   // Scans the text into the result; raises the scanner's syntax errors.
   static void parse(std::string_view text, sqlparser::ScannedStatement& result);
   // The byte ranges (offset, length) of the password literals in a CREATE or ALTER of a
   // role or user, in text order; text is the statement text the node was parsed from.
   static std::vector<std::pair<size_t, size_t>> findPasswordLiterals(const sqlparser::StatementNode& statement,
      std::string_view text);

   Compiler(TransactionBase* transaction, const sqlparser::StatementNode* statement);
   ~Compiler();

   // The executable statement. Transaction-control statements compile here; every other
   // statement needs the SQL compiler, which this server does not have yet: 0A000. Under
   // transactionControlOnly, any other statement gives none.
   std::unique_ptr<Statement> compile(CompilationOptions& options);

   // Milliseconds spent waiting for the database latch while compiling.
   double databaseLatchWait = 0;

   private:
   TransactionBase* transaction;
   const sqlparser::StatementNode* statement;
};

}
