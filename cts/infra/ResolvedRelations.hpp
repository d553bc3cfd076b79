// The relations that regclass input resolves on this thread while a collection is open: analysis latches them
// for its statement, whose regclass text names them when the query runs.
#pragma once

#include "cts/infra/Schema.hpp"

#include <vector>

namespace norda {

class ResolvedRelations {
   public:
   // Opens a collection on this thread; collections nest, the innermost one collects.
   ResolvedRelations() noexcept;
   ~ResolvedRelations();
   ResolvedRelations(const ResolvedRelations&) = delete;
   ResolvedRelations& operator=(const ResolvedRelations&) = delete;

   // Records the relation in the innermost collection open on this thread; nothing without one.
   static void note(const RuntimeQualifiedSchemaObjectId& relation);
   // Whether a collection is open on this thread: it compiles a statement, outside any execution's latches.
   static bool isOpen() noexcept;
   const std::vector<RuntimeQualifiedSchemaObjectId>& relations() const noexcept { return found; }

   private:
   std::vector<RuntimeQualifiedSchemaObjectId> found;
   ResolvedRelations* enclosing;
};

}
