// The generated functions that a run-time operator calls once per tuple it produces for a pipeline (the consumers of
// the spooling sort, window and iteration): each runs the rest of the pipeline for one tuple, with the query state
// and the worker state it is handed in place of a worker's.
#pragma once

#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "ir/IRContainer.hpp"

#include <functional>
#include <span>
#include <string>

namespace norda::codegen {

class OperatorTranslator;
class PipelineContext;

// Declares name(queryState, threadState, parameters...) -> void, the pointers first, for a body generated later.
FunctionDeclaration declarePipelineCallback(CodeContainer& container, const std::string& name, std::span<const ir::ParameterInfo> parameters);
// Generates the declared function as one of the context's current pipeline whose tuples start at the translator:
// body binds the tuple's IUs in the consumer context it is given (positioned at the translator) and hands them on,
// with the values of the parameters behind the two pointers. The insertion point is restored afterwards.
void generatePipelineCallback(PipelineContext& context, const OperatorTranslator& source, const FunctionDeclaration& declaration,
                              const std::function<void(ConsumerContext& context, std::span<const ir::IRValue> parameters)>& body);
// The value with the bytes of a string beyond the inline form copied into the query's string memory (the allocator's
// address): for a value read from a spooled tuple, whose page is reused once the tuple was handed on, while consumers
// such as hash tables keep the string's address.
SqlValue copyStringOutOfTuple(CodeGen& codegen, ir::IRValue stringAllocator, const SqlValue& value);
// Both at once.
ir::IRFunction definePipelineCallback(PipelineContext& context, const OperatorTranslator& source, const std::string& name,
                                      std::span<const ir::ParameterInfo> parameters,
                                      const std::function<void(ConsumerContext& context, std::span<const ir::IRValue> parameters)>& body);

}
