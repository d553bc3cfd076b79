// The languages whose bodies become a statement tree: the definition check and rewrite that CREATE
// FUNCTION stores, and the compilation of a stored body into the function's code object. Each
// language translates its own bodies.
#pragma once

#include "cts/infra/UDFFunctionInterface.hpp"
#include "cts/infra/UDFLanguage.hpp"

#include <memory>
#include <string>
#include <vector>

namespace norda::script {

class Statement;

class AlgebraUDFLanguage : public UDFLanguage {
   public:
   // One AS item (42P13 "Exactly one AS item is needed." otherwise), translated with its names
   // qualified and its dependencies collected; every error of the body surfaces here.
   UDFDefinition normalizeDefinition(Transaction& transaction, const UDFFunctionInterface& interface,
      const std::vector<std::string>& body) const override;
   // One stored item (XX000 otherwise) translated again; the code object keeps the returned
   // expression for inlining while inline_udf_expressions is on.
   std::unique_ptr<UDFFunctionCode> compile(Transaction& transaction, const UDFFunctionInterface& interface,
      const std::vector<std::string>& body) const override;
   bool isSafe() const override { return true; }

   // The body's statement tree; variables receives the parameters, then the variables the body
   // declares. The qualified text and the dependencies are made only when asked for (non-null).
   virtual std::unique_ptr<Statement> translateBody(Transaction& transaction, const UDFFunctionInterface& interface,
      const std::string& body, std::vector<UDFParameter>& variables, std::string* qualifiedBody,
      SmallSet<RuntimeQualifiedSchemaObjectId, 4>* dependencies) const = 0;

   protected:
   // Adds, for each function in the set, the objects its catalog entry depends on, in its catalog.
   static void addCalledFunctionDependencies(Transaction& transaction, SmallSet<RuntimeQualifiedSchemaObjectId, 4>& dependencies);
};

}
