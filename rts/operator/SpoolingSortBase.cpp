// The run segment of the spooling sort: merge passes over its runs and the output of the last one.
#include "rts/operator/SpoolingSortBase.hpp"

#include "infra/util/RegionAllocator.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/operator/SpoolingSortWeakHeap.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/segment/DatabasePartition.hpp"
#include "rts/segment/TempSegment.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace norda {

namespace {

// One input run of a merge pass.
struct MergeInput {
   TempSegment::Scanner scanner;
   // Counts the current tuple as well as those after it; mergeRuns lowers it once the tuple is
   // consumed, before the next advance.
   uint64_t left = 0;
   uint32_t length = 0;
   const uint8_t* tuple = nullptr;

   // Reads the header at the scanner's position: its count and the id of the next header, 0
   // when there is none.
   uint64_t readRunHeader() {
      const uint8_t* payload;
      if (!scanner.next(length, payload)) {
         left = 0;
         return 0;
      }
      SpoolingSortBase::RunHeader header = SpoolingSortBase::RunHeader::read(payload);
      left = header.count;
      return header.next;
   }
   // With left at 0 the scanner stays untouched, because the record after a run's last tuple can
   // be the next run's header and would be taken for a tuple.
   bool advance() { return left != 0 && scanner.next(length, tuple) != 0; }
};

// The heap of a merge pass: run number x 2 in every slot, ordered by the runs' current tuples.
struct MergeHeapAccess {
   uint64_t* slots;
   MergeInput* inputs;
   const SpoolingSortBase::CompareFunc* order;

   uint64_t& slot(uint64_t i) { return slots[i]; }
   // Bit 0 is the heap's reverse bit, so the run number sits above it: slot value 6 stands for
   // input 3.
   int compare(uint64_t left, uint64_t right) { return (*order)(inputs[left >> 1].tuple, inputs[right >> 1].tuple); }
};

}

SpoolingSortBase::SpoolingSortBase(QueryResources& resources, uint64_t limit, uint64_t offset, uint32_t fanIn, bool distinct,
   CompareFunc compare, uint64_t memoryBytes)
   : MemoryAllocatingOperator(resources.memory, memoryBytes), resources(&resources), limit(limit), offset(offset), fanIn(fanIn),
     distinct(distinct), compare(compare) {}

SpoolingSortBase::~SpoolingSortBase() {
   RuntimeException::logExceptionOfUnsafeFunction([this] { releaseSegment(); });
}

std::unique_ptr<TempSegment> SpoolingSortBase::createSegment() { return resources->getSpoolingPartition().createTempSegment(0); }

void SpoolingSortBase::releaseSegment() {
   if (runSegment) resources->getSpoolingPartition().dropSegment(std::move(runSegment));
}

void SpoolingSortBase::releaseMem() {
   releaseSegment();
   cleanupMem();
}

void SpoolingSortBase::mergeRuns() {
   std::unique_ptr<TempSegment> merged = createSegment();
   TempSegment::Bulkloader loader;
   runCount = 0;
   currentRunHeader = 0;
   runTuples = 0;
   // Fewer than two inputs would never lower the run count, and the arrays below hold maximumFanIn
   // entries: 1 becomes 2, 100 becomes 64.
   fanIn = std::clamp(fanIn, minimumFanIn, maximumFanIn);
   try {
      std::array<MergeInput, maximumFanIn> inputs;
      for (uint32_t i = 0; i < fanIn; ++i) inputs[i].scanner = TempSegment::Scanner(*runSegment);
      std::array<uint64_t, maximumFanIn> slots;
      std::vector<uint8_t, RegionAllocator<uint8_t>> lastWritten{RegionAllocator<uint8_t>(&resources->memory)};
      spoolingsort::WeakHeap heap(MergeHeapAccess{slots.data(), inputs.data(), &compare});
      merged->openLoader(loader);
      const RunHeader empty{0, 0};
      uint64_t groupStart = 0;
      for (bool first = true;; first = false) {
         // The group's first run: empty runs are passed over.
         MergeInput& head = inputs[0];
         if (!first) {
            if (groupStart == 0) break;
            head.scanner.seek(groupStart);
         }
         uint64_t nextHeader = head.readRunHeader();
         while (head.left == 0 && nextHeader != 0) {
            head.scanner.seek(nextHeader);
            nextHeader = head.readRunHeader();
         }
         // Only empty runs were left, so no output header is written for them.
         if (head.left == 0) break;
         // Following the headers lets each scanner jump straight to its run. Seven non-empty runs
         // with a fan-in of 3 form groups of 3, 3 and 1 and leave three runs.
         for (uint32_t i = 1; i < fanIn; ++i) {
            if (nextHeader == 0) {
               inputs[i].left = 0;
               continue;
            }
            inputs[i].scanner.seek(nextHeader);
            nextHeader = inputs[i].readRunHeader();
         }
         groupStart = nextHeader;

         // The run's count and successor are not known yet, so its header starts as zeros and is
         // overwritten in place later.
         const uint64_t header = merged->appendTuple(loader, runHeaderSize, &empty);
         if (runCount > 0) {
            // runTuples still counts the previous run here, so this has to come before the reset
            // below.
            const RunHeader previous{header, runTuples};
            merged->overwriteTuple(loader, currentRunHeader, runHeaderSize, &previous);
         }
         currentRunHeader = header;
         runTuples = 0;
         ++runCount;

         uint64_t size = 0;
         for (uint32_t i = 0; i < fanIn; ++i)
            if (inputs[i].advance()) slots[size++] = uint64_t{i} << 1;
         heap.build(size);
         while (size > 0) {
            MergeInput& input = inputs[slots[0] >> 1];
            bool duplicate = false;
            // Until this output run has a tuple, lastWritten is empty or belongs to the previous
            // run. Only the flag matters here, not the returned order.
            if (distinct && runTuples > 0) compare(lastWritten.data(), input.tuple, duplicate);
            if (!duplicate) {
               merged->appendTuple(loader, input.length, input.tuple);
               lastWritten.assign(input.tuple, input.tuple + input.length);
               ++runTuples;
            }
            --input.left;
            if (!input.advance()) {
               // For the last remaining input this copies slot 0 onto itself; size becomes 0 and
               // the sift does nothing.
               heap.replaceRootByLast(size);
               --size;
            }
            // Needed even when the input had another tuple: slot 0 keeps its run number, but the
            // tuple behind it has changed.
            heap.siftDown(size);
         }
      }
      if (runCount > 0) {
         const RunHeader last{0, runTuples};
         merged->overwriteTuple(loader, currentRunHeader, runHeaderSize, &last);
      }
      merged->finishLoading(loader, true);
   } catch (...) {
      // The loader is ended before its segment is dropped. runSegment still holds the input runs
      // and stays with the object.
      merged->finishLoading(loader, false);
      resources->getSpoolingPartition().dropSegment(std::move(merged));
      throw;
   }
   // The scanners read the old runs throughout the pass, so these are dropped only once the merged
   // segment is complete.
   releaseSegment();
   runSegment = std::move(merged);
}

}
