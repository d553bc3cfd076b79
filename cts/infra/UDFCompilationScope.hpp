// The user-defined function that the calling thread compiles, while it does: a call in its body of
// the function itself (or of the function it replaces, whose body it was written against) calls the
// code being generated, since that function's catalog entry holds no code of the new body yet. The
// body of a function that calls itself is never inlined at call sites.
#pragma once

#include "cts/infra/SchemaEntry.hpp"

namespace norda {

class Schema;

class UDFCompilationScope {
   public:
   // function or replaced may be noSchemaObjectId; the catalog may be null.
   UDFCompilationScope(const Schema* catalog, SchemaObjectId function, SchemaObjectId replaced) noexcept;
   UDFCompilationScope(const UDFCompilationScope&) = delete;
   UDFCompilationScope& operator=(const UDFCompilationScope&) = delete;
   ~UDFCompilationScope();

   // The innermost scope of the calling thread; null outside a compilation.
   static UDFCompilationScope* getCurrent() noexcept;
   // Whether the function of that catalog is the one being compiled.
   bool isSelf(const Schema* schema, SchemaObjectId id) const noexcept;
   // Recorded by the analysis of a call of the function itself.
   void noteSelfCall() noexcept { callsItself = true; }
   bool hasSelfCall() const noexcept { return callsItself; }

   private:
   const Schema* catalog;
   SchemaObjectId function;
   SchemaObjectId replaced;
   bool callsItself = false;
   UDFCompilationScope* previous;
};

}
