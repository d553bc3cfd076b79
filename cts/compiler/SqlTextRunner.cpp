// The SQL-text runner: the statements of a text taken the road of the server's simple query, and the
// session's own statements and catalog conversions for the run time.
#include "cts/compiler/SqlTextRunner.hpp"

#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "cts/compiler/CompilationOptions.hpp"
#include "cts/compiler/Compiler.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/StatementSplitting.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "rts/statement/Statement.hpp"
#include "rts/transaction/Transaction.hpp"

#include <utility>

namespace norda {

namespace {

// Turns SQL text into executed statements. The text is split, and each piece is parsed into an
// arena, compiled with the session's plan cache and run before the next one is looked at. The
// installation object offers this path to the run time through SessionSqlRunner and collects
// values with a callback where the caller wants them back. The catalog conversions and the table
// lookup need a Schema and share one checked downcast to it.
constexpr const char* modulePath = "cts/compiler/SqlTextRunner";

const Schema& schemaOf(const DatabaseCatalog& catalog) {
   auto* schema = dynamic_cast<const Schema*>(&catalog);
   if (!schema)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "the session database has no SQL catalog"));
   return *schema;
}

// The const overload does the check. The cast only takes back the const that as_const added, so
// the object was mutable from the start.
Schema& schemaOf(DatabaseCatalog& catalog) { return const_cast<Schema&>(schemaOf(std::as_const(catalog))); }

}

void executeSqlText(std::string_view text, Transaction& transaction, std::unique_ptr<Consumer> consumer) {
   sqlparser::StatementSplit split = sqlparser::splitStatements(text);
   // The statement holding unreadable input runs too, so that its parse reports the error.
   if (split.unreadable) split.statements.push_back(*split.unreadable);
   // The unreadable piece sits last, so the statements before it have run and committed by the
   // time its parse fails.
   for (std::string_view statementText : split.statements) {
      // A moved-from unique_ptr is null, which is why the loop can move the same variable on every
      // pass.
      executeSqlStatement(statementText, transaction, std::move(consumer));
      // If the third statement of a text throws, the first two stay committed and this line is
      // skipped for the third, whose transaction the caller must settle.
      transaction.commit();
   }
}

void executeSqlStatement(std::string_view text, Transaction& transaction, std::unique_ptr<Consumer> consumer) {
   // The arena is declared before the compiler that works on its parse result, so it is also
   // destroyed after it.
   sqlparser::ParserArena arena;
   Compiler::parse(text, arena);
   Compiler compiler(&transaction, arena.getParseResult());
   CompilationOptions options(transaction.getSession().getGlobalInfrastructure().getPlanCache(), 0);
   options.consumer = std::move(consumer);
   std::unique_ptr<Statement> statement = compiler.compile(options);
   ExecutionInputInfo input;
   // This call runs the statement as well as latching for it; no separate execution step follows.
   statement->acquireLatches(transaction, input);
}

// install returns the runner it replaces. Nested installations must end in reverse order of
// creation, or a destructor puts back a runner that is already gone.
SessionSqlRunnerInstallation::SessionSqlRunnerInstallation() : previous(SessionSqlRunner::install(this)) {}

SessionSqlRunnerInstallation::~SessionSqlRunnerInstallation() { SessionSqlRunner::install(previous); }

void SessionSqlRunnerInstallation::run(const std::string& text, Transaction& transaction, bool withResultConsumer) {
   executeSqlText(text, transaction, withResultConsumer ? std::make_unique<DebugConsumer>(true) : nullptr);
}

std::vector<std::string> SessionSqlRunnerInstallation::query(const std::string& text, Transaction& transaction) {
   // Rows are appended one after another without a separator: two rows of three columns come back
   // as six strings, so the caller must know the column count.
   std::vector<std::string> values;
   // Every column but a bigint arrives as the bytes of a JSON value.
   executeSqlText(text, transaction, std::make_unique<CallbackConsumer>([&values](std::vector<SqlValue> row) {
      for (const SqlValue& value : row) values.push_back(value.getPayload());
   }));
   return values;
}

void SessionSqlRunnerInstallation::convertToPersistedCatalog(DatabaseCatalog& catalog, std::string_view ownerRoleName,
   std::string_view userNamespaceName) {
   schemaOf(catalog).convertToPersistedSchema(ownerRoleName, userNamespaceName);
}

void SessionSqlRunnerInstallation::convertToSessionCatalog(DatabaseCatalog& catalog) {
   schemaOf(catalog).convertToTempSchema();
}

bool SessionSqlRunnerInstallation::hasTable(const DatabaseCatalog& catalog, std::string_view name) {
   const Schema& schema = schemaOf(catalog);
   const auto& relations = schema.getRelations();
   for (uint64_t slot = 0; slot < relations.size(); ++slot) {
      const Relation& relation = relations[static_cast<SchemaObjectId>(slot)];
      // Dropped relations keep their slot, so the flag is tested as well as the name. The
      // namespace plays no part: a live relation of that name in any of them counts.
      if (!relation.dropped.load(std::memory_order_acquire) && relation.name == name) return true;
   }
   return false;
}

}
