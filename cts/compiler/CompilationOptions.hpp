// What the caller of one compilation permits and provides: the result consumer, the plan-cache
// lookup and the statement and client-stream flags; the compiler writes the lookup's outcome back.
#pragma once

#include "cts/algebra/SqlValue.hpp"
#include "rts/types/ParameterComparison.hpp"
#include "rts/types/Type.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norda {

class CompiledQueryStatement;
struct CompiledStatementContext;
struct CompilationOptions;
class Consumer;
class PlanCache;
class Transaction;
class TransactionBase;
namespace algebra {
class ExecutionTarget;
}

enum class PlanCacheStatus : uint32_t { Disabled = 0, NotRunYet = 1, Hit = 2, Miss = 3, HitInvalid = 4 };

// "disabled", "not run yet", "cache hit", "cache miss", "cache hit invalid".
const char* getPlanCacheStatusName(PlanCacheStatus status);

// One statement's lookup in the process-wide plan cache.
struct PlanCacheLookup {
   // Disabled when asked to be or when the cache does not cache, else not run yet.
   PlanCacheLookup(PlanCache& cache, bool disable);

   // Builds the key of the optimized plan as the compilation in the transaction would compile
   // it (the catalogs it reads by identity, what the session and the options give code generation,
   // the plan) and looks it up. A valid entry: a hit, and its clone stamped for the transaction.
   // An entry whose catalog objects changed since it was compiled is removed: a hit invalid.
   // Otherwise a miss. Disabled lookups, compilations outside a session and compilations for a
   // consumer that does not share compiled code find nothing and become disabled.
   // literalTypes: the parameters the plan's lifted constants became (liftLiterals), after its own.
   std::unique_ptr<CompiledQueryStatement> lookup(TransactionBase* transaction, const algebra::ExecutionTarget& plan,
      const CompiledStatementContext& context, const CompilationOptions& options, const std::vector<Type>& literalTypes = {});
   // Whether lookup would look: not disabled, in a session, for a consumer that shares compiled code.
   bool applies(TransactionBase* transaction, const CompilationOptions& options) const;
   // The entry under a key an earlier lookup built for the same compilation, when it is still valid
   // for the transaction: a hit, as lookup would have found it, with the catalogs that key lists.
   // Anything else finds nothing and leaves the lookup as it was, for lookup to run.
   std::unique_ptr<CompiledQueryStatement> lookupKnownKey(Transaction& transaction, const std::string& knownKeyText,
      const std::vector<uint64_t>& knownCatalogs);
   // After a miss or an invalid hit: caches a clone of the compiled statement under the key,
   // unless another compilation has cached one meanwhile.
   void insert(const CompiledQueryStatement& statement);

   // Not owned: the cache outlives every lookup.
   PlanCache* cache;
   // The catalogs the statement reads, ascending and distinct; empty until a lookup runs.
   std::vector<uint64_t> catalogs;
   uint64_t keyHash = 0;
   std::string keyText;
   PlanCacheStatus status;
   // After a hit, the entry's hits including this one.
   uint32_t hitCount = 0;
};

struct CompilationOptions {
   enum Flags : uint8_t {
      // The statement may read the client's input stream (COPY ... FROM STDIN).
      AllowStdin = 1,
      // The statement may write the client's output stream (COPY ... TO STDOUT).
      AllowStdout = 2,
      // Only a statement that ends a failed transaction block (COMMIT, ROLLBACK, ROLLBACK TO) is compiled; any
      // other gives no statement.
      OnlyTransactionControl = 8,
   };

   // Without a cache the options have no lookup. The caller installs the consumer.
   CompilationOptions(PlanCache* cache, uint8_t flags);
   CompilationOptions(const CompilationOptions&) = delete;
   CompilationOptions& operator=(const CompilationOptions&) = delete;
   // The lookup goes before the consumer.
   ~CompilationOptions();

   // Options with the same flags, a copy of the lookup and the consumer's clone for the
   // transaction; a failure leaves nothing behind. The consumer must be installed.
   std::unique_ptr<CompilationOptions> clone(TransactionBase& transaction) const;

   // Disabled and 0 without a lookup.
   PlanCacheStatus getPlanCacheStatus() const;
   uint32_t getPlanCacheHitCount() const;

   std::unique_ptr<Consumer> consumer;
   std::optional<PlanCacheLookup> planCacheLookup;
   uint8_t flags;

   // The $n parameters of a query or data modification. The declared types come first; further
   // parameters take the type their context gives them, text when it gives none. With values each
   // parameter is compiled as its value, a constant. Without values a statement that uses a
   // parameter is refused (42P02) unless bindLater is set: it is then compiled once with parameters
   // that its code reads when it runs (runTimeParameters), or, where a part of it needs a value at
   // compile time, with each parameter a NULL of its type, to be described and compiled again once
   // its values are known.
   std::vector<Type> declaredParameterTypes;
   // Per parameter, whether the client declared it numeric, which declaredParameterTypes leaves unknown.
   std::vector<bool> numericDeclaredParameters;
   std::optional<std::vector<SqlValue>> parameterValues;
   bool bindLater = false;
   // The cursor form of a query that returns rows: a CursorCreate right below the root stores its
   // rows in the cursor its execution names and delivers none. Declared (DECLARE): even a row of
   // constants runs as generated code, which fills the cursor. Prepared (PREPARE, Parse): a row of
   // constants stays the consumer's constant result, and an execution that names no cursor passes
   // its rows on as a plain query does.
   enum class CursorForm : uint8_t { None, Declared, Prepared };
   CursorForm cursorForm = CursorForm::None;
   // Written by the compilation: the parameters' types, declared or deduced, and whether the
   // statement uses any (it is then compiled with NULL parameters unless values were given).
   std::vector<Type> parameterTypes;
   // Per parameter, the type its description gives where that is not its own (unknown then).
   std::vector<Type> describedParameterTypes;
   // Per parameter, how one that occurs once is compared with a numeric value (None otherwise; may be shorter).
   std::vector<ParameterComparison> parameterComparisons;
   bool usesParameters = false;
   // With bindLater: the statement was compiled once and reads its parameters from the execution's
   // parameter block (ExecutionInputInfo::getParameters), packed in parameterTypes.
   bool runTimeParameters = false;
};

}
