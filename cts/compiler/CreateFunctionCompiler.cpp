// CREATE [OR REPLACE] FUNCTION: the target namespace and the CREATE privilege on it, the interface
// (result, parameters with their defaults, the options), the function that OR REPLACE replaces, and
// the body as its language checks and rewrites it, compiled into the CreateFunction record.
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/ObjectStatements.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"

#include "cts/algebra/Expression.hpp"

#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/infra/UserTypeDirectory.hpp"
#include "cts/infra/UDFLanguage.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/CatalogNames.hpp"
#include "cts/infra/CatalogPrivileges.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <set>

namespace norda {

namespace {

using sqlparser::Node;

// compileCreateFunction fills one UDFFunctionInterface in stages: the result, the parameters, then
// strictness and behavior through readOptions. The finished interface and the body strings go to
// the UDFLanguage, whose definition supplies the stored body and further dependencies. The order
// of the stages decides which error a statement with several faults reports: privilege first, then
// result, parameters, options, an existing entry of the name, and last the language. Interface and
// options are moved into the record only at the end, because the earlier stages still read them.
constexpr const char* modulePath = "cts/compiler/Compiler";

// Being noreturn, it lets the refused cases in readOptions end without a break and without falling
// through.
[[noreturn]] void fail(Sqlstate state, LocalizedString&& message) { throw RuntimeException(state, std::move(message)); }

// The options in force after the option list; each group and AS and LANGUAGE may be given once.
struct FunctionOptions {
   // The seen flags record only that a group was written; the chosen strictness and behavior go
   // straight into the interface.
   bool strictSeen = false;
   bool behaviorSeen = false;
   // A list, because AS may give several strings; the language gets them all, in the order
   // written.
   std::vector<std::string> body;
   bool bodySeen = false;
   std::string language;
   bool languageSeen = false;
};

void markOnce(bool& seen) {
   // Repeating the same value is refused too: IMMUTABLE IMMUTABLE fails just as IMMUTABLE STABLE
   // does.
   if (seen) fail(makeSqlstate("42601"), LocalizedString(modulePath, "conflicting or redundant options"));
   seen = true;
}

// The results are split: strictness and behavior are written into interface, while body and
// language are returned. A group that is not written leaves the interface's own initial value in
// force.
FunctionOptions readOptions(const Node* list, UDFFunctionInterface& interface) {
   using Option = astql::CreateFunctionOption;
   FunctionOptions options;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, list); iterator.entry; ASTHelper::listNext(iterator)) {
      const Node* option = ASTHelper::listValue(iterator);
      if (!option || !option->is(Option::kind)) ASTHelper::throwInvalidAST();
      switch (option->variant()) {
         case Option::Strict:
         case Option::NotStrict:
            // STRICT and its negation share one flag, so giving both is a conflict and not a case
            // of the last one winning.
            markOnce(options.strictSeen);
            interface.strict = option->variant() == Option::Strict;
            break;
         case Option::Immutable:
         case Option::Stable:
         case Option::Volatile:
            markOnce(options.behaviorSeen);
            interface.behavior = option->variant() == Option::Immutable ? FunctionBehavior::Immutable
               : option->variant() == Option::Stable                    ? FunctionBehavior::Stable
                                                                        : FunctionBehavior::Volatile;
            break;
         case Option::SecurityInvoker: fail(makeSqlstate("0A000"), LocalizedString(modulePath, "SECURITY INVOKER functions not implemented yet"));
         case Option::Set: fail(makeSqlstate("0A000"), LocalizedString(modulePath, "per-function settings not implemented yet"));
         case Option::Window: fail(makeSqlstate("0A000"), LocalizedString(modulePath, "user-defined window functions not implemented yet"));
         case Option::Body: {
            markOnce(options.bodySeen);
            ASTHelper::ListIterator items;
            for (ASTHelper::listBegin(items, option->child(Option::value)); items.entry; ASTHelper::listNext(items))
               options.body.push_back(ASTHelper::getLiteralText(ASTHelper::listValue(items)));
            break;
         }
         case Option::Language:
            markOnce(options.languageSeen);
            options.language = ASTHelper::getLiteralText(option->child(Option::value));
            break;
         // SECURITY DEFINER, LEAKPROOF, NOT LEAKPROOF, COST and ROWS change nothing here.
         default: break;
      }
   }
   // Checked after the loop because the options may come in any order; when both are missing, the
   // body is reported.
   if (!options.bodySeen) fail(makeSqlstate("42601"), LocalizedString(modulePath, "no function body specified"));
   if (!options.languageSeen) fail(makeSqlstate("42601"), LocalizedString(modulePath, "no language specified"));
   return options;
}

}

