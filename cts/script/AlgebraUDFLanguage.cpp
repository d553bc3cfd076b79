// The definition and compilation steps shared by the languages whose bodies become a statement tree.
#include "cts/script/AlgebraUDFLanguage.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "cts/infra/UDFCompilationScope.hpp"
#include "cts/script/FunctionTranslator.hpp"
#include "cts/script/PrecompiledUDFFunctionCode.hpp"
#include "cts/script/SqlUDFLanguage.hpp"
#include "cts/script/Statement.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda::script {

namespace {

// Both entry points run the language's own translateBody, but for different ends. Defining a
// function asks it for the qualified text and the dependencies and keeps those, dropping the tree.
// Compiling passes null for both, generates code from the tree and wraps it in a code object. The
// body stored by the first is the single item the second expects.
constexpr const char* modulePath = "norda/cts/script/SqlUDFLanguage";

}

// Goes one level deep: the entries added here are not themselves searched for further functions.
void AlgebraUDFLanguage::addCalledFunctionDependencies(Transaction& transaction, SmallSet<RuntimeQualifiedSchemaObjectId, 4>& dependencies) {
   // Gathered apart from the set, because inserting while the loop walks it could invalidate the
   // iteration.
   std::vector<RuntimeQualifiedSchemaObjectId> added;
   for (const RuntimeQualifiedSchemaObjectId& object : dependencies) {
      // Objects that are not functions, or that carry no schema to look them up in, contribute
      // nothing.
      if (object.kind != SchemaEntryKind::Function || !object.schema) continue;
      auto function = object.schema->getLocked<norda::Function>(transaction, object.id);
      for (const SchemaDependency& dependency : function->dependencies) added.push_back({object.schema, dependency.id, dependency.kind});
   }
   for (const RuntimeQualifiedSchemaObjectId& object : added) dependencies.insert(object);
}

UDFDefinition AlgebraUDFLanguage::normalizeDefinition(Transaction& transaction, const UDFFunctionInterface& interface,
   const std::vector<std::string>& body) const {
   if (body.size() != 1)
      throw RuntimeException(makeSqlstate("42P13"), LocalizedString(modulePath, "Exactly one AS item is needed."));
   UDFDefinition definition;
   std::string qualified;
   std::vector<UDFParameter> variables;
   // The returned tree is discarded; translating is what raises the body's errors and fills the
   // two outputs.
   translateBody(transaction, interface, body.front(), variables, &qualified, &definition.dependencies);
   definition.body.push_back(std::move(qualified));
   return definition;
}

std::unique_ptr<UDFFunctionCode> AlgebraUDFLanguage::compile(Transaction& transaction, const UDFFunctionInterface& interface,
   const std::vector<std::string>& body) const {
   if (body.size() != 1)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString(modulePath, "An invalid function body was encountered during UDF compilation."));
   std::vector<UDFParameter> variables;
   // Filled by the translation with parameters and declared variables, which the code generation
   // below needs, so this has to run first.
   std::unique_ptr<Statement> root = translateBody(transaction, interface, body.front(), variables, nullptr, nullptr);
   auto code = std::make_unique<PrecompiledUDFFunctionCode>();
   // A volatile function it calls may write as well.
   code->setMayWriteTables((root->getBehavior() & (Statement::WritesDatabase | Statement::CallsVolatileFunction)) != 0);
   {
      // The calls in the body find their functions in this transaction's catalog.
      CurrentTransactionScope current(transaction);
      auto compiled = std::make_unique<codegen::script::CompiledScriptFunction>(interface, variables);
      compiled->compile(*root);
      code->setCode(std::move(compiled));
   }
   // A body that calls itself has no expression that could replace its calls.
   const UDFCompilationScope* compiling = UDFCompilationScope::getCurrent();
   // Taken from the tree only after code generation, since releasing hands the expression over to
   // the code object.
   if (inlineUdfExpressions.get() && !(compiling && compiling->hasSelfCall())) code->setInlineExpression(root->releaseInlineExpression());
   return code;
}

}
