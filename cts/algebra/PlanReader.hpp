// The reader of JSON plans: operators and expressions by kind name, IU names, operator ids and forward references.
#pragma once

#include "cts/algebra/OperatorKind.hpp"
#include "cts/algebra/ExpressionKind.hpp"
#include "rts/types/Type.hpp"

#include <memory>
#include <string_view>

namespace norda {
struct JSONNode;
class TransactionBase;
namespace json {
class IO;
}
}

namespace norda::algebra {

class Expression;
class IU;
class Operator;
class OperatorReference;
class SharedOperatorHolder;

// The reading archive's cursor is the reader's first member, so that the plan members reach the
// reader from the archive. Errors of the plan's contents are JSONExceptions of
// "norda/cts/algebra/PlanReader".
class PlanReader {
   public:
   using OperatorFactory = std::unique_ptr<Operator> (*)(PlanReader& reader);
   using ExpressionFactory = std::unique_ptr<Expression> (*)(PlanReader& reader);

   // Each operator and expression class registers its reading constructor once, at start-up.
   // Returns the factory registered before, so that a replacement can be undone.
   static OperatorFactory registerOperator(OperatorKind kind, OperatorFactory factory);
   static void registerExpression(ExpressionKind kind, ExpressionFactory factory);

   explicit PlanReader(TransactionBase* transaction);
   PlanReader(const PlanReader&) = delete;
   PlanReader& operator=(const PlanReader&) = delete;
   ~PlanReader();

   // A whole plan document: its root operator, after checking that no reference stayed pending.
   std::unique_ptr<Operator> readPlan(std::string_view text);
   // A plan document a client gives as text. It may name any table and bypasses the access checks
   // of analysis, so only a session acting as superuser may have it read: 42501 otherwise, also
   // for a reader without a session.
   std::unique_ptr<Operator> readClientPlan(std::string_view text);
   // A document holding one expression object.
   std::unique_ptr<Expression> readExpressionDocument(std::string_view text);

   // The readers at the current node, used by the plan members.
   void readOperator(json::IO& io, std::unique_ptr<Operator>& result);
   void readOperatorReference(OperatorReference& cell);
   // An operator id names a shared operator read before; an object must carry its "operatorId".
   std::shared_ptr<SharedOperatorHolder> readSharedOperator(json::IO& io);
   std::unique_ptr<Expression> readExpression(json::IO& io);
   void readIUReference(const IU*& out);
   void readIUDefinition(std::unique_ptr<IU>& result);
   static Type readType(const JSONNode& node);

   static PlanReader& of(json::IO& io);
   TransactionBase* getTransaction() const { return transaction; }
   JSONNode*& cursor() { return current; }

   private:
   struct State;

   // Raises the errors of names and ids still pending.
   void finish();

   JSONNode* current = nullptr;
   TransactionBase* transaction;
   std::unique_ptr<State> state;
};

}
