// The context in which generated code consumes the tuples of a pipeline.
#include "cts/codegen/ConsumerContext.hpp"

namespace norda::codegen {

ConsumerContext::IUAccess::~IUAccess() = default;

}
