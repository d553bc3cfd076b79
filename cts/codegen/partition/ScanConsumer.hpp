// The receiver of the tuples a partition scan finds: it says whether it needs their tuple ids and whether it
// reads a single column only, and emits what happens with each one.
#pragma once

#include "cts/codegen/builder/CodeGen.hpp"

namespace norda::codegen {

class TupleAccess;

class ScanConsumer {
   public:
   virtual ~ScanConsumer() = default;

   virtual bool wantsTupleId() const = 0;
   // Whether the consumer asks for the values of a single column only, which a scan may read more directly.
   virtual bool wantsDomainQuery() const { return false; }
   // Emits the handling of one tuple. The context is the scan's caller's; the tuple id is present only when
   // wanted; branching to the done block stops the scan.
   virtual void consume(CodeGen& codegen, values::RawValue context, values::RawValue partition, values::RawValue tupleId,
                        ir::BlockId doneBlock, TupleAccess& tuple) = 0;
   // Whether the consumer reads memory ahead for the rows of a chunk before any of them is consumed, in how many
   // passes over the chunk (a pass may load what the pass before fetched and fetch what that points to), and the
   // code that does so for one row in a pass (it only reads ahead: no effect, no error, no exit).
   virtual bool wantsPrefetch() const { return false; }
   virtual unsigned prefetchPasses() const { return 1; }
   virtual void prefetch(CodeGen&, TupleAccess&, unsigned /*pass*/) {}
};

}
