// A PostgreSQL 15 cluster and a nordad server holding the same tables, for tests whose queries must answer on
// nordad as they do on PostgreSQL: the same rows (compared by the rules of ResultComparison), or an error of the
// same SQL state.
#pragma once

#include "PostgresCluster.hpp"
#include "ResultComparison.hpp"
#include "ServedNordad.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace server::test {

class DifferentialServers {
   public:
   // Starts both servers, nordad with the arguments (settings such as "--allow-experimental"), and runs the
   // statements on each; failure() tells what went wrong.
   explicit DifferentialServers(const std::vector<std::string>& schema, const std::vector<std::string>& nordadArguments = {});

   const std::string& failure() const { return failureText; }
   // Every query answers as PostgreSQL does; a refusal as not supported fails too.
   void expectSameAnswers(const std::vector<std::string>& queries) const;
   // The same, and every statement that succeeds ends with PostgreSQL's command tag ("UPDATE 2").
   void expectSameChanges(const std::vector<std::string>& statements) const;
   // Each query of nordad's own functions answers as PostgreSQL answers the second query of its pair, which
   // says the same in PostgreSQL's words.
   void expectAnswersAs(const std::vector<std::pair<std::string, std::string>>& queriesAndEquivalents) const;
   // The same for queries that read only the tables and no session state: PostgreSQL, which answers a query on one
   // core, answers them on several connections of their own at once while nordad answers them in turn.
   void expectIndependentAnswersAs(const std::vector<std::pair<std::string, std::string>>& queriesAndEquivalents) const;
   // Each statement is refused by both servers, by nordad with the SQL state given, where it names the fault
   // otherwise than PostgreSQL does on purpose.
   void expectRefusals(const std::vector<std::pair<std::string, std::string>>& statementsAndStates) const;
   // Runs the statement on both servers, for set-ups between the compared statements.
   void runOnBoth(const std::string& statement) const;
   // Loads the data by the COPY ... FROM STDIN statement into both servers, which must take it with the same
   // command tag.
   void copyIntoBoth(const std::string& statement, const std::string& data) const;
   // nordad's own answer, for checks against a naive computation where PostgreSQL has no equivalent.
   norda::tpch::Outcome runOnNordad(const std::string& query) const;
   // PostgreSQL's answer and nordad's, for tests that generate many queries and report the differing ones together.
   std::pair<norda::tpch::Outcome, norda::tpch::Outcome> answersOf(const std::string& query) const;

   private:
   void compare(const std::vector<std::string>& queries, bool commandTags) const;
   // The answer of query on nordad against that of reference on PostgreSQL.
   void compareOne(const std::string& query, const std::string& reference, bool commandTags) const;
   void compareOutcomes(const std::string& query, const std::string& reference, const norda::tpch::Outcome& expected,
                        const norda::tpch::Outcome& answer, bool commandTags) const;

   std::string failureText;
   std::unique_ptr<PostgresCluster> postgres;
   std::unique_ptr<ServedNordad> nordad;
   std::unique_ptr<norda::tpch::SqlConnection> reference;
   std::unique_ptr<norda::tpch::SqlConnection> tested;
};

}
