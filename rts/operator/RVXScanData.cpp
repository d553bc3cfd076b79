// The blocks of the extract scan: the flow's windows narrowed by the lambda restrictions, whose
// outcomes are cached per heap token, and the passing rows turned into the storage words of the
// query's types, one kernel per column family of the column-format selection, with NULL flags.
#include "rts/operator/RVXScanData.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/numeric/NumberText.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/rvx/data/ValueHeap.hpp"
#include "rts/rvx/scan/HeapStringKernels.hpp"
#include "rts/rvx/scan/NumericKernels.hpp"
#include "rts/rvx/scan/RVXSchema.hpp"
#include "rts/rvx/scan/ScanLogic.hpp"
#include "rts/rvx/schema/Column.hpp"
#include "rts/rvx/schema/LeafTable.hpp"
#include "rts/rvx/schema/Scan.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <new>
#include <optional>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/rts/operator/RVXScan";

// Whether size bytes exceed a memory limit of the region outright, so that charging them could only fail (after
// the tracker's retries). Without file-backed memory only: that takes large blocks past the memory limits.
bool exceedsALimit(const MemoryRegion& memory, uint64_t size) {
   const AllocationContext& context = memory.getAllocationContext();
   if (context.fileThreshold) return false;
   for (const LimitingTracker* tracker = context.memoryTracker.get(); tracker; tracker = tracker->parent) {
      const uint64_t limit = tracker->limit.load(std::memory_order_relaxed);
      if (limit && size > limit) return true;
   }
   return false;
}

// A restriction cache's size bytes from the query's memory; none, so that its predicate is asked on every row,
// when the memory cannot be had: the cache of a very large heap saves work, the rows do not need it.
void* allocateCache(QueryResources& resources, uint64_t size) {
   if (exceedsALimit(resources.memory, size)) return nullptr;
   try {
      return resources.memory.allocateLocked(size, true, true);
   } catch (const RuntimeException& error) {
      // The states of insufficient resources; any other error is the query's.
      if (toString(error.state).compare(0, 2, "53") != 0) throw;
   } catch (const std::bad_alloc&) {
   }
   return nullptr;
}

}

RVXScan::RestrictionCaches::RestrictionCaches(QueryResources& resources, const Configuration& configuration,
   const std::vector<std::shared_ptr<rvx::Column>>& columns)
   : resources(resources) {
   caches.reserve(configuration.restrictions.size());
   try {
      for (const Restriction& restriction : configuration.restrictions) {
         const rvx::Column& column = *columns[restriction.columnIndex];
         const rvx::ValueHeap* heap = column.GetHeap();
         const rvx::KernelMember& member = configuration.columns[restriction.columnIndex].format.member;
         const bool tokens = heap && (member.family == rvx::ScanFamily::Text || member.path != rvx::AccessPath::Direct);
         rvx::PredicateCache cache;
         if (tokens && heap->GetCount()) {
            // One byte per token of a fixed-width heap, one more for the NULLs. A string heap's tokens are byte offsets,
            // of which only its entries' starts occur: its outcomes are kept by key, for about twice as many entries as
            // the column says it holds, or as its shortest entries could make, unless a byte per offset takes less.
            const uint64_t offsets = heap->GetCount() + (member.nullable ? 1 : 0);
            const int64_t distinct = rvx::RVXSchema::getDistinctCount(column);
            const uint64_t entries = distinct > 0 ? static_cast<uint64_t>(distinct) : heap->GetCount() / heap->GetPrefixWidth();
            const uint64_t keyed = std::bit_ceil(2 * std::min(entries, offsets) + 16);
            if (member.family == rvx::ScanFamily::Text && keyed * 9 < offsets) {
               if (void* memory = allocateCache(resources, keyed * 9)) {
                  cache.size = keyed;
                  cache.keys = static_cast<uint64_t*>(memory);
                  cache.bytes = reinterpret_cast<uint8_t*>(cache.keys + keyed);
               }
            } else if (void* memory = allocateCache(resources, offsets)) {
               cache.size = offsets;
               cache.bytes = static_cast<uint8_t*>(memory);
            }
         }
         caches.push_back(cache);
      }
   } catch (...) {
      release();
      throw;
   }
}

RVXScan::RestrictionCaches::~RestrictionCaches() { release(); }

