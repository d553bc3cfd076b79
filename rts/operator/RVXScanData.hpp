// One reader of an extract table for the run-time scan: its own columns (forks, with windows of their
// own) stepped together by a table scan, the lambda restrictions that narrow each block to the rows
// that pass, and the output buffers that the passing rows' values land in. One thread uses it at a time.
#pragma once

#include "rts/operator/RVXScan.hpp"
#include "rts/rvx/scan/CachedFilters.hpp"
#include "rts/rvx/scan/ScanKernel.hpp"

#include <memory>
#include <vector>

namespace norda {

// The outcomes of a scan's restrictions, one cache per restriction, shared by every reader of one
// execution: one byte per heap token of the restricted column (one more for its NULLs), or for a string
// heap, whose tokens are byte offsets, one keyed byte per entry the column says it holds, taken from the
// query's memory as fresh zero pages, so untouched parts cost no memory; a column without a heap has
// an empty cache and its predicate is asked on every row.
class RVXScan::RestrictionCaches {
   public:
   // columns holds the flow's column of each configured column.
   RestrictionCaches(QueryResources& resources, const Configuration& configuration, const std::vector<std::shared_ptr<rvx::Column>>& columns);
   RestrictionCaches(const RestrictionCaches&) = delete;
   RestrictionCaches& operator=(const RestrictionCaches&) = delete;
   ~RestrictionCaches();

   rvx::PredicateCache operator[](size_t restriction) const { return caches[restriction]; }

   private:
   void release();

   QueryResources& resources;
   std::vector<rvx::PredicateCache> caches;
};

class RVXScan::ScanData {
   public:
   // columns holds the flow's column of each configured column, in the configuration's order.
   ScanData(QueryResources& resources, const Configuration& configuration, std::shared_ptr<rvx::Scan> flow,
      std::vector<std::shared_ptr<rvx::Column>> columns, const RestrictionCaches& caches);
   ScanData(const ScanData&) = delete;
   ScanData& operator=(const ScanData&) = delete;
   ~ScanData();

   // A reader of the same rows over forks of the columns; the forks' windows are its own, the
   // restriction caches are shared.
   std::unique_ptr<ScanData> fork() const;
   // The next block starts at row (relative to the first row of the scanned range).
   void seek(uint64_t row);
   // Reads chunkSize rows from the cursor and puts the values of those that pass every restriction
   // into the buffers. A file that holds fewer rows than its table promised is refused (XX001); a
   // fault of the mapped file leaves as signal_error; a predicate's error leaves unchanged.
   const ScanOutput& scan();

   // Rows the next scan reads, at most blockSize; set by the caller.
   uint64_t chunkSize = 0;
   // Handed to every predicate call first; set by the caller.
   void* state = nullptr;
   void* threadState = nullptr;

   private:
   // A column's kernel set (numbers, dates, times, timestamps, heap text) with its input's constant part.
   struct ColumnKernels {
      const rvx::KernelSet* set = nullptr;
      rvx::KernelInput input;
   };
   ColumnKernels kernelsOf(const ColumnInfo& info, const rvx::Column& column) const;
   // The kernel input of a column's current window, checked against the elements the set was chosen for and
   // holding at least rows of them.
   rvx::KernelInput kernelInput(size_t index, uint32_t rows) const;

   // The rows [0, rows) of the current windows that pass every restriction, ascending, in selection;
   // their number.
   uint32_t filter(uint32_t rows);
   // Writes the listed rows (rows [0, count) without a list) of the current windows to the buffers
   // from position at on.
   void materialize(const uint32_t* rows, uint32_t count, uint32_t at);

   QueryResources& resources;
   const Configuration& configuration;
   std::shared_ptr<rvx::Scan> flow;
   std::vector<std::shared_ptr<rvx::Column>> columns;
   const RestrictionCaches& caches;
   std::vector<std::vector<data128_t>> values;
   std::vector<std::vector<uint8_t>> nulls;
   std::vector<ColumnOutputBuffer> buffers;
   std::vector<uint32_t> selection;
   std::vector<ColumnKernels> kernels;
   ScanOutput output;
};

}
