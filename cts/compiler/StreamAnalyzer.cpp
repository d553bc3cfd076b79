// The statistics query of an external stream: the format's scan of the stream under a grouping
// without keys that counts the rows and every column's distinct values, compiled to generated
// code whose one result row the analyzer keeps.
#include "cts/compiler/StreamAnalyzer.hpp"

#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/operator/ExternalFormatScan.hpp"
#include "cts/algebra/operator/ExternalFormatSource.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/rewrite/Optimizer.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/compiler/CompiledQueryStatement.hpp"
#include "cts/compiler/QueryCompiler.hpp"
#include "cts/infra/ExternalStream.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "cts/semana/ExternalFormatLogic.hpp"
#include "infra/parallel/Transaction.hpp"
#include "rts/transaction/Transaction.hpp"

#include <string>

namespace norda {

namespace {

// The statement kind letter of internal statistics queries.
constexpr uint8_t statisticsQueryKind = 'D';

// What the query needs of the stream, read while the transaction sees it.
struct StreamDescription {
   std::string name;
   ExternalFormatOptions options;
   std::vector<Column> columns;
};

StreamDescription describe(Transaction& transaction, const Schema& catalog, SchemaObjectId id) {
   LatchableDroppableSchemaEntry* entry = catalog.findLatchableEntry(SchemaEntryKind::ExternalStream, id);
   if (!entry) throwSchemaObjectInvisible();
   auto& stream = static_cast<ExternalStream&>(*entry);
   // Checked, not latched: the caller holds the stream while the query is built and run.
   LockedSchemaEntry<ExternalStream> checked(stream, LatchMode::None, catalog.getVisibility(transaction));
   // The name, options and columns never change after creation.
   return {stream.name, stream.options, stream.columns};
}

}

StreamAnalyzer::StreamAnalyzer(Transaction& transaction, StreamId stream)
   : stream(stream), consumer([this](std::vector<SqlValue> row) { takeRow(row); }) {
   // Optimization and code generation read the session's settings through the current transaction.
   CurrentTransactionScope current(transaction);
   const auto& catalog = static_cast<const Schema&>(*stream.catalog);
   CompiledStatementContext context(statisticsQueryKind);
   context.referencedObjects.insert({&catalog, stream.id, SchemaEntryKind::ExternalStream});
   StreamDescription description = describe(transaction, catalog, stream.id);

   std::vector<algebra::ValueColumn> columns;
   for (const Column& column : description.columns) columns.push_back({nullptr, column.name, column.type});
   auto source = std::make_unique<algebra::StreamSource>(description.name, stream, algebra::StreamSource::noCardinalityHint);
   std::unique_ptr<algebra::ExternalFormatScan> scan = ExternalFormatLogic::forFormat(description.options.format)
      .createScan(description.name, std::move(source), std::move(columns), description.options, ExternalTableStatistics(), {});

   std::vector<const algebra::IU*> read;
   for (const algebra::ValueColumn& column : scan->getValues()) read.push_back(column.iu.get());
   auto grouping = std::make_unique<algebra::GroupBy>(std::move(scan), algebra::AggregationLogic::Behavior::Static);
   std::vector<const algebra::IU*> outputs{grouping->getAggregation().addCountStar()};
   std::vector<std::string> names{"count"};
   for (size_t i = 0; i < read.size(); ++i) {
      outputs.push_back(grouping->getAggregation().addCountDistinct(std::make_unique<algebra::IURef>(read[i]), nullptr));
      names.push_back(description.columns[i].name);
   }
   context.resultColumnNames = names;
   context.producesRows = 1;
   auto plan = std::make_unique<algebra::ExecutionTarget>(std::move(grouping), true, std::move(outputs), std::move(names));
   plan = consumer.preparePlan(std::move(plan));
   Optimizer::optimizePlan(plan);
   statement = compilePlanToStatement(&transaction, *plan, consumer.createExecutionTarget({}), context);
   // ANALYZE holds the stream's latch while the query runs.
   statement->disableLatching();
}

StreamAnalyzer::~StreamAnalyzer() = default;

void StreamAnalyzer::takeRow(const std::vector<SqlValue>& row) {
   rowCount = static_cast<uint64_t>(row.at(0).getIntegerValue(row[0].getType()));
   for (size_t i = 1; i < row.size(); ++i)
      columnCounts.push_back({false, static_cast<uint64_t>(row[i].getIntegerValue(row[i].getType()))});
}

std::unique_ptr<ExternalTableStatistics> StreamAnalyzer::run(Transaction& transaction, ExecutionInputInfo& input) {
   rowCount = 0;
   columnCounts.clear();
   statement->acquireLatches(transaction, input);
   auto statistics = std::make_unique<ExternalTableStatistics>();
   statistics->valid = true;
   statistics->timestamp = 0;
   statistics->cardinality = rowCount;
   statistics->columns = std::move(columnCounts);
   columnCounts.clear();
   return statistics;
}

}
