// The index kind without a structure.
#include "cts/codegen/partition/NoIndex.hpp"

#include "infra/util/RuntimeException.hpp"

namespace norda::codegen {

values::RawValue NoIndex::loadTid(CodeGen&, values::RawValue) const {
   RuntimeException::throwAssertionFailed("an index without a structure has no iterator");
}

}