void RVXScan::RestrictionCaches::release() {
   for (const rvx::PredicateCache& cache : caches)
      if (cache.keys) resources.memory.deallocateLocked(cache.keys, cache.size * 9);
      else if (cache.bytes) resources.memory.deallocateLocked(cache.bytes, cache.size);
   caches.clear();
}

// The kernel set of a column and the facts its input carries, chosen once per reader.
RVXScan::ScanData::ColumnKernels RVXScan::ScanData::kernelsOf(const ColumnInfo& info, const rvx::Column& column) const {
   ColumnKernels chosen;
   chosen.input.file = configuration.path.c_str();
   chosen.input.column = info.name.c_str();
   if (info.format.member.family == rvx::ScanFamily::Text) {
      const rvx::ValueHeap* heap = column.GetHeap();
      if (!heap) RuntimeException::throwAssertionFailed("a text column of an extract file without a heap");
      const std::optional<rvx::HeapStringForm> form = rvx::heapStringFormOf(info.format.member, *heap);
      if (form) chosen.set = rvx::heapStringKernelSet(*form);
      if (!chosen.set) RuntimeException::throwAssertionFailed("an extract text column format without a kernel set");
      chosen.input.strings = &resources.stringAllocator;
      chosen.input.type = &info.type;
      chosen.input.correctText = configuration.sanitize;
      chosen.input.logCorrection = &configuration.logInvalidUTF8;
      return chosen;
   }
   const bool unsignedIntegers = column.GetDatatypeClass() == rvx::datatype_class::index;
   const std::optional<rvx::NumericForm> form = rvx::numericFormOf(info.format.member, unsignedIntegers);
   if (form) chosen.set = rvx::numericKernelSet(*form);
   if (!chosen.set) RuntimeException::throwAssertionFailed("an extract column format without a kernel set");
   const rvx::typed_value& nullValue = column.GetNullValue();
   if (nullValue.data && nullValue.length == form->valueWidth) {
      std::memcpy(&chosen.input.sentinel, nullValue.data, form->valueWidth);
      chosen.input.hasSentinel = true;
   }
   // numeric(p, 0) holds the number itself below 10^p; the selection reads only integers as numeric.
   if (info.type.getTag() == TypeTag::Numeric) {
      const uint32_t precision = info.type.getFirstModifier();
      chosen.input.decimalBound = static_cast<uint64_t>(numbertext::powersOfTen[precision == 0 || precision > 18 ? 18 : precision]);
   }
   return chosen;
}

RVXScan::ScanData::ScanData(QueryResources& resources, const Configuration& configuration, std::shared_ptr<rvx::Scan> flow,
   std::vector<std::shared_ptr<rvx::Column>> columns, const RestrictionCaches& caches)
   : resources(resources), configuration(configuration), flow(std::move(flow)), columns(std::move(columns)), caches(caches) {
   for (size_t i = 0; i < this->columns.size(); ++i) {
      // Text this scan copies or parses out of the heap needs no heap kept in memory; other heap formats do.
      const rvx::KernelMember& member = configuration.columns[i].format.member;
      const bool copied = member.family == rvx::ScanFamily::Text && member.conversion != rvx::HeapConversion::InPlace &&
         member.conversion != rvx::HeapConversion::InPlaceTrimmed;
      if (!copied) rvx::ScanLogic::checkColumn(configuration.columns[i].format, *this->columns[i]);
      kernels.push_back(kernelsOf(configuration.columns[i], *this->columns[i]));
   }
   values.resize(configuration.outputColumns);
   nulls.resize(configuration.outputColumns);
   buffers.resize(configuration.outputColumns);
   for (size_t i = 0; i < configuration.outputColumns; ++i) {
      values[i].resize(blockSize);
      nulls[i].resize(blockSize);
      buffers[i] = {values[i].data(), nulls[i].data()};
   }
   if (!configuration.restrictions.empty()) selection.resize(blockSize);
   output.output = buffers.empty() ? nullptr : buffers.data();
}

RVXScan::ScanData::~ScanData() = default;

