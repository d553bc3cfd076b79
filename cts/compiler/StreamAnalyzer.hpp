// The statistics query of one external stream: compiled once, it scans the stream and counts its
// rows and the distinct values of every column; each run returns a new statistics record.
#pragma once

#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "cts/optimizer/ExternalTableStatistics.hpp"
#include "rts/database/QualifiedSchemaObjectId.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace norda {

class CompiledQueryStatement;
class ExecutionInputInfo;
class Transaction;

class StreamAnalyzer {
   public:
   using StreamId = QualifiedSchemaObjectId<5>;

   // Builds the query over the stream as the transaction sees it (40001 when it does not see the
   // stream) and compiles it. The stream's format must have a scan (else 0A000). The compiled
   // statement takes no latches of its own: its caller holds the stream's.
   StreamAnalyzer(Transaction& transaction, StreamId stream);
   StreamAnalyzer(const StreamAnalyzer&) = delete;
   StreamAnalyzer& operator=(const StreamAnalyzer&) = delete;
   ~StreamAnalyzer();

   StreamId getStream() const { return stream; }
   const CompiledQueryStatement& getStatement() const { return *statement; }

   // Reads the stream in the transaction: valid statistics at time 0 with the row count and, per
   // column in order, its distinct values other than NULL. A failing read returns nothing.
   std::unique_ptr<ExternalTableStatistics> run(Transaction& transaction, ExecutionInputInfo& input);

   private:
   // The result row: the row count, then one distinct count per column.
   void takeRow(const std::vector<SqlValue>& row);

   StreamId stream;
   uint64_t rowCount = 0;
   std::vector<ExternalTableStatistics::Column> columnCounts;
   CallbackConsumer consumer;
   std::unique_ptr<CompiledQueryStatement> statement;
};

}
