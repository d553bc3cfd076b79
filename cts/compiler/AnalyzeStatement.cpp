// Running ANALYZE under shared latches of what it analyses: samples of tables drawn anew, streams'
// statistics queries run and their results installed under each stream's mutex.
#include "cts/compiler/AnalyzeStatement.hpp"

#include "cts/compiler/CatalogEntryLatching.hpp"
#include "cts/infra/ExternalStream.hpp"
#include "cts/infra/Schema.hpp"
#include "infra/osdep/Timestamp.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/Database.hpp"
#include "rts/runtime/sampling/Sampling.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda {

namespace {

// Carries out a compiled ANALYZE. The constructor prepares one analyzer per stream, latchObjects
// requests shared latches on what will be read, and execute handles the tables first and the
// streams after them. Both latchObjects and execute receive a TransactionBase and narrow it
// through databaseTransaction before doing anything else.
constexpr const char* modulePath = "cts/compiler/Compiler";

const Schema& catalogOf(const DatabaseCatalog* catalog) { return static_cast<const Schema&>(*catalog); }

Transaction& databaseTransaction(TransactionBase& base) {
   // The pointer form of the cast yields null on a mismatch, which becomes an XX000 error instead
   // of std::bad_cast.
   auto* transaction = dynamic_cast<Transaction*>(&base);
   if (!transaction)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "ANALYZE runs in a database transaction"));
   return *transaction;
}

}

// The visibility is kept for the latch requests alone. The transaction is not stored: execute
// works with the one it is given.
AnalyzeStatement::AnalyzeStatement(uint64_t visibility, Transaction& transaction, std::vector<TableId> tables,
   const std::vector<StreamAnalyzer::StreamId>& streams)
   : visibility(visibility), tables(std::move(tables)) {
   for (const StreamAnalyzer::StreamId& stream : streams)
      streamAnalyzers.push_back(std::make_unique<StreamAnalyzer>(transaction, stream));
}

AnalyzeStatement::~AnalyzeStatement() = default;

std::unique_ptr<ObjectLatches> AnalyzeStatement::latchObjects(TransactionBase& base) const {
   Transaction& transaction = databaseTransaction(base);
   std::vector<LatchRequest> requests;
   // A table needs two requests, for its entry and its data, a stream one: two tables and one
   // stream make five.
   for (const TableId& table : tables) {
      const Schema* catalog = &catalogOf(table.catalog);
      requests.push_back({{SchemaEntryKind::Table, table.id, catalog}, norda::LatchMode::Shared, visibility});
      requests.push_back({{SchemaEntryKind::TableData, table.id, catalog}, norda::LatchMode::Shared, visibility});
   }
   for (const auto& analyzer : streamAnalyzers)
      requests.push_back({{SchemaEntryKind::ExternalStream, analyzer->getStream().id, &catalogOf(analyzer->getStream().catalog)},
         norda::LatchMode::Shared, visibility});
   return latchCatalogEntries(transaction, std::move(requests));
}

uint64_t AnalyzeStatement::execute(TransactionBase& base, ExecutionInputInfo& input) {
   Transaction& transaction = databaseTransaction(base);
   for (const TableId& table : tables) {
      // Taken anew for each table, so a table sampled later in the same run gets its own time.
      FastTimestamp now = FastTimestamp::now();
      Database* database = catalogOf(table.catalog).findDatabase(transaction);
      if (!database)
         throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "an analysed table's database is not attached"));
      Sampling::computeStatistics(*database, table, transaction.getCommitInfoByDatabase(*database), now, transaction.latched);
   }
   for (const auto& analyzer : streamAnalyzers) {
      // The query finishes before the stream's entry is locked for the new result. If it throws,
      // this stream's statistics are not replaced, while those of earlier streams have already
      // been set.
      std::unique_ptr<ExternalTableStatistics> statistics = analyzer->run(transaction, input);
      StreamAnalyzer::StreamId stream = analyzer->getStream();
      catalogOf(stream.catalog).getLocked<ExternalStream>(transaction, stream.id)->setStatistics(std::move(statistics));
   }
   return 0;
}

}
