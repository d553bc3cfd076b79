// The translator of a stored-table scan: the source of its pipeline. It prepares what the table's storage code
// needs (the restrictions it evaluates while reading, the columns to deliver) and supplies the per-tuple code,
// which binds the columns' IUs, applies the residual predicates and passes the tuple on. A filter join above it has
// the scan drop the rows whose key finds no partner in the join's hash table, and so may a join that expects few
// partners for its probe rows.
#pragma once

#include "cts/algebra/operator/TableScan.hpp"
#include "cts/codegen/partition/ScanRestrictionEntry.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/PipelineDriver.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace norda {
class Database;
class Relation;
}


namespace norda::codegen {

class HashJoinTranslator;
class ScanProbeSource;
class Relation;

class TableScanTranslator final : public OperatorTranslator, public PipelineDriver {
   public:
   // Latches the table in the current transaction and finds its storage's code generator; 0A000 for a table
   // without generated code. Drives the pipeline when it has no driver yet, in parallel mode above
   // 100000 estimated rows.
   TableScanTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);
   ~TableScanTranslator() override;

   // A table scan is always a source: XX000.
   void consume(ConsumerContext& context) override;
   // The work-record buffer of the driving scan's launches.
   void initializeQueryState(InitialState& initialState) override;
   void tearDownQueryState() override;
   // The run time hands morsels of the table's partition to the pipeline's workers (in parallel when the
   // pipeline is): each scans the rows visible to the transaction that pass the restrictions; a restriction
   // that can never hold (mode "false", a constant that no value of its column equals) ends the worker
   // before any row is read. Restrictions that bind an index's key make it one serial lookup instead.
   void drivePipeline(PipelineContext& context) override;
   // The scan waits for the hash tables it probes, and runs again when one of them is built again.
   void declarePipelineDependencies() override;
   bool collectPipelinesForRerun(RerunSet& set, const algebra::Operator& changed) override;

   // A grouping that needs only the row of the least (first) or greatest value of the column of the IU: when the
   // lookup's index orders that column right after a bound key prefix, the lookup walks from the prefix's first
   // (last) entry and stops at the first row the transaction sees and the restrictions keep.
   void requestScanOrder(const algebra::IU& iu, bool first) override;
   // Whether the scan's rows reach the pipeline ordered by the columns (positions among the scan's columns), ascending
   // with NULL first: the serial lookup of a key prefix whose index orders its entries by those columns next, or of a
   // unique key. A sort of the rows by them has nothing to do. Asked before the scan's translator exists
   // (TranslationMapping::deliversOrderedBy).
   static bool deliversOrderedBy(const algebra::Operator& op, std::span<const uint32_t> columns);

   // A filter join's probe: only the rows whose column finds a partner in the join's hash table go on. The storage
   // tests it where it can, before it decodes the row's other columns; the row's code tests the others.
   void registerEarlyProbe(HashJoinTranslator& join, uint32_t column);
   // A prefilter of a join or group join that still looks the rows that pass up: the storage drops the rows whose
   // column finds no partner in the source's hash table before it decodes their other columns, in a run whose table
   // stays in a core's caches or whose keys' bits take no more memory than its directory. Taken only where the
   // storage can test it (no index lookup, a column stored as the key type holds it); the scan's pipeline then waits
   // for the source's build.
   void registerPrefilter(ScanProbeSource& source, uint32_t column);

   private:
   class RowConsumer;

   // The driver of a table with a partition key: a launch of the scan per partition that has an object.
   void drivePartitions(PipelineContext& pipelineContext);
   // Launches the parallel scan of the range [begin, end), generating its worker.
   void launchScan(PipelineContext& pipelineContext, values::RawValue begin, values::RawValue end);
   // The key bits of the early probes that the storage tests, made for a scan of that many rows before its
   // workers start; the caller releases them after the scan.
   std::vector<values::RawValue> prepareProbeKeyBits(values::RawValue rows);
   // The worker's scan of the rows [begin, end) of the table's partition; for a table with a partition key the
   // range carries the partition number in its top bits, as a tuple id does.
   void emitScan(PipelineContext& pipelineContext, ConsumerContext& context, values::RawValue begin, values::RawValue end);
   // The serial worker's lookup of the restrictions' key (or key prefix) in the lookup's index: each row the
   // index holds under the key that the transaction sees and the other restrictions keep goes on.
   void emitLookup(PipelineContext& pipelineContext, ConsumerContext& context);
   struct EarlyProbe;
   // The index lookup the scan of the table makes instead of reading every row, if any.
   static std::optional<algebra::TableScan::IndexLookup> chooseLookup(const algebra::TableScan& table, const norda::Relation& entry,
                                                                      Relation& relation, algebra::OrderRequest* request = nullptr);
   // The columns the scan reads for each row: the required ones its restrictions do not give, and those of the
   // probes that the row's code tests.
   std::vector<uint32_t> requestedColumns(const std::vector<std::optional<SqlValue>>& restrictionValues,
                                          const std::vector<const EarlyProbe*>& testedProbes) const;
   const algebra::TableScan& scan() const;

   Database* database = nullptr;
   uint32_t tableOid = 0;
   // The generator of the table's code in the catalog, which the table's latch keeps.
   Relation* relation = nullptr;
   // Column numbers: those of "=" and "is" restrictions in restriction order; the required other ones and all
   // required ones, each in column order.
   std::vector<uint32_t> restrictedAttributes;
   std::vector<uint32_t> loadedAttributes;
   std::vector<uint32_t> neededAttributes;
   bool producesTupleId = false;
   bool producesTableOid = false;
   bool producesTupleFlags = false;
   // The query-state object "workRecordBuffer", when this scan drives its pipeline.
   std::optional<uint32_t> workRecordBuffer;
   // The index lookup that replaces the scan (see algebra::TableScan::findIndexLookup).
   std::optional<algebra::TableScan::IndexLookup> lookup;
   struct EarlyProbe {
      ScanProbeSource* source;
      // The filter join of a probe registered by registerEarlyProbe, which the row's code tests where the storage
      // cannot; null for a prefilter.
      HashJoinTranslator* filterJoin;
      uint32_t column;
      // Registered by registerPrefilter.
      bool prefilter;
      // The query-state member of the table's key bits that the scan's workers share, for a probe the storage tests.
      std::optional<uint32_t> keyBits = std::nullopt;
   };
   std::vector<EarlyProbe> earlyProbes;
};

}
