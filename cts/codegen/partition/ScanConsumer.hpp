// The receiver of the tuples a partition scan finds: it says whether it needs their tuple ids and emits what
// happens with each one.
#pragma once

#include "cts/codegen/CodeGen.hpp"

namespace norda::codegen {

class TupleAccess;

class ScanConsumer {
   public:
   virtual ~ScanConsumer() = default;

   virtual bool wantsTupleId() const = 0;
   // Emits the handling of one tuple. The context is the scan's caller's; the tuple id is present only when
   // wanted; branching to the done block stops the scan.
   virtual void consume(CodeGen& codegen, values::RawValue context, values::RawValue partition, values::RawValue tupleId,
                        ir::BlockId doneBlock, TupleAccess& tuple) = 0;
};

}
