// The definitions the parser gathers into one statement kind: CREATE AGGREGATE of one-argument aggregates
// over a step, final and combine function, CREATE TYPE of composite and enum types; every other kind
// (operators, base, shell and range types, text search, collations) is refused with 0A000.
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "cts/compiler/ObjectStatements.hpp"
#include "cts/compiler/TableOptions.hpp"

#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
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

#include <algorithm>
#include <sstream>
#include <string>
#include <unordered_set>

namespace norda {

namespace {

using sqlparser::Node;
using Define = astql::DefineStatement;

// Compiles a parsed definition into a CreateAggregate or CreateType statement that holds resolved
// catalog ids in place of names. Each of the three compiled kinds resolves its namespace and
// checks the create privilege first, and only then reads the definition list. The aggregate reads
// its whole list before it looks into the functions it names, because the attributes may come in
// any order and the checks need the state type. Objects met on the way are gathered in a set and
// end up as the statement's dependencies; an enum refers to none.
constexpr const char* modulePath = "cts/compiler/Compiler";

// Being noreturn, it can close a branch in functions that return a value.
[[noreturn]] void fail(Sqlstate state, LocalizedString&& message) { throw RuntimeException(state, std::move(message)); }
// 42601 covers more than grammar here: missing functions and mismatched argument or return types
// are raised through this helper too.
[[noreturn]] void syntaxError(LocalizedString&& message) { fail(makeSqlstate("42601"), std::move(message)); }

// Used for the error messages below only; types are compared as Type values, not by this text.
std::string typeText(const Type& type) {
   std::ostringstream text;
   type.format(text, false, false);
   return text.str();
}

// One bit per attribute, so that a single mask can tell both a repeated attribute and a missing
// one. After sfunc and stype the mask is 1 | 2 = 3.
enum AggregateAttribute : uint32_t { StepFunction = 1, StateType = 2, FinalFunction = 4, InitialCondition = 8, CombineFunction = 16 };

// Names are compared exactly, so only these lower-case spellings match. A new attribute needs its
// bit, its row here and its case in the switch of compileCreateAggregate, which has no default.
constexpr struct {
   const char* name;
   AggregateAttribute bit;
} aggregateAttributes[] = {
   {"sfunc", StepFunction}, {"stype", StateType}, {"finalfunc", FinalFunction}, {"initcond", InitialCondition}, {"combinefunc", CombineFunction}};

// A function-valued attribute: one word, the only part of the name.
QualifiedName functionName(const Node& value) { return QualifiedName({}, {}, getOptionArgument(value), value.begin, value.end); }

// The namespace a new object of the name goes into, once the role may create in it: 42501 otherwise.
QualifiedNamespaceId creationNamespace(Transaction& database, SemanticAnalysis& analysis, const QualifiedName& name,
   sqlparser::SourceSpan text, const char* refusal) {
   // The namespace has to be resolved first, since the privilege is asked on the namespace and not
   // on the name.
   QualifiedNamespaceId target = analysis.resolveCreateTargetSchema(name, false, text);
   Schema* catalog = schemaOf(target.catalog);
   // A target without a catalog or an id still goes through the privilege check, as an object with
   // a null catalog and the kind 0xFF, so the decision on it stays in hasPrivileges.
   CatalogObject where = catalog && target.id != noSchemaObjectId
      ? CatalogObject{catalog, static_cast<SchemaObjectId>(target.id), SchemaEntryKind::Namespace}
      : CatalogObject{nullptr, noSchemaObjectId, static_cast<SchemaEntryKind>(0xFF)};
   // The caller passes the refusal as a template, whose {0} is the name as the statement gives it.
   if (!hasPrivileges(database, where, CreatePrivilege)) fail(makeSqlstate("42501"), LocalizedString(modulePath, refusal, name.toString()));
   return target;
}

// The function of the name along the search path, by name alone; recorded among the objects the statement uses.
QualifiedSchemaObjectId<9> lookupFunctionByName(const SchemaSearchPath& path, const QualifiedName& name,
   SmallSet<RuntimeQualifiedSchemaObjectId, 4>& used) {
   // Looking up name.name alone loses nothing, as functionName builds names with an empty database
   // and schema.
   const SchemaLookupResult found = path.lookupAlongPath(name.name, NameClass::Function);
   Schema* catalog = found.found() ? schemaOf(found.ns.catalog) : nullptr;
   // An entry of the function name class that is not of the kind Function counts as missing as
   // well.
   if (!catalog || found.entry.kind != SchemaEntryKind::Function)
      syntaxError(LocalizedString(modulePath, "function {0} does not exist", name.toString()));
   const auto id = static_cast<SchemaObjectId>(found.entry.id);
   // The set holds a function once even when two attributes name it, for example the same function
   // as sfunc and combinefunc.
   used.insert({catalog, id, SchemaEntryKind::Function});
   return {catalog, id};
}

// The statement of a new type of the kind, before its entries.
std::unique_ptr<CreateType> startCreateType(Transaction& database, SemanticAnalysis& analysis, sqlparser::SourceSpan text,
   const Node& define, UDTType kind) {
   // Shared start of the composite and enum types. The caller adds the entries and, where types
   // are referenced, the dependencies.
   const QualifiedName name = ASTHelper::getQualifiedNameFromList(define.child(Define::name), ASTHelper::NameKind::Qualified);
   const QualifiedNamespaceId target = creationNamespace(database, analysis, name, text, "permission denied to create type {0}");
   Schema& catalog = *schemaOf(target.catalog);
   auto made = std::make_unique<CreateType>();
   // Visibility and role id are both asked for the target catalog, so they can be set only once
   // the namespace is resolved.
   made->visibility = database.getVisibilityBySchema(catalog);
   made->currentUser = static_cast<uint32_t>(database.getSession().getCurrentRoleId(catalog));
   made->schema = {target.catalog, target.id};
   made->name = name.name;
   made->kind = kind;
   return made;
}

}

// Picks the compile method by the variant of the node. Kinds that are refused never reach a
// catalog lookup, so the refusal does not depend on names or privileges.
std::unique_ptr<Statement> Compiler::compileDefine(const Node& define) {
   // The return type exists only so that each case can be a single return; the lambda always
   // throws.
   auto refuse = [](const char* message) -> std::unique_ptr<Statement> { ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, message)); };
   switch (static_cast<Define::Variant>(define.variant())) {
      case Define::Aggregate: return compileCreateAggregate(define);
      case Define::AggregateOld: return refuse("old syntax for user-defined aggregates not supported");
      case Define::Operator: return refuse("user-defined operators not implemented yet");
      case Define::Type:
      case Define::TypeShell: return refuse("user-defined data types not implemented yet");
      case Define::StructType: return compileCreateCompositeType(define);
      case Define::EnumType: return compileCreateEnumType(define);
      case Define::RangeType: return refuse("range types not implemented yet");
      case Define::TextSearchParser:
      case Define::TextSearchDictionary:
      case Define::TextSearchTemplate:
      case Define::TextSearchConfiguration: return refuse("text search not implemented yet");
      case Define::Collation:
      case Define::CollationCopy: return refuse("COLLATION not implemented yet");
   }
   // The cases above all return, so this is reached only by a variant value that none of them
   // lists.
   ASTHelper::throwInvalidAST();
}

