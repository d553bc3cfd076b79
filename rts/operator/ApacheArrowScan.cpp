// The Arrow scan's entry: the task that owns the opened file and hands its record batches to the
// workers from one counter, and the workers' output records.
#include "rts/operator/ApacheArrowScan.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/arrow/ArrowFile.hpp"
#include "rts/external/ExternalFormatSource.hpp"
#include "rts/operator/ParallelFor.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/QueryRuntime.hpp"
#include "rts/runtime/query/QueryTask.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"

#include <atomic>
#include <new>

namespace norda {

namespace {

constexpr const char* modulePath = "rts/operator/ApacheArrowScan";

// Rows between two cancellation tests inside one batch: a batch may hold any number of rows.
constexpr int64_t cancellationInterval = 65536;

const char* arrowTypeName(uint8_t type) {
   switch (type) {
      case ApacheArrowScan::intType: return "Int";
      case ApacheArrowScan::floatingPointType: return "FloatingPoint";
      default: return "Utf8";
   }
}

class ScanTask final : public QueryTask {
   public:
   ScanTask(QueryResources& resources, ApacheArrowScan::RowConsumer consumer, void* state, ThreadStateContainer* container,
            uint64_t outputOffset, const boost::filesystem::path& path)
      : QueryTask(resources, "arrowScan"), consumer(consumer), state(state), container(container), outputOffset(outputOffset), file(path.string()) {}

   // The query's columns are the file's first fields, each of the type the query reads it as.
   void checkColumns(const ApacheArrowScan::Output& output) const {
      const size_t columnCount = output.store.size();
      if (columnCount > file.getColumnCount())
         throw RuntimeException(makeSqlstate("22P04"), LocalizedString(modulePath, "The query reads {0} columns, but the file {1} has only {2}.",
                                                                       static_cast<uint64_t>(columnCount), file.getName(), file.getColumnCount()));
      for (size_t i = 0; i < columnCount; ++i) {
         const uint8_t expected = output.columns[i].type;
         const uint8_t found = file.getLayout(static_cast<uint32_t>(i)).type;
         if (expected != ApacheArrowScan::anyType && expected != found)
            throw RuntimeException(makeSqlstate("22P04"),
                                   LocalizedString(modulePath, "Column {0} of the file {1} holds {2} values, but the query reads it as {3}.",
                                                   static_cast<uint64_t>(i + 1), file.getName(), arrowTypeName(found), arrowTypeName(expected)));
      }
   }

   bool run(unsigned slot) override {
      // A serial pipeline has one state, whichever worker runs the scan.
      const uint64_t stateSlot = slot < container->getSlotCount() ? slot : 0;
      // The generated initialiser sets the state up once per slot.
      void* threadState = ThreadStateContainer::initializeThreadState(container, stateSlot, state);
      auto* output = reinterpret_cast<ApacheArrowScan::Output*>(static_cast<char*>(threadState) + outputOffset);
      checkColumns(*output);
      const int64_t b = nextBatch.fetch_add(1);
      if (b < 0 || static_cast<uint64_t>(b) >= file.getBatchCount()) return false;
      const ArrowFile::BatchRef& batch = file.getBatch(static_cast<uint64_t>(b));
      // Before a column's first value of the batch, its address is the batch's index.
      const int64_t batchWord = b;
      const size_t columnCount = output->store.size();
      for (size_t j = 0; j < columnCount; ++j) output->columns[j].value = reinterpret_cast<const uint8_t*>(&batchWord);
      for (int64_t row = 0; row < file.getRowCount(batch); ++row) {
         for (size_t j = 0; j < columnCount; ++j) {
            ApacheArrowScan::Column& column = output->columns[j];
            if (column.requested)
               file.readValue(batch, static_cast<uint64_t>(row), static_cast<uint32_t>(j), column.value, column.length, column.isNull, column.widened);
         }
         if (!consumer(state, threadState, output)) return false;
         if ((row + 1) % cancellationInterval == 0) QueryRuntime::checkForCancelation(resources);
      }
      QueryRuntime::checkForCancelation(resources);
      return true;
   }

   private:
   ApacheArrowScan::RowConsumer consumer;
   void* state;
   ThreadStateContainer* container;
   uint64_t outputOffset;
   ArrowFile file;
   std::atomic<int64_t> nextBatch{0};
};

}

void ApacheArrowScan::Output::initialize(Output& output, QueryResources& resources, unsigned count, const uint8_t* columnTypes) {
   auto* built = new (&output) Output{nullptr, Columns(RegionAllocatorTS<Column>(&resources.memory))};
   built->store.reserve(count);
   for (unsigned i = 0; i < count; ++i) built->store.push_back(Column{nullptr, 0, columnTypes[i] != anyType, false, columnTypes[i], 0});
   built->columns = built->store.empty() ? nullptr : built->store.data();
}

void ApacheArrowScan::Output::destroy(Output& output) noexcept {
   Columns released(output.store.get_allocator());
   released.swap(output.store);
}

void ApacheArrowScan::executeScan(QueryResources& resources, void* state, ThreadStateContainer* container, const char* path,
                                  unsigned long long outputOffset, bool forceSerial, RowConsumer consumer) {
   // load_path applies as to every server file; the reader opens what was checked, links refused.
   const boost::filesystem::path file = resolveServerFile(path);
   executeInlineTask<ScanTask>(resources, forceSerial, consumer, state, container, outputOffset, file);
}

}
