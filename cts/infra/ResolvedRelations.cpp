// The thread's innermost collection of relations that regclass input resolved.
#include "cts/infra/ResolvedRelations.hpp"

namespace norda {

namespace {

// Keeps the open collections of each thread as a stack linked through enclosing: construction
// pushes, destruction pops. Collections must therefore end in reverse order, on the thread that
// opened them.
thread_local ResolvedRelations* innermost = nullptr;

}

ResolvedRelations::ResolvedRelations() noexcept : enclosing(innermost) { innermost = this; }

ResolvedRelations::~ResolvedRelations() { innermost = enclosing; }

void ResolvedRelations::note(const RuntimeQualifiedSchemaObjectId& relation) {
   if (innermost) innermost->found.push_back(relation);
}

bool ResolvedRelations::isOpen() noexcept { return innermost != nullptr; }

}
