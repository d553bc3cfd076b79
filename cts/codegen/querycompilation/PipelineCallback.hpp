// The generated functions that a run-time operator calls once per tuple it produces for a pipeline (the consumers of
// the spooling sort, window and iteration): each runs the rest of the pipeline for one tuple, with the query state
// and the worker state it is handed in place of a worker's.
#pragma once

#include "cts/codegen/ConsumerContext.hpp"
#include "ir/IRContainer.hpp"

#include <functional>
#include <span>
#include <string>

namespace norda::codegen {

class OperatorTranslator;
class PipelineContext;

// Defines name(queryState, threadState, parameters...) -> void, the pointers first, as a function of the context's
// current pipeline whose tuples start at the translator; body binds the tuple's IUs in the consumer context it is
// given (positioned at the translator) and hands them on, with the further parameters' values. The insertion point
// is restored afterwards.
ir::IRFunction definePipelineCallback(PipelineContext& context, const OperatorTranslator& source, const std::string& name,
                                      std::span<const ir::ParameterInfo> parameters,
                                      const std::function<void(ConsumerContext& context, std::span<const ir::IRValue> parameters)>& body);

}
