// The function the calling thread compiles.
#include "cts/infra/UDFCompilationScope.hpp"

namespace norda {

namespace {

// Keeps a stack of scopes for each thread, linked through previous: construction pushes and
// destruction pops, so scopes must end in reverse order on the thread that began them.
thread_local UDFCompilationScope* current = nullptr;

}

UDFCompilationScope::UDFCompilationScope(const Schema* catalog, SchemaObjectId function, SchemaObjectId replaced) noexcept
   : catalog(catalog), function(function), replaced(replaced), previous(current) {
   current = this;
}

UDFCompilationScope::~UDFCompilationScope() { current = previous; }

UDFCompilationScope* UDFCompilationScope::getCurrent() noexcept { return current; }

bool UDFCompilationScope::isSelf(const Schema* schema, SchemaObjectId id) const noexcept {
   // Without the noSchemaObjectId test, an unset id would match an unset function or replaced.
   return schema && schema == catalog && id != noSchemaObjectId && (id == function || id == replaced);
}

}