std::unique_ptr<Statement> Compiler::compileCreateFunction(const Node& create) {
   using Create = astql::CreateFunction;
   if (create.child(Create::withClause)) fail(makeSqlstate("0A000"), LocalizedString(modulePath, "function options not implemented yet"));
   Transaction& database = getTransaction();
   QualifiedName name = ASTHelper::getFunctionName(create.child(Create::name));
   QualifiedNamespaceId target = getAnalysis().resolveCreateTargetSchema(name, false, {statement->begin, statement->end});
   // catalog may be null from here on, and each use of it is guarded. The record then gets no
   // dependencies, visibility 0 and noSchemaObjectId as its current user.
   Schema* catalog = schemaOf(target.catalog);
   // An unresolved target still goes through the privilege check, as an entry with a null catalog
   // and noSchemaObjectId.
   CatalogObject where = catalog && target.id != noSchemaObjectId
      ? CatalogObject{catalog, static_cast<SchemaObjectId>(target.id), SchemaEntryKind::Namespace}
      : CatalogObject{nullptr, noSchemaObjectId, static_cast<SchemaEntryKind>(0xFF)};
   if (!hasPrivileges(database, where, CreatePrivilege))
      fail(makeSqlstate("42501"), LocalizedString(modulePath, "permission denied to create function {0}", name.toString()));

   SemanticAnalysis& analysis = getAnalysis();
   UDFFunctionInterface interface;
   interface.functionName = name.name;
   // The table form fills resultType.entries, one per column, and leaves resultType.type alone;
   // the other two forms set only the type.
   if (create.variant() == Create::TableResult) {
      ASTHelper::ListIterator iterator;
      for (ASTHelper::listBegin(iterator, create.child(Create::returnType)); iterator.entry; ASTHelper::listNext(iterator)) {
         const Node* column = ASTHelper::listValue(iterator);
         Type type = analysis.analyzeTypeName(*column->child(astql::FunctionParameter::type), 0, nullptr);
         // Overrides whatever nullability the analyzed type has: a result column is nullable
         // unless NOT NULL is written.
         type = type.withNullable(!column->child(astql::FunctionParameter::notNull));
         interface.resultType.entries.push_back({ASTHelper::getLiteralText(column->child(astql::FunctionParameter::name)), type});
      }
   } else if (create.variant() == Create::Normal) {
      Type type = analysis.analyzeTypeName(*create.child(Create::returnType), 0, nullptr);
      // Here the analyzed nullability stands unless NOT NULL is written, unlike for the table
      // columns above.
      interface.resultType.type = create.child(Create::returnTypeNotNull) ? type.withNullable(false) : type;
   } else {
      interface.resultType.type = Type(TypeTag::Void, true);
   }

   std::set<std::string> seen;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, create.child(Create::parameters)); iterator.entry; ASTHelper::listNext(iterator)) {
      const Node* withDefault = ASTHelper::listValue(iterator);
      const Node* argument = withDefault->child(astql::FunctionParameterDefault::arg);
      if (argument->child(astql::FunctionParameter::mode)) fail(makeSqlstate("0A000"), LocalizedString(modulePath, "OUT parameters not implemented yet"));
      UDFParameter parameter;
      if (const Node* parameterName = argument->child(astql::FunctionParameter::name)) {
         parameter.name = ASTHelper::getLiteralText(parameterName);
         // Only named parameters enter the set: f(a int, a text) fails at the second a, while
         // f(int, int) passes.
         if (!seen.insert(parameter.name).second)
            fail(makeSqlstate("42601"), LocalizedString(modulePath, "duplicate function parameter '{0}'", parameter.name));
      }
      bool setOf = false;
      parameter.type = analysis.analyzeTypeName(*argument->child(astql::FunctionParameter::type), 0, &setOf);
      if (parameter.type.getTag() == TypeTag::Void) fail(makeSqlstate("42601"), LocalizedString(modulePath, "parameters must not be void"));
      if (argument->child(astql::FunctionParameter::notNull)) parameter.type = parameter.type.withNullable(false);
      // SETOF makes a table parameter, and filled entries are what marks it as one below. A
      // composite type gives one entry per attribute, while SETOF int for a parameter x gives the
      // single entry x of type int.
      if (setOf) {
         if (parameter.type.getTag() == TypeTag::Struct && catalog) {
            // The type is looked up in its own home catalog, which need not be the catalog the
            // function is created in.
            const UserTypeDirectory::Home home = UserTypeDirectory::homeOf(database, parameter.type.getFirstModifier());
            auto type = home.catalog.getLocked<UDT>(database, home.number);
            for (const Column& column : type->getEntries()) parameter.entries.push_back({column.name, column.type});
         } else {
            parameter.entries.push_back({parameter.name, parameter.type});
         }
      }
      if (const Node* defaultValue = withDefault->child(astql::FunctionParameterDefault::defaultValue)) {
         if (!parameter.entries.empty())
            fail(makeSqlstate("42601"), LocalizedString(modulePath, "default paramter not allowed for parameter '{0}' because it is a table parameter",
                             parameter.name));
         // The expression serves only as a check that the default can be analyzed and coerced to
         // the parameter's type; it is dropped at the end of this block. What is kept is the
         // default's source text as qualifyStatementText returns it.
         std::unique_ptr<algebra::Expression> value = analysis.analyzeExpression(*defaultValue, parameter.type);
         if (!analysis.coerceExpression(value, parameter.type, true))
            fail(makeSqlstate("42601"), LocalizedString(modulePath, "incompatible data type in default value for parameter '{0}'", parameter.name));
         parameter.defaultValue = analysis.qualifyStatementText(defaultValue->begin, defaultValue->end, false);
      }
      interface.arguments.push_back(std::move(parameter));
   }

   // Has to come before normalizeDefinition, which reads the interface this call completes.
   FunctionOptions options = readOptions(create.child(Create::options), interface);

   auto made = std::make_unique<CreateFunction>();
   // Read after the result, the parameters and their defaults have been analyzed, so that the
   // objects they refer to are included.
   if (catalog) made->dependencies = catalog->qualifiedIdsToDependencies(analysis.getReferencedObjects());
   // Looks only in the target namespace, so a function of the same name elsewhere on the search
   // path does not count. Parameter types take no part: f(int) collides with an existing f(text).
   SchemaLookupResult existing = getSearchPath().lookup(target, name.name, NameClass::Function);
   if (existing.found()) {
      if (!create.child(Create::replace)) throwEntryAlreadyExists(name.name, existing.entry.kind);
      made->existingFunctionId = static_cast<uint32_t>(existing.entry.id);
      if (existing.entry.kind == SchemaEntryKind::Function && catalog) {
         auto id = static_cast<SchemaObjectId>(existing.entry.id);
         // Both directions are recorded for the replacement: what depends on the old function, and
         // what the old function itself depended on.
         made->reverseDependencies = Schema::getReverseDependencies(database, *catalog, {SchemaEntryKind::Function, id});
         made->existingFunctionDependencies = catalog->getLocked<norda::Function>(database, id)->dependencies;
      }
   }

   const UDFLanguage& language = UDFLanguage::get(options.language);
   // The body stored is the one returned here, not the strings as written. Its dependencies come
   // back separately and are added to those of the signature below.
   UDFDefinition definition = language.normalizeDefinition(database, interface, options.body);
   if (catalog)
      for (const SchemaDependency& dependency : catalog->qualifiedIdsToDependencies(definition.dependencies))
         made->dependencies.insert(dependency);

   // A body may call the function it replaces: the replacement calls itself, and does not depend on
   // itself. A body that reaches it through other functions makes them call each other in a circle:
   // calls go through each function's lasting call entry, and a call without end fails with 54001.
   const SchemaDependency replaced{SchemaEntryKind::Function, static_cast<SchemaObjectId>(made->existingFunctionId)};
   // Has to follow the merge above, since the body's dependencies could otherwise bring the
   // replaced function back in. A new function has no existing id and skips this.
   if (made->existingFunctionId != noSchemaObjectId) made->dependencies.erase(replaced);
   made->visibility = catalog ? database.getVisibilityBySchema(*catalog) : 0;
   made->schema = {target.catalog, target.id};
   made->name = name.name;
   // The role is asked for the target's catalog, because the session's current role is looked up
   // per catalog.
   made->currentUser = catalog ? static_cast<uint32_t>(database.getSession().getCurrentRoleId(*catalog)) : noSchemaObjectId;
   // From here interface, definition.body and options.language are moved from and must not be read
   // again.
   made->interface = std::move(interface);
   made->body = std::move(definition.body);
   made->language = std::move(options.language);
   return made;
}

}
