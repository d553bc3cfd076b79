// Naming IUs and operators while a plan document is written, and the plan output entries.
#include "cts/algebra/PlanWriter.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanTree.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/LeanStringStream.hpp"

#include <ostream>

namespace norda::algebra {

// Keeps the names and numbers by which one plan document refers to its IUs and operators, and
// picks the output form of a plan. Each JSON entry function makes a fresh writer, binds it to a
// json::IO and starts the root's write. Names and identifiers therefore hold for one document only
// and follow the order of first mention. A shared operator calls back into the operator's own
// write through the same IO, so nested parts use the same maps.
PlanWriter::PlanWriter(LeanStringStreamBase& stream, TransactionBase* transaction, OperatorHook&& hook, Verbosity verbosity)
   : JSONDocWriter(stream, verbosity == Verbosity::Terse ? JSONWriter::AllowOverride::No : JSONWriter::AllowOverride::Yes,
                   verbosity == Verbosity::Terse ? JSONWriter::Style::Compact : JSONWriter::Style::SingleLine),
     transaction(transaction), operatorHook(std::move(hook)) {}

PlanWriter::~PlanWriter() = default;

// With base "v" the candidates are v, v2, v3 up to v9; if those are taken among 500 names, the
// search goes on at v500. The returned reference points into iuNames and stays valid when later
// names are added.
const std::string& PlanWriter::assignIUName(const IU* iu, std::string_view base) {
   std::string name(base);
   if (usedNames.count(name)) {
      uint64_t n = 2;
      while (true) {
         name = std::string(base) + std::to_string(n);
         if (!usedNames.count(name)) break;
         ++n;
         // Past single digits, large plans continue from the count of names, so that the search stays short.
         if (n == 10) n = usedNames.size() > 10 ? usedNames.size() : 10;
      }
   }
   // The copy into the set has to come before the move below, which empties name.
   usedNames.insert(name);
   return iuNames[iu] = std::move(name);
}

void PlanWriter::writeIUReference(const IU* iu) {
   // Returns before a name is given, so a suppressed mention does not count as the first one and
   // the type still appears at the next.
   if (suppressed) return;
   if (!iu) {
      nullValue();
      return;
   }
   auto it = iuNames.find(iu);
   if (it != iuNames.end()) {
      stringValue(it->second);
      return;
   }
   const std::string& name = assignIUName(iu, "v");
   auto state = beginArray(JSONWriter::Style::SingleLine);
   stringValue(name);
   writeType(*this, iu->getType());
   endArray(state);
}

void PlanWriter::writeIUDefinition(const IU* iu, std::string_view base) {
   if (!iu) {
      nullValue();
      return;
   }
   auto it = iuNames.find(iu);
   const std::string& name = it != iuNames.end() ? it->second : assignIUName(iu, base);
   auto state = beginArray(JSONWriter::Style::SingleLine);
   stringValue(name);
   writeType(*this, iu->getType());
   endArray(state);
}

void PlanWriter::writeType(JSONDocWriter& writer, Type type) { writeTypeJSON(writer, type); }

int64_t PlanWriter::assignOperatorId(const Operator* op) {
   // The size is read before the insertion, so identifiers run 1, 2, 3 without gaps; for a known
   // operator emplace changes nothing and the old number comes back.
   auto [it, inserted] = operatorIds.emplace(op, static_cast<int64_t>(operatorIds.size()) + 1);
   return it->second;
}

void PlanWriter::writeOperatorReference(const Operator* op) { intValue(assignOperatorId(op)); }

void PlanWriter::writeSharedOperator(json::IO& io, const Operator* op) {
   if (!op) {
      nullValue();
      return;
   }
   int64_t id = assignOperatorId(op);
   // Marked as written before its object is, so a mention inside its own subtree becomes the
   // identifier instead of a recursion.
   if (!writtenSharedOperators.insert(op).second) {
      intValue(id);
      return;
   }
   op->write(io);
}

void PlanWriter::callOperatorHook(const Operator& op) {
   if (operatorHook) operatorHook(*this, op);
}

void writePlanJSON(LeanStringStreamBase& out, const Operator& root, TransactionBase* transaction, PlanWriter::Verbosity verbosity, PlanWriter::OperatorHook hook) {
   PlanWriter writer(out, transaction, std::move(hook), verbosity);
   json::IO io(writer, transaction, 0);
   root.write(io);
   out.put('\n');
}

void writePlanKey(LeanStringStreamBase& out, const Operator& root, TransactionBase* transaction) {
   PlanWriter writer(out, transaction, {}, PlanWriter::Verbosity::Terse);
   // Must be set before the root is written, because the flag is consulted through
   // compactsConstantLists during the write.
   writer.compactConstantLists = true;
   json::IO io(writer, transaction, 0);
   root.write(io);
}

void writePlan(LeanStringStreamBase& out, const Operator& root, TransactionBase* transaction, PlanWriter::Verbosity verbosity, PlanWriter::OperatorHook hook) {
   // The hook reaches only the JSON forms; the text tree is written without it.
   if (verbosity == PlanWriter::Verbosity::Verbose || verbosity == PlanWriter::Verbosity::Terse)
      writePlanJSON(out, root, transaction, verbosity, std::move(hook));
   else
      writePlanTree(out, root, transaction, verbosity);
}

void printPlan(const Operator& root, std::ostream& out, TransactionBase* transaction, PlanWriter::Verbosity verbosity) {
   LeanStringStream<256> text;
   writePlan(text, root, transaction, verbosity);
   out << text.view();
}

}
