// A query text its session compiled into a cached plan before: compiled again under the same session
// inputs, options and catalog snapshots, it is neither analysed nor optimised again, only looked up
// in the plan cache under the key its first compilation made.
#pragma once

#include "rts/types/Type.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norda {

struct CompilationOptions;
class Session;
class Statement;
class Transaction;
class TransactionBase;
namespace sqlparser {
struct Node;
}

class KnownQueryText {
   public:
   // The text and inputs of a compilation that may skip its analysis: a query without parameters
   // and parameter values, for a consumer that shares compiled code through the plan cache, in a
   // transaction without uncommitted changes. None for any other.
   static std::optional<KnownQueryText> of(TransactionBase* transaction, const sqlparser::Node& statement,
      const CompilationOptions& options, const std::vector<Type>& parameterTypes);
   // The snapshot of each database the transaction reads: equal for two transactions without uncommitted changes
   // when nothing (no catalog change, no data change) has committed to them between the two.
   static std::vector<std::pair<const void*, uint64_t>> catalogSnapshotsOf(const Transaction& transaction);
   // Whether the transaction reads the same databases as the snapshots name, with no catalog change
   // committed to any of them after its snapshot there: what was compiled under the snapshots gives
   // the names the meaning they have now. Commits that changed only rows leave that so; a plan for
   // later runs, which reads no null counts, may run again under it.
   static bool catalogsUnchangedSince(const Transaction& transaction, const std::vector<std::pair<const void*, uint64_t>>& snapshots);

   // The cached plan the same text compiled into under the same inputs, still valid, with the
   // result description and parameter outcome of that compilation; null when there is none.
   std::unique_ptr<Statement> compile(CompilationOptions& options) const;
   // Records what the compilation of the text made, when it is a plan the cache holds and the
   // analysis read nothing that changes without a catalog snapshot (values of the moment, external
   // objects).
   void remember(const Statement& compiled, const CompilationOptions& options) const;

   private:
   KnownQueryText(Transaction& transaction, Session& session, std::string_view text) : transaction(transaction), session(session), text(text) {}
   // Written once it is needed: most texts are not known, and a row of constants is never remembered.
   const std::string& getInputs() const;

   Transaction& transaction;
   Session& session;
   std::string_view text;
   // What of the compilation's options the plan depends on.
   std::string optionsText;
   // The session's inputs followed by the options.
   mutable std::optional<std::string> inputs;
   std::vector<std::pair<const void*, uint64_t>> snapshots;
};

}
