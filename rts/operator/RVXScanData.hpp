// One reader of an extract table for the run-time scan: its own columns (forks, with windows of their
// own) stepped together by a table scan, and the output buffers that each block's values land in.
// One thread uses it at a time.
#pragma once

#include "rts/operator/RVXScan.hpp"
#include "rts/rvx/scan/ScanKernel.hpp"

#include <memory>
#include <vector>

namespace norda {

class RVXScan::ScanData {
   public:
   // columns holds the flow's column of each configured column, in the configuration's order.
   ScanData(QueryResources& resources, const Configuration& configuration, std::shared_ptr<rvx::Scan> flow,
      std::vector<std::shared_ptr<rvx::Column>> columns);
   ScanData(const ScanData&) = delete;
   ScanData& operator=(const ScanData&) = delete;
   ~ScanData();

   // A reader of the same rows over forks of the columns; the forks' windows are its own.
   std::unique_ptr<ScanData> fork() const;
   // The next block starts at row (relative to the first row of the scanned range).
   void seek(uint64_t row);
   // Reads chunkSize rows from the cursor into the buffers. A file that holds fewer rows than its
   // table promised is refused (XX001); a fault of the mapped file leaves as signal_error.
   const ScanOutput& scan();

   // Rows the next scan reads, at most blockSize; set by the caller.
   uint64_t chunkSize = 0;

   private:
   // A numeric column's kernel set with its input's constant part; no set for the other families.
   struct NumericKernels {
      const rvx::KernelSet* set = nullptr;
      rvx::KernelInput input;
   };
   NumericKernels numericKernelsOf(const ColumnInfo& info, const rvx::Column& column) const;

   // Writes rows [0, count) of the columns' current windows to the buffers from position at on.
   void materialize(uint32_t count, uint32_t at);
   void materializeColumn(size_t index, uint32_t count, uint32_t at);

   QueryResources& resources;
   const Configuration& configuration;
   std::shared_ptr<rvx::Scan> flow;
   std::vector<std::shared_ptr<rvx::Column>> columns;
   std::vector<std::vector<data128_t>> values;
   std::vector<std::vector<uint8_t>> nulls;
   std::vector<ColumnOutputBuffer> buffers;
   std::vector<NumericKernels> numericKernels;
   ScanOutput output;
};

}
