// Reading JSON plans back into operators, expressions and IUs.
#include "cts/algebra/PlanReader.hpp"

#include "cts/algebra/BinaryExpression.hpp"
#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/CachingExpression.hpp"
#include "cts/algebra/Cast.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/ConstTableLookup.hpp"
#include "cts/algebra/ContainsAny.hpp"
#include "cts/algebra/IntervalTableLookup.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/UDFExpression.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/algebra/Parameter.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/algebra/OperatorReference.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/SharedOperatorHolder.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/Session.hpp"

#include <array>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

namespace norda::algebra {

namespace {

// Turns a JSON plan into operators and expressions by walking the parsed tree with one cursor,
// current, which the archive and the reader share. A factory table supplies an empty object for a
// kind name, and the object's own read then fills it, coming back into the reader for nested
// inputs, expressions and IUs. State remembers the names and ids met so far, so that mentions can
// come before definitions. The entry points call finish last, because a forward mention may be
// settled by the very last operator.
constexpr const char* modulePath = "norda/cts/algebra/PlanReader";

// Being noreturn, this lets callers test a pointer, fail, and use the pointer afterwards without
// an else branch.
[[noreturn]] void fail(const char* message) { throw JSONException(LocalizedString(modulePath, message)); }

template <typename Arg>
[[noreturn]] void fail(const char* message, const Arg& argument) {
   throw JSONException(LocalizedString(modulePath, message, argument));
}

std::array<PlanReader::OperatorFactory, operatorKindCount>& operatorFactories() {
   // Built at the first call, so a registration during start-up finds the table whatever the
   // initialisation order. Unregistered kinds stay null, which readOperator reports as unknown.
   static std::array<PlanReader::OperatorFactory, operatorKindCount> table{};
   return table;
}

std::array<PlanReader::ExpressionFactory, expressionKindCount>& expressionFactories() {
   // The initialiser runs before the first access returns, so a factory set through
   // registerExpression replaces a default and is not overwritten by it. Kinds not listed here
   // stay null until registered.
   static std::array<PlanReader::ExpressionFactory, expressionKindCount> table = [] {
      std::array<PlanReader::ExpressionFactory, expressionKindCount> t{};
      t[static_cast<unsigned>(ExpressionKind::IURef)] = [](PlanReader&) -> std::unique_ptr<Expression> { return std::make_unique<IURef>(); };
      t[static_cast<unsigned>(ExpressionKind::Const)] = [](PlanReader&) -> std::unique_ptr<Expression> { return std::make_unique<Const>(); };
      t[static_cast<unsigned>(ExpressionKind::CachingExpression)] = [](PlanReader&) -> std::unique_ptr<Expression> {
         return std::make_unique<CachingExpression>();
      };
      t[static_cast<unsigned>(ExpressionKind::UDF)] = [](PlanReader&) -> std::unique_ptr<Expression> { return std::make_unique<UDFExpression>(); };
      t[static_cast<unsigned>(ExpressionKind::Cast)] = [](PlanReader&) -> std::unique_ptr<Expression> { return std::make_unique<Cast>(); };
      t[static_cast<unsigned>(ExpressionKind::Error)] = [](PlanReader&) -> std::unique_ptr<Expression> { return std::make_unique<ErrorExpression>(); };
      t[static_cast<unsigned>(ExpressionKind::Parameter)] = [](PlanReader&) -> std::unique_ptr<Expression> {
         return std::make_unique<Parameter::ExplicitParameter>();
      };
      t[static_cast<unsigned>(ExpressionKind::SessionParameter)] = [](PlanReader&) -> std::unique_ptr<Expression> {
         return std::make_unique<Parameter::Builtin>();
      };
      t[static_cast<unsigned>(ExpressionKind::Comparison)] = [](PlanReader&) -> std::unique_ptr<Expression> { return std::make_unique<Comparison>(); };
      t[static_cast<unsigned>(ExpressionKind::Lookup)] = [](PlanReader& r) -> std::unique_ptr<Expression> { return std::make_unique<ConstTableLookup>(r); };
      t[static_cast<unsigned>(ExpressionKind::LookupInterval)] = [](PlanReader& r) -> std::unique_ptr<Expression> { return std::make_unique<IntervalTableLookup>(r); };
      t[static_cast<unsigned>(ExpressionKind::ContainsAny)] = [](PlanReader& r) -> std::unique_ptr<Expression> { return std::make_unique<ContainsAny>(r); };
      return t;
   }();
   return table;
}

// [name, type]: the name and the type node, or null when the shape is not that.
const JSONNode* nameAndType(const JSONNode& node, const std::string*& name) {
   // The size test comes first: exactly two children make both pointers below non-null. The name
   // is set only on success and points into the parsed tree, so it must not outlive that tree.
   if (node.type != JSONNode::Array || node.size() != 2) return nullptr;
   const JSONNode* first = node.firstChild.get();
   const JSONNode* second = first->nextSibling.get();
   if (first->type != JSONNode::String || second->type != JSONNode::Array) return nullptr;
   name = &first->value;
   return second;
}

}

// Ordered maps, so that the first pending name or id reported does not depend on addresses.
struct PlanReader::State {
   // Not owning: the IU belongs to the slot that readIUDefinition filled.
   std::map<std::string, const IU*> definedIUs;
   // IUs mentioned with a type but not yet defined. They are owned here until their definition
   // takes them over.
   std::map<std::string, std::unique_ptr<IU>> pendingIUs;
   std::map<int64_t, Operator*> operators;
   // Addresses of the cells to fill once the operator with that id has been read.
   std::map<int64_t, std::vector<OperatorReference*>> pendingReferences;
   // Kept apart from operators: only subplans read through readSharedOperator can be named again
   // as shared inputs.
   std::map<int64_t, std::shared_ptr<SharedOperatorHolder>> sharedOperators;
};

PlanReader::OperatorFactory PlanReader::registerOperator(OperatorKind kind, OperatorFactory factory) {
   // Putting back a null factory makes the kind unknown again.
   return std::exchange(operatorFactories()[static_cast<unsigned>(kind)], factory);
}

void PlanReader::registerExpression(ExpressionKind kind, ExpressionFactory factory) { expressionFactories()[static_cast<unsigned>(kind)] = factory; }

PlanReader::PlanReader(TransactionBase* transaction) : transaction(transaction), state(std::make_unique<State>()) {}

// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares.
PlanReader::~PlanReader() = default;

PlanReader& PlanReader::of(json::IO& io) {
   // In a standard-layout class the first member has the address of the object, so the address of
   // the cursor is also that of the reader. This holds only for an archive built on a reader's
   // current, as in readPlan; a member placed before current would break the cast.
   static_assert(std::is_standard_layout_v<PlanReader>, "the cursor must be the reader's first member");
   return *reinterpret_cast<PlanReader*>(&io.cursorVariable());
}

std::unique_ptr<Operator> PlanReader::readPlan(std::string_view text) {
   std::unique_ptr<JSONNode> root;
   try {
      root = JSONReader::parse(text);
   } catch (const JSONException&) {
      // Replaces the parser's own message, so that a syntax error is reported under this module
      // like the other content errors.
      fail("malformed plan");
   }
   if (root->type != JSONNode::Object) fail("object expected");
   current = root.get();
   // The archive gets the address of current, not a copy, so a cursor move on either side is seen
   // by the other.
   json::IO io(&current, transaction, true);
   std::unique_ptr<Operator> plan;
   readOperator(io, plan);
   finish();
   return plan;
}

std::unique_ptr<Operator> PlanReader::readClientPlan(std::string_view text) {
   Session* session = transaction ? transaction->tryGetSession() : nullptr;
   // Checked before parsing: a refused caller gets 42501 even when the text is malformed.
   if (!session || !session->actsAsSuperuser())
      throw RuntimeException(makeSqlstate("42501"), LocalizedString(modulePath, "permission denied: only a superuser may run a query plan given as text"));
   return readPlan(text);
}

std::unique_ptr<Expression> PlanReader::readExpressionDocument(std::string_view text) {
   std::unique_ptr<JSONNode> root;
   try {
      root = JSONReader::parse(text);
   } catch (const JSONException&) {
      fail("malformed plan");
   }
   current = root.get();
   json::IO io(&current, transaction, true);
   auto expression = readExpression(io);
   // An IU that the expression mentions must also be defined inside the document, by an operator
   // nested in it; otherwise it is still pending here and the document is refused.
   finish();
   return expression;
}

void PlanReader::finish() {
   if (!state->pendingReferences.empty()) fail("unresolved forward operator references for operator {0}", state->pendingReferences.begin()->first);
   if (!state->pendingIUs.empty()) fail("unresolved IU '{0}'", state->pendingIUs.begin()->first);
}

void PlanReader::readOperator(json::IO& io, std::unique_ptr<Operator>& result) {
   // Held by reference because op->read moves current to members of this node.
   JSONNode& node = *current;
   if (node.type != JSONNode::Object) fail("operator expected");
   const std::string& kindName = node.findChild("operator").value;
   int kind = findOperatorKind(kindName.c_str());
   // A name without a kind and a kind without a factory end in the same error.
   OperatorFactory factory = kind < 0 ? nullptr : operatorFactories()[kind];
   if (!factory) fail("unknown operator {0}", kindName);
   std::unique_ptr<Operator> op = factory(*this);
   op->read(io);
   // The id and cardinality come from node itself, but the caller expects the cursor back where it
   // was.
   current = &node;
   if (const JSONNode* id = node.tryFindChild("operatorId")) {
      if (id->type != JSONNode::Number) fail("id expected");
      int64_t number = id->readInt();
      // Registered only after its members are read, so a reference to this operator from inside
      // its own subtree is still pending here and is filled just below.
      state->operators[number] = op.get();
      auto pending = state->pendingReferences.find(number);
      if (pending != state->pendingReferences.end()) {
         // For example, two references to operator 7 read before it leave two cells under key 7.
         // Both are set here and the entry is erased, so finish finds nothing open for 7.
         for (OperatorReference* cell : pending->second) *cell = op.get();
         state->pendingReferences.erase(pending);
      }
   }
   if (const JSONNode* cardinality = node.tryFindChild("cardinality")) op->setStoredCardinality(cardinality->readDouble());
   // Moving the unique_ptr leaves the operator at its address, so the pointers stored above stay
   // valid. On a failure before this line the caller's slot is untouched.
   result = std::move(op);
}

void PlanReader::readOperatorReference(OperatorReference& cell) {
   if (current->type != JSONNode::Number) fail("id expected");
   int64_t number = current->readInt();
   // An operator already read is linked at once. Otherwise the address of the cell is kept, so the
   // cell must stay in place until that operator is read.
   auto it = state->operators.find(number);
   if (it != state->operators.end())
      cell = it->second;
   else
      state->pendingReferences[number].push_back(&cell);
}

std::shared_ptr<SharedOperatorHolder> PlanReader::readSharedOperator(json::IO& io) {
   // A bare id must name a subplan read earlier; unlike operator references, there is no waiting
   // for a later one.
   if (current->type == JSONNode::Number) {
      auto it = state->sharedOperators.find(current->readInt());
      if (it == state->sharedOperators.end()) fail("unknown operator {0}", current->value);
      return it->second;
   }
   if (current->type != JSONNode::Object) fail("operator expected");
   // Demanded before the subplan is read, since later occurrences can name it only by this id.
   const JSONNode* id = current->tryFindChild("operatorId");
   if (!id) fail("operator id missing");
   int64_t number = id->readInt();
   std::unique_ptr<Operator> op;
   readOperator(io, op);
   auto holder = std::make_shared<SharedOperatorHolder>(std::move(op));
   // Entered after the read, so a shared subplan cannot contain itself as a shared input. Every
   // later occurrence gets this same holder.
   state->sharedOperators[number] = holder;
   return holder;
}

std::unique_ptr<Expression> PlanReader::readExpression(json::IO& io) {
   JSONNode& node = *current;
   if (node.type != JSONNode::Object) fail("expression expected");
   const std::string& name = node.findChild("expression").value;
   int kind = findExpressionKind(name.c_str());
   // Built-in calls are written under their function's name, never under these three kinds.
   bool builtinKind = kind == static_cast<int>(ExpressionKind::BinaryFunction) || kind == static_cast<int>(ExpressionKind::BuiltinFunction) ||
                      kind == static_cast<int>(ExpressionKind::UnaryFunction);
   std::unique_ptr<Expression> expression;
   if (kind < 0) {
      // A built-in call under its function's name; its group chooses the class.
      const FunctionDescriptor* function = FunctionDescriptor::find(name);
      if (!function) fail("unknown expression {0}", name);
      switch (function->group) {
         case FunctionGroup::Unary: expression = std::make_unique<UnaryExpression>(function->id); break;
         case FunctionGroup::Binary: expression = std::make_unique<BinaryExpression>(function->id); break;
         case FunctionGroup::Nary: expression = std::make_unique<BuiltinExpression>(function->id); break;
      }
   } else {
      // The three built-in kinds are refused by name even if a factory were registered, because
      // such an object would lack the function id that the branch above passes in.
      ExpressionFactory factory = builtinKind ? nullptr : expressionFactories()[kind];
      if (!factory) fail("unknown expression {0}", name);
      expression = factory(*this);
   }
   expression->read(io);
   // The read above moved the cursor into the members; callers continue from this node.
   current = &node;
   return expression;
}

void PlanReader::readIUReference(const IU*& out) {
   const JSONNode& node = *current;
   if (node.type == JSONNode::String) {
      // Definitions are searched before pending IUs. A bare name never creates an IU, as there is
      // no type to give it.
      auto defined = state->definedIUs.find(node.value);
      if (defined != state->definedIUs.end()) {
         out = defined->second;
         return;
      }
      auto pending = state->pendingIUs.find(node.value);
      if (pending == state->pendingIUs.end()) fail("IU '{0}' is referenced before it is introduced with a type", node.value);
      out = pending->second.get();
      return;
   }
   if (node.type != JSONNode::Array) fail("iu expected");
   const std::string* name = nullptr;
   const JSONNode* typeNode = nameAndType(node, name);
   if (!typeNode) fail("malformed iu reference");
   // The type is read even for a known name, so a malformed one still fails, but it then has no
   // effect: the existing IU keeps its type.
   Type type = readType(*typeNode);
   auto defined = state->definedIUs.find(*name);
   if (defined != state->definedIUs.end()) {
      out = defined->second;
      return;
   }
   // The lookup inserts an empty slot for a new name, filled on the next line. A second [name,
   // type] mention finds it filled and shares the same IU.
   auto& pending = state->pendingIUs[*name];
   if (!pending) pending = std::make_unique<IU>(type);
   out = pending.get();
}

void PlanReader::readIUDefinition(std::unique_ptr<IU>& result) {
   const JSONNode& node = *current;
   if (node.type == JSONNode::Null) {
      result.reset();
      return;
   }
   if (node.type != JSONNode::Array) fail("iu definition expected");
   const std::string* name = nullptr;
   const JSONNode* typeNode = nameAndType(node, name);
   if (!typeNode) fail("malformed iu definition");
   Type type = readType(*typeNode);
   // Must precede the pending lookup and the entry below, which would silently replace the first
   // definition.
   if (state->definedIUs.count(*name)) fail("IU '{0}' is defined twice", *name);
   auto pending = state->pendingIUs.find(*name);
   if (pending != state->pendingIUs.end()) {
      // Takes over the very IU that earlier mentions already point to; a new one would leave them
      // on a different object. The type of the definition replaces the one from the first mention.
      result = std::move(pending->second);
      state->pendingIUs.erase(pending);
      result->setType(type);
   } else {
      result = std::make_unique<IU>(type);
   }
   state->definedIUs[*name] = result.get();
}

Type PlanReader::readType(const JSONNode& node) { return readTypeJSON(node); }

}
