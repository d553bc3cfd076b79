// The generated function of a scan's "lambda" restriction: a predicate over one column, called by the storage for
// the values it tests (one per dictionary code, per row or per run of NULLs) and by generated row tests.
#pragma once

#include "ir/IRContainer.hpp"

namespace norda::algebra {
class Expression;
}

namespace norda::codegen {

class CompilationContext;
class Pipeline;

// Defines "evalLambdaRestriction"(queryState, threadStatePtr, null: Int1, v: pointer to the column's value in its
// stored representation) returning Int1: whether the predicate, with its single input bound to the value (NULL
// when null is set), is true and not NULL. The predicate reads the query state only, never a worker's state.
ir::IRFunction defineLambdaRestriction(CompilationContext& context, Pipeline& pipeline, const algebra::Expression& predicate);

}
