// The base of the scans that read rows in an external format from a file, the standard input of
// a COPY or an external stream: the columns read, the source, the table's statistics and key,
// and the estimates made from them. Each format adds its options, kind and JSON form.
#pragma once

#include "cts/algebra/operator/ExternalFormatSource.hpp"
#include "cts/algebra/operator/Scan.hpp"
#include "cts/optimizer/ExternalTableStatistics.hpp"

#include <memory>
#include <string>
#include <vector>

namespace norda {
template <class T>
class Setting;
}

namespace norda::algebra {

extern Setting<bool> externalScanSelectivitiesForCardinalityEstimation; // externalscan_selectivities_for_cardinality_estimation

class ExternalFormatScan : public Scan {
   public:
   using LeafOperator::enumerateInputs;
   using Operator::enumerateExpressions;

   ~ExternalFormatScan() override;

   const std::string& getExternalTableName() const { return externalTableName; }
   const ExternalTableStatistics& getStatistics() const { return statistics; }
   const std::vector<uint32_t>& getPrimaryKey() const { return primaryKey; }
   const ExternalFormatSource* getSource() const { return source.get(); }
   const std::shared_ptr<void>& getSharedHandle() const { return sharedHandle; }
   // The format's open handle on the file (see ExternalFormatLogic::retrieveConnection), kept as long as the plan.
   void setSharedHandle(std::shared_ptr<void> handle) { sharedHandle = std::move(handle); }

   // Every residual, then each restriction's values, as often as rows are read.
   void enumerateExpressions(const ExpressionSlotCallback& callback) override;
   // Every value that has an IU.
   void getProduced(IUSet& out) const override;
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override;
   // Reads nothing of outer queries.
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   // A file's path in the format; any other source only equals itself.
   uint64_t getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const override;
   // The rows read from the statistics (or the stream's hint), reduced by the predicates'
   // selectivities while externalscan_selectivities_for_cardinality_estimation is on.
   double estimateOutputCardinality() const override;
   // The output, then the rows read.
   void estimateCostBounds(double& lower, double& upper) const override;
   const FDInfo& getFDs() override;
   bool isSingleton(bool) const override { return false; }
   // The same file (other sources equal nothing) read in the same format with the same format
   // data; values position by position, restrictions in order, residuals in any order.
   std::optional<IUMapping> establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const override;
   // The operator header, the shared part, the format's keys and the writer's hook.
   void write(json::IO& io) const override;
   // The shared part and the format's keys, in the object's key frame, so that keys nobody reads
   // are refused where the archive checks.
   void read(json::IO& io) override;

   protected:
   // Gives every value a fresh IU of its type and takes the rest over.
   ExternalFormatScan(std::string externalTableName, std::vector<ValueColumn> values, ExternalTableStatistics statistics, std::vector<uint32_t> primaryKey,
                      std::unique_ptr<ExternalFormatSource> source, std::shared_ptr<void> sharedHandle);
   // The reading form: no name, empty statistics, no key, no source until read.
   ExternalFormatScan();

   // "restrictions", "residuals", "values", "externalTableName", "source", "statistics" and
   // "primaryKey"; valid statistics read give the rows read at once. It comes between the operator
   // header and the format's keys.
   void io(json::IO& io);
   // Compares what the format adds, with a scan of the same kind.
   virtual bool sameFormatData(const ExternalFormatScan& other) const = 0;
   // Reads or writes the format's keys, which follow the shared part.
   virtual void ioFormatKeys(json::IO& io) = 0;

   private:
   // The rows read and the distributions of the values, from the statistics or without them.
   void estimateBaseCardinality() const;

   std::string externalTableName;
   ExternalTableStatistics statistics;
   std::vector<uint32_t> primaryKey;
   std::unique_ptr<ExternalFormatSource> source;
   std::shared_ptr<void> sharedHandle;
};

}
