// Run-time functions that generated code calls about the execution it belongs to.
#pragma once

#include "rts/runtime/query/Lambda.hpp"
#include "rts/runtime/query/LambdaProgressTracking.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstdint>

namespace norda {

class QueryResources;
class ThreadStateContainer;

class [[gnu::visibility("default")]] QueryRuntime {
   public:
   // Marks that the execution of the calling thread's current transaction has reached the pipeline
   // that delivers its results, in that transaction's session. 25P01 without a session.
   static void setLastPipelineReached();
   // Raises the cancellation error when the execution's transaction has been cancelled or another worker of the
   // calling thread's task has failed.
   static void checkForCancelation(QueryResources& resources);
   // Waits until the worker holding the lock bit (bit 0) of the directory slot word gives it back, in the steps of
   // the thread back-off: a holder that keeps the bit for long may have lost its core, which the later steps give
   // up, to the holder among others; those steps check the cancellation.
   static void waitForLockBit(QueryResources& resources, uint64_t* slot);
   // Takes the spin lock of the 64-bit word (all ones while held) once its holder has stored another word back,
   // and returns that word; the word then holds all ones until the caller stores a word into it. The later steps
   // of the wait check the cancellation of the calling thread's transaction and its task, as a holder that failed
   // outside its error exits never gives the lock back.
   static void* spinlockPointer(void* slot);
   // Raises the error that generated code chose: the packed SQL state, the message taken as it is (not
   // translated), and a detail and hint unless they are the null marker.
   [[noreturn]] static void throwException(uint32_t sqlState, RuntimeString message, RuntimeString detail, RuntimeString hint);

   // A table scan's worker: (query state, worker state, first row, end row) of the scanned partition;
   // false when the pipeline's code left early.
   using ScanWorker = TypedLambda<bool(void*, void*, uint64_t, uint64_t)>;
   // Runs the worker over the rows [begin, end) in morsels that the workers of a query task claim
   // in parallel (all on the calling thread with serial), each with its own slot's state; the
   // first worker that returns false ends the scan. The buffer holds the record of the worker's
   // progress, from which the adaptive backend decides to compile it to machine code.
   static void executeScan(QueryResources& resources, void* queryState, ThreadStateContainer* container,
                           LambdaProgressTracking::WorkRecord::Buffer* buffer, uint64_t begin, uint64_t end, bool serial,
                           ScanWorker worker);

   // A function run once for every worker state: (query state, worker state).
   using PerContextWorker = TypedLambda<void(void*, void*)>;
   // Runs the worker once for every slot of the container, whether its state was initialised or not: a single
   // slot directly on the calling thread, several by the workers of one query task named name, each claiming
   // the slots no other worker took. The worker's error reaches the caller.
   static void executePerContext(QueryResources& resources, void* queryState, ThreadStateContainer* container, const char* name,
                                 PerContextWorker worker);

   // A sequence's worker: (query state, worker state, payload, first position, end position) of a chunk of the
   // sequence's positions; false when the pipeline's code left early.
   using SequenceWorker = TypedLambda<bool(void*, void*, void*, int64_t, int64_t)>;
   // The positions of one chunk of a sequence.
   static constexpr int64_t sequenceChunkSize = 20000;
   // Runs the worker over the positions [begin, end) of a sequence, every call with the one payload: a range
   // shorter than a chunk in one call on the calling thread with its own slot's state, a longer one in chunks
   // that the workers of a query task claim in parallel (all on the calling thread with serial), each with its
   // own slot's state. Nothing runs for an empty range; once a worker left early, no further chunk starts.
   static void executeSequence(QueryResources& resources, void* queryState, ThreadStateContainer* container, void* payload, int64_t begin,
                               int64_t end, bool serial, SequenceWorker worker);
};

}