// Works in three stages: argument types, then the attribute list, then the signatures of the
// functions against the state type. The result type is that of the step function unless a final
// function replaces it.
std::unique_ptr<Statement> Compiler::compileCreateAggregate(const Node& define) {
   Transaction& database = getTransaction();
   const QualifiedName name = ASTHelper::getFunctionName(define.child(Define::name));
   const QualifiedNamespaceId target = creationNamespace(database, getAnalysis(), name, {statement->begin, statement->end},
      "Permission denied to create user-defined aggregate {0}");
   Schema& catalog = *schemaOf(target.catalog);
   auto made = std::make_unique<CreateAggregate>();
   made->visibility = database.getVisibilityBySchema(catalog);
   made->currentUser = static_cast<uint32_t>(database.getSession().getCurrentRoleId(catalog));
   made->schema = {target.catalog, target.id};
   made->name = name.name;

   SemanticAnalysis& analysis = getAnalysis();
   bool setOf = false;
   // Serves the argument types and stype alike. The flag is shared between calls, but a call that
   // sets it throws at once, so it is false again whenever the next type is analysed.
   auto analyzeType = [&](const Node& typeName) {
      Type type = analysis.analyzeTypeName(typeName, 0, &setOf);
      if (setOf) syntaxError(LocalizedString(modulePath, "SETOF not allowed here"));
      return type;
   };
   // The argument node may be absent; the loop then gets a null list, and the check for missing
   // input types follows it.
   const Node* arguments = define.child(Define::args);
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, arguments ? arguments->child(astql::AggregationArguments::values) : nullptr); iterator.entry;
        ASTHelper::listNext(iterator))
   {
      // An argument may be written with a name; only its type counts.
      const Node* argument = ASTHelper::listValue(iterator);
      if (argument && argument->is(astql::FunctionParameter::kind)) argument = argument->child(astql::FunctionParameter::type);
      // Catches both an empty list entry and a named argument without a type, as the unwrapping
      // above may have yielded null.
      if (!argument) ASTHelper::throwInvalidAST();
      made->argumentTypes.push_back(analyzeType(*argument));
   }
   if (made->argumentTypes.empty()) syntaxError(LocalizedString(modulePath, "The user-defined aggregate does not specify any input types"));
   // The constant also fills {0} of the message. Two input types, as in agg(int, int), fail here.
   constexpr int64_t argumentLimit = 1;
   if (made->argumentTypes.size() > argumentLimit) syntaxError(LocalizedString(modulePath, "aggregates cannot have more than {0} argument", argumentLimit));

   // Collects the functions named by attributes; the types found by the analysis join them at the
   // end.
   SmallSet<RuntimeQualifiedSchemaObjectId, 4> used;
   uint32_t seen = 0;
   for (ASTHelper::listBegin(iterator, define.child(Define::definition)); iterator.entry; ASTHelper::listNext(iterator)) {
      const Node* definition = ASTHelper::listValue(iterator);
      if (!definition || !definition->is(astql::Definition::kind)) ASTHelper::throwInvalidAST();
      // The attribute name decides everything that follows: its row in the table gives the bit,
      // and the bit gives the case.
      const std::string attribute = ASTHelper::getLiteralText(definition->child(astql::Definition::name));
      const auto* entry = std::find_if(std::begin(aggregateAttributes), std::end(aggregateAttributes),
         [&](const auto& known) { return attribute == known.name; });
      if (entry == std::end(aggregateAttributes)) syntaxError(LocalizedString(modulePath, "aggregate attribute \"{0}\" not recognized", attribute));
      // Tested before the value is read, so a second sfunc never overwrites the first.
      if (seen & entry->bit) syntaxError(LocalizedString(modulePath, "aggregate attribute '{0}' was set twice", attribute));
      const Node* value = definition->child(astql::Definition::arg);
      if (!value) syntaxError(LocalizedString(modulePath, "aggregate attribute '{0}' needs a value", attribute));
      // Functions are only looked up here and their signatures left unchecked, because sfunc may
      // be written before stype and the state type would still be unset.
      switch (entry->bit) {
         case StepFunction: made->stepFunction = lookupFunctionByName(getSearchPath(), functionName(*value), used); break;
         case FinalFunction: made->finalFunction = lookupFunctionByName(getSearchPath(), functionName(*value), used); break;
         case CombineFunction: made->combineFunction = lookupFunctionByName(getSearchPath(), functionName(*value), used); break;
         case StateType: made->stateType = analyzeType(*value); break;
         case InitialCondition:
            // The initial value is kept as text; it is not converted to the state type here.
            made->initialValue = getOptionArgument(*value);
            // Only the lower-case word: 'NULL' is the text NULL.
            made->initialValueNull = made->initialValue == "null";
            // For null the flag alone counts, so the text is cleared. initcond '0' keeps the text
            // 0 with the flag false, while initcond 'null' leaves no text and the flag true.
            if (made->initialValueNull) made->initialValue.clear();
            break;
      }
      // Set only after the value was accepted; the mask is what the checks for required attributes
      // read.
      seen |= entry->bit;
   }
   // Only stype and sfunc are required. The state type is asked for first, so a definition lacking
   // both reports stype.
   if (!(seen & StateType)) syntaxError(LocalizedString(modulePath, "aggregate stype must be specified"));
   if (!(seen & StepFunction)) syntaxError(LocalizedString(modulePath, "aggregate sfunc must be specified"));
   // Leaving out initcond means the same as writing null. It matters for strict step functions:
   // with stype bigint, an int argument and no initcond the statement fails with 42P13 below,
   // while initcond '0' lets it pass.
   if (!(seen & InitialCondition)) made->initialValueNull = true;

   const Type& state = made->stateType;
   {
      // The block limits how long the step function stays latched: it is let go before the final
      // and combine functions are taken, which may be the same object.
      auto step = schemaOf(made->stepFunction.catalog)->getLocked<norda::Function>(database, made->stepFunction.id);
      const std::vector<UDFParameter>& parameters = step->interface.arguments;
      // The step function takes the state and then the inputs, so an aggregate over one argument
      // needs a step function with exactly two parameters.
      if (parameters.size() != made->argumentTypes.size() + 1)
         syntaxError(LocalizedString(modulePath, "incorrect number of direct args for aggregate"));
      // Types must be equal; no cast is looked for. The returned value is the state handed to the
      // next call, hence the same type as parameter 1.
      if (step->interface.resultType.type != state)
         syntaxError(LocalizedString(modulePath, "return type of transition function {0} is not {1}", step->name, typeText(state)));
      // A parameter with entries is a table type. This is tested before the type itself, so the
      // message names the real reason.
      if (!parameters[0].entries.empty()) syntaxError(LocalizedString(modulePath, "argument 1 of transition function must not be a table type"));
      if (parameters[0].type != state) syntaxError(LocalizedString(modulePath, "argument 1 of transition function is not {0}", typeText(state)));
      for (size_t k = 1; k < parameters.size(); ++k) {
         // Messages count from 1 and include the state: k = 1 is argument 2 of the function and is
         // compared with argumentTypes[0].
         const auto position = static_cast<int64_t>(k + 1);
         if (!parameters[k].entries.empty())
            syntaxError(LocalizedString(modulePath, "argument {0} of the transition function cannot be a table type", position));
         if (parameters[k].type != made->argumentTypes[k - 1])
            syntaxError(LocalizedString(modulePath, "argument {0} of the transition function is not {1}", position, typeText(made->argumentTypes[k - 1])));
      }
      // This equals the state type, as checked above, and stands when there is no final function.
      made->resultType = step->interface.resultType.type;
      // Without an initial state a strict transition function starts from the first value, which must then be a state.
      if (step->interface.strict && made->initialValueNull && made->argumentTypes[0] != state)
         fail(makeSqlstate("42P13"), LocalizedString(modulePath,
            "must not omit initial value when transition function is strict and transition type is not compatible with input type"));
   }
   // The id stays at noSchemaObjectId when finalfunc was not written; the function is optional.
   if (made->finalFunction.id != noSchemaObjectId) {
      auto final = schemaOf(made->finalFunction.catalog)->getLocked<norda::Function>(database, made->finalFunction.id);
      if (final->interface.arguments.size() != 1) syntaxError(LocalizedString(modulePath, "final function must have exactly 1 argument"));
      if (final->interface.arguments[0].type != state)
         syntaxError(LocalizedString(modulePath, "argument 1 of the final function is not {0}", typeText(state)));
      // The final function turns the last state into the result, so its return type becomes that
      // of the aggregate. It is free to differ from the state type.
      made->resultType = final->interface.resultType.type;
   }
   // A combine function merges two partial states into one, so both parameters and the result must
   // be the state type. It has no influence on the aggregate's result type.
   if (made->combineFunction.id != noSchemaObjectId) {
      auto combine = schemaOf(made->combineFunction.catalog)->getLocked<norda::Function>(database, made->combineFunction.id);
      const std::vector<UDFParameter>& parameters = combine->interface.arguments;
      if (parameters.size() != 2) syntaxError(LocalizedString(modulePath, "combine function must have exactly two arguments"));
      for (const UDFParameter& parameter : parameters)
         if (parameter.type != state) syntaxError(LocalizedString(modulePath, "combine function argument is not {0}", typeText(state)));
      if (combine->interface.resultType.type != state)
         syntaxError(LocalizedString(modulePath, "return type of combine function {0} is not {1}", combine->name, typeText(state)));
   }
   // Types used by the arguments and by stype were recorded by the analysis; adding them to the
   // same set keeps each object once.
   for (const RuntimeQualifiedSchemaObjectId& object : analysis.getReferencedObjects()) used.insert(object);
   // The ids are turned into dependencies by the catalog the aggregate goes into, not by those of
   // the functions.
   made->dependencies = catalog.qualifiedIdsToDependencies(used);
   return made;
}