std::unique_ptr<RVXScan::ScanData> RVXScan::ScanData::fork() const {
   const auto& table = static_cast<const rvx::LeafTable&>(*flow->GetTable());
   std::map<std::u16string, std::shared_ptr<rvx::Column>> forks;
   for (const std::u16string& name : flow->GetColumnNames()) forks[name] = flow->GetColumn(name)->Fork(true);
   auto forkedTable = std::make_shared<rvx::LeafTable>(table.GetTableName(), std::move(forks), table.GetFirstRow(), table.GetEndRow());
   forkedTable->Build();
   auto forkedFlow = std::make_shared<rvx::Scan>(forkedTable, flow->GetColumnNames());
   std::vector<std::shared_ptr<rvx::Column>> forkedColumns;
   for (const ColumnInfo& column : configuration.columns) forkedColumns.push_back(forkedFlow->GetColumn(column.flowName));
   return std::make_unique<ScanData>(resources, configuration, std::move(forkedFlow), std::move(forkedColumns), caches);
}

void RVXScan::ScanData::seek(uint64_t row) { flow->SetCursor(row); }

const RVXScan::ScanOutput& RVXScan::ScanData::scan() {
   if (columns.empty()) {
      output.numTuplesInCurBlock = chunkSize;
      return output;
   }
   // A window holds the rows its pages have resident: a block may take several steps.
   uint32_t consumed = 0, delivered = 0;
   while (consumed < chunkSize) {
      uint32_t rows = flow->Next(static_cast<uint32_t>(chunkSize - consumed), configuration.options.scanOnce);
      if (rows == 0)
         throw RuntimeException(makeSqlstate("XX001"),
            LocalizedString(modulePath, "The RVX file {0} holds fewer rows than its table {1} says.", configuration.path, configuration.options.table));
      if (configuration.restrictions.empty()) {
         materialize(nullptr, rows, delivered);
         delivered += rows;
      } else {
         uint32_t kept = filter(rows);
         materialize(selection.data(), kept, delivered);
         delivered += kept;
      }
      consumed += rows;
   }
   output.numTuplesInCurBlock = delivered;
   return output;
}

uint32_t RVXScan::ScanData::filter(uint32_t rows) {
   uint32_t count = rows;
   for (size_t k = 0; k < configuration.restrictions.size(); ++k) {
      const Restriction& restriction = configuration.restrictions[k];
      const rvx::KernelSet& set = *kernels[restriction.columnIndex].set;
      const rvx::KernelInput input = kernelInput(restriction.columnIndex, rows);
      const rvx::FilterCall call{state, threadState, restriction.lambda, caches[k]};
      // The first restriction takes every row of the window, the later ones the rows that passed so far.
      if (k == 0) set.filterAll(input, rows, selection.data(), count, call);
      else set.filterSelected(input, rows, selection.data(), count, call);
      if (count == 0) break;
   }
   return count;
}

rvx::KernelInput RVXScan::ScanData::kernelInput(size_t index, uint32_t rows) const {
   const rvx::input_column input = columns[index]->GetInput(0);
   const rvx::KernelMember& member = configuration.columns[index].format.member;
   // Exactly the elements the set was chosen for, and the heap its tokens name.
   if (!input.data || input.count < rows || input.width != (member.path == rvx::AccessPath::Direct ? member.valueSize : member.referenceWidth) ||
      (member.path != rvx::AccessPath::Direct && !columns[index]->GetHeap()))
      throw RuntimeException(makeSqlstate("XX001"), LocalizedString(modulePath, "The column {0} of the RVX file {1} has a window unlike its format.",
                                                       configuration.columns[index].name, configuration.path));
   rvx::KernelInput kernelInput = kernels[index].input;
   kernelInput.window = input;
   return kernelInput;
}

void RVXScan::ScanData::materialize(const uint32_t* rows, uint32_t count, uint32_t at) {
   if (count == 0) return;
   const uint32_t windowRows = rows ? rows[count - 1] + 1 : count;
   for (uint32_t i = 0; i < configuration.outputColumns; ++i) {
      data128_t* words = values[i].data() + at;
      uint8_t* isNull = nulls[i].data() + at;
      const rvx::KernelSet& set = *kernels[i].set;
      const rvx::KernelInput input = kernelInput(i, windowRows);
      if (rows) set.materializeSelected(input, windowRows, rows, count, {words, isNull});
      else set.materializeAll(input, count, nullptr, count, {words, isNull});
   }
}

}
