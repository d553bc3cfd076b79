// Query texts compiled again without their analysis and optimisation: the inputs a compilation is
// known by, and the plan-cache hit they find.
#include "cts/compiler/KnownQueryText.hpp"

#include "cts/algebra/result/Consumer.hpp"
#include "cts/compiler/CompilationOptions.hpp"
#include "cts/compiler/CompiledQueryStatement.hpp"
#include "cts/compiler/QueryLatchSets.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "rts/database/Database.hpp"
#include "rts/runtime/session/PlanCache.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <typeinfo>

namespace norda {

namespace {

// Objects whose contents the analysis may read beyond what their catalog's snapshot stamps.
bool readsExternalObjects(const CompiledQueryStatement& statement) {
   // Looks through the entries the statement latches for reading; a single external table or
   // stream is enough to keep the text from being remembered.
   for (const RuntimeQualifiedSchemaObjectId& object : statement.getLatchSets().reads)
      if (object.kind == SchemaEntryKind::ExternalTable || object.kind == SchemaEntryKind::ExternalStream) return true;
   return false;
}

}

// Each condition guards the ones after it: the lookup is tested before its status is read, the
// consumer before it is asked about sharing. A null base fails the cast and ends in the same empty
// result.
std::optional<KnownQueryText> KnownQueryText::of(TransactionBase* base, const sqlparser::Node& statement,
   const CompilationOptions& options, const std::vector<Type>& parameterTypes) {
   auto* transaction = dynamic_cast<Transaction*>(base);
   Session* session = transaction ? transaction->tryGetSession() : nullptr;
   const std::optional<PlanCacheLookup>& lookup = options.planCacheLookup;
   if (!session || !lookup || lookup->status == PlanCacheStatus::Disabled || !options.consumer ||
      !options.consumer->sharesCompiledCode() || options.parameterValues || !parameterTypes.empty() ||
      !options.numericDeclaredParameters.empty() || !statement.begin || statement.end <= statement.begin ||
      !SemanticAnalysis::isQuery(statement))
      return std::nullopt;
   // Its own uncommitted changes are part of what the transaction sees, and no snapshot stamps them.
   if (transaction->dirty()) return std::nullopt;
   // The text is a view into the statement's source and the transaction and session are held by
   // reference, so the result must not outlive them.
   KnownQueryText known(*transaction, *session, std::string_view(statement.begin, statement.end - statement.begin));
   // The consumer's class and the options decide what the plan delivers to and how it is wrapped.
   known.optionsText = "|consumer:";
   // The class name tells consumer types apart, not single consumers. With flags 5, cursor form 0
   // and no late binding, the text ends in ";flags:5;cursor:0;now".
   known.optionsText += typeid(*options.consumer).name();
   known.optionsText += ";flags:";
   known.optionsText += std::to_string(options.flags);
   known.optionsText += ";cursor:";
   known.optionsText += std::to_string(static_cast<unsigned>(options.cursorForm));
   known.optionsText += options.bindLater ? ";later" : ";now";
   // Taken now, before any compilation, so that remember later records the state the compilation
   // started from.
   known.snapshots = catalogSnapshotsOf(*transaction);
   return known;
}

// The catalog's address serves only as its identity. Entries follow the transaction's database
// order, which catalogsUnchangedSince relies on when it compares position by position.
std::vector<std::pair<const void*, uint64_t>> KnownQueryText::catalogSnapshotsOf(const Transaction& transaction) {
   std::vector<std::pair<const void*, uint64_t>> snapshots;
   for (size_t i = 0; i < transaction.getDatabaseCount(); ++i) {
      const DatabaseCatalog& catalog = transaction.getDatabase(i).getCatalog();
      snapshots.emplace_back(&catalog, transaction.getVisibilityBySchema(catalog));
   }
   return snapshots;
}

bool KnownQueryText::catalogsUnchangedSince(const Transaction& transaction, const std::vector<std::pair<const void*, uint64_t>>& snapshots) {
   // Equal counts also keep the index passed to getDatabase below in range.
   if (snapshots.size() != transaction.getDatabaseCount()) return false;
   for (size_t i = 0; i < snapshots.size(); ++i) {
      Database& database = transaction.getDatabase(i);
      const DatabaseCatalog& catalog = database.getCatalog();
      const auto& [compiledCatalog, compiledAt] = snapshots[i];
      if (compiledCatalog != &catalog) return false;
      uint64_t now = transaction.getVisibilityBySchema(catalog);
      if (now == compiledAt) continue;
      // With compiledAt 10: now 8 fails, as the transaction sees an older state; now 15 fails if
      // the last catalog change was at 12, and passes if it was at 9, since only rows were
      // committed. A change at 20, which this transaction does not see yet, fails too.
      if (now < compiledAt || transaction.getTransactionManager(database).getLastCatalogChangeTime() > compiledAt) return false;
   }
   return true;
}

const std::string& KnownQueryText::getInputs() const {
   // Built on first use and then kept, so compile and remember on one object compare and store the
   // same inputs.
   if (!inputs) inputs = session.getAnalysisInputsKey() + optionsText;
   return *inputs;
}

// Expects options that passed the tests in of, since the plan cache lookup is used without testing
// it again. A null result leaves the caller to compile the text in full.
std::unique_ptr<Statement> KnownQueryText::compile(CompilationOptions& options) const {
   const AnalysedQuery* analysed = session.getAnalysedQueries().find(text);
   // Whole snapshots: a plan for one run reads the columns' null counts, which commits of rows change.
   if (!analysed || analysed->snapshots != snapshots || analysed->inputs != getInputs()) return nullptr;
   // Knowing the text is not enough: the plan itself must still be found in the cache under the
   // remembered key.
   std::unique_ptr<CompiledQueryStatement> query = options.planCacheLookup->lookupKnownKey(transaction, analysed->planCacheKey, analysed->catalogs);
   if (!query) return nullptr;
   // The cast goes back to the very type remember stored behind this pointer.
   query->setResultDescription(*static_cast<const QueryInterfaceStatement::ResultDescription*>(analysed->resultDescription.get()));
   // What the compilation of a query without parameters tells its caller of them.
   options.parameterTypes.clear();
   options.describedParameterTypes.clear();
   options.parameterComparisons.clear();
   options.usesParameters = false;
   options.runTimeParameters = false;
   return query;
}

// Every unsuitable outcome returns silently; the compiled statement is usable either way and its
// text is simply not remembered.
void KnownQueryText::remember(const Statement& compiled, const CompilationOptions& options) const {
   const auto* query = dynamic_cast<const CompiledQueryStatement*>(&compiled);
   const std::optional<PlanCacheLookup>& lookup = options.planCacheLookup;
   if (!query || !lookup || options.usesParameters || !options.parameterTypes.empty())
      return;
   // Only these three outcomes of the lookup are accepted; under any other status nothing is
   // remembered.
   if (lookup->status != PlanCacheStatus::Hit && lookup->status != PlanCacheStatus::Miss && lookup->status != PlanCacheStatus::HitInvalid)
      return;
   const QueryInterfaceStatement::ResultDescription& description = query->getResultDescription();
   // The key comparison ties the description to this lookup: a statement described under another
   // key would be remembered for the wrong plan.
   if (description.analysedPerRun || description.planCacheKeyText != lookup->keyText || readsExternalObjects(*query)) return;
   AnalysedQuery analysed;
   analysed.inputs = getInputs();
   analysed.snapshots = snapshots;
   analysed.planCacheKey = lookup->keyText;
   analysed.catalogs = lookup->catalogs;
   // A copy, so the remembered entry does not depend on how long the compiled statement lives.
   analysed.resultDescription = std::make_shared<const QueryInterfaceStatement::ResultDescription>(description);
   session.getAnalysedQueries().remember(text, std::move(analysed), planCacheSize.get());
}

}
