// Whether a query is compiled with the operators that spool to temporary storage when their memory budget is
// exhausted: the session's use_spooling_operators, or default_use_spooling_operators without a session.
#pragma once

namespace norda {
class Session;
}

namespace norda::algebra {
class GroupBy;
}

namespace norda::codegen {

// The decision for the compiling thread, taken through its current transaction's session.
bool useSpoolingOperators();
// The same for the session; null takes the global default.
bool useSpoolingOperators(const Session* session);
// default_use_spooling_operators alone.
bool defaultUseSpoolingOperators();

// Which translator a grouping gets: a spooling one only under the spooling decision, for a grouping with its own
// input and without user-defined aggregates (whose combine the spooled merge cannot reach); static for the one-row
// aggregation without keys, hash for one row per group. Where requireParallel is set (a grouping of the operator
// tree), every aggregate must also be computable in parallel. A hash grouping with array_agg whose result is read
// more than once (by several consumers) stays in memory.
enum class GroupBySpooling { InMemory, Static, Hash };
GroupBySpooling spoolingOfGroupBy(const algebra::GroupBy& op, bool requireParallel, bool readMoreThanOnce);

}
