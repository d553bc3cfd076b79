// What the tests of several sessions side by side compare: a statement's answer as one text, and the texts the
// sessions collect.
#pragma once

#include "RestartedDatabase.hpp"

#include <mutex>
#include <set>
#include <string>

namespace server::test {

// A statement's answer as text: its rows, its command tag when it has none, or its SQL state when refused; sent
// through the simple or the extended query protocol.
inline std::string answerOf(norda::tpch::SqlConnection& connection, const std::string& statement, bool extended = false) {
   norda::tpch::Outcome outcome =
      extended ? connection.runExtended(statement, statementDeadline) : connection.run(statement, statementDeadline);
   if (!outcome.ok()) return "error " + outcome.error->state;
   if (outcome.result->columnNames.empty()) return outcome.result->commandTag;
   std::string text;
   for (auto& row : outcome.result->rows) {
      for (auto& value : row) text += value.value_or("NULL") + "|";
      text += ";";
   }
   return text;
}

// Texts the sessions of a test collect side by side: answers they saw, or faults they met.
class Collected {
   public:
   void add(const std::string& text) {
      std::lock_guard lock(mutex);
      texts.insert(text);
   }
   // Read once the sessions have ended.
   const std::set<std::string>& all() const { return texts; }

   private:
   std::mutex mutex;
   std::set<std::string> texts;
};

}
