// The writer of JSON plans: names of IUs, identifiers of operators, shared operators, and the plan output entries.
#pragma once

#include "rts/types/Type.hpp"
#include "infra/util/JSONWriter.hpp"

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace norda {
class TransactionBase;
namespace json {
class IO;
}
}

namespace norda::algebra {

class IU;
class Operator;

class PlanWriter final : public JSONDocWriter {
   public:
   enum class Verbosity : uint8_t { Verbose = 0, Detailed = 1, Terse = 2, Overview = 3 };
   // Called at the end of every operator object, before it is closed.
   using OperatorHook = std::function<void(PlanWriter&, const Operator&)>;

   // Terse writes every container compact; the other verbosities let each container choose.
   PlanWriter(LeanStringStreamBase& stream, TransactionBase* transaction, OperatorHook&& hook, Verbosity verbosity);
   ~PlanWriter() override;

   // Gives the IU a name unique in the document, from the base name.
   const std::string& assignIUName(const IU* iu, std::string_view base);
   // The name at later mentions; at the first one [name, type].
   void writeIUReference(const IU* iu);
   // [name, type], naming the IU from the base name when it has no name yet.
   void writeIUDefinition(const IU* iu, std::string_view base);
   // [name, modifiers..., "nullable"], single-line.
   static void writeType(JSONDocWriter& writer, Type type);
   // The identifier of the operator, given now when it has none.
   int64_t assignOperatorId(const Operator* op);
   void writeOperatorReference(const Operator* op);
   // The full object at the first time, the identifier afterwards.
   void writeSharedOperator(json::IO& io, const Operator* op);
   void callOperatorHook(const Operator& op);
   TransactionBase* getTransaction() const { return transaction; }
   // Whether a list of constants of one type is written as the type once and the bare values (the plan
   // cache's key, which must tell every constant but is never read back).
   bool compactsConstantLists() const { return compactConstantLists; }

   private:
   std::unordered_map<const IU*, std::string> iuNames;
   std::unordered_set<std::string> usedNames;
   std::unordered_map<const Operator*, int64_t> operatorIds;
   std::unordered_set<const Operator*> writtenSharedOperators;
   TransactionBase* transaction;
   OperatorHook operatorHook;
   bool compactConstantLists = false;

   friend void writePlanKey(LeanStringStreamBase& out, const Operator& root, TransactionBase* transaction);
};

// Verbose and Terse as JSON, Detailed and Overview as a text tree.
void writePlan(LeanStringStreamBase& out, const Operator& root, TransactionBase* transaction, PlanWriter::Verbosity verbosity, PlanWriter::OperatorHook hook = {});
// The root operator's document and one newline.
void writePlanJSON(LeanStringStreamBase& out, const Operator& root, TransactionBase* transaction, PlanWriter::Verbosity verbosity, PlanWriter::OperatorHook hook = {});
// The plan as the plan cache's key: Terse JSON, each list of constants of one type compacted, which keeps
// every constant but spares a long IN list an object per constant.
void writePlanKey(LeanStringStreamBase& out, const Operator& root, TransactionBase* transaction);
// The plan in the verbosity, written to a standard stream.
void printPlan(const Operator& root, std::ostream& out, TransactionBase* transaction, PlanWriter::Verbosity verbosity);

}