// Each field becomes a Column in the written order. Only the types of the fields create
// dependencies.
std::unique_ptr<Statement> Compiler::compileCreateCompositeType(const Node& define) {
   std::unique_ptr<CreateType> made = startCreateType(getTransaction(), getAnalysis(), {statement->begin, statement->end}, define, UDTType::Struct);
   SemanticAnalysis& analysis = getAnalysis();
   std::unordered_set<std::string> seen;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, define.child(Define::definition)); iterator.entry; ASTHelper::listNext(iterator)) {
      const Node* attribute = ASTHelper::listValue(iterator);
      if (!attribute || !attribute->is(astql::TableFuncColumnDef::kind)) ASTHelper::throwInvalidAST();
      // A collation is refused rather than dropped silently, and before the type of the field is
      // analysed.
      if (attribute->child(astql::TableFuncColumnDef::collate))
         ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "COLLATE not implemented yet"));
      Column column;
      column.name = ASTHelper::getLiteralText(attribute->child(astql::TableFuncColumnDef::column));
      bool setOf = false;
      column.type = analysis.analyzeTypeName(*attribute->child(astql::TableFuncColumnDef::type), 0, &setOf);
      if (setOf) syntaxError(LocalizedString(modulePath, "SETOF not allowed here"));
      // A field may be NULL unless declared NOT NULL.
      column.type = column.type.withNullable(!attribute->child(astql::TableFuncColumnDef::notNull));
      // Names are compared byte for byte after getLiteralText, and the first repeated one ends the
      // statement.
      if (!seen.insert(column.name).second) syntaxError(LocalizedString(modulePath, "duplicate element '{0}'", column.name));
      made->entries.push_back(std::move(column));
   }
   // Read after the loop, when the analysis has recorded the type of every field.
   made->dependencies = schemaOf(made->schema.catalog)->qualifiedIdsToDependencies(analysis.getReferencedObjects());
   return made;
}

// Labels are stored as columns with only a name, their type left as constructed. No type or
// function is referenced, so no dependencies are set.
std::unique_ptr<Statement> Compiler::compileCreateEnumType(const Node& define) {
   std::unique_ptr<CreateType> made = startCreateType(getTransaction(), getAnalysis(), {statement->begin, statement->end}, define, UDTType::Enum);
   std::unordered_set<std::string> seen;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, define.child(Define::definition)); iterator.entry; ASTHelper::listNext(iterator)) {
      Column label;
      label.name = ASTHelper::getLiteralText(ASTHelper::listValue(iterator));
      // Byte for byte: 'a' and 'A' are two labels.
      if (!seen.insert(label.name).second) syntaxError(LocalizedString(modulePath, "duplicate enum entry '{0}'", label.name));
      // The labels keep the order in which they were written.
      made->entries.push_back(std::move(label));
   }
   return made;
}

}
