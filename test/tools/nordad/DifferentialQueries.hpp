// A fixture for queries on nordad against PostgreSQL 15 over the same small tables: a test suite starts one server
// of each kind with its schema, the first time one of its tests asks for them, and stops both when it ends. Each
// query must answer as PostgreSQL does: the same rows (in order where the query orders them), or an error of the
// same SQL state.
#pragma once

#include "PostgresCluster.hpp"
#include "ServedNordad.hpp"

#include "bench/tpch/SqlClient.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {

class DifferentialQueries : public testing::Test {
   protected:
   // Both servers with the schema's statements run on each; failure() tells why when they did not start.
   struct Servers {
      explicit Servers(const std::vector<std::string>& schema);

      std::string failure;
      std::unique_ptr<PostgresCluster> postgres;
      std::unique_ptr<ServedNordad> nordad;
      std::unique_ptr<norda::tpch::SqlConnection> reference;
      std::unique_ptr<norda::tpch::SqlConnection> tested;
   };

   // Called by the suite's SetUpTestSuite and TearDownTestSuite.
   static void startServers(const std::vector<std::string>& schema);
   static void stopServers();
   // The statements run on both servers and must succeed on both.
   static void runOnBoth(const std::vector<std::string>& statements);
   // Every query answers as PostgreSQL does; a refusal as not supported fails too.
   static void expectSameAnswers(const std::vector<std::string>& queries);
   static std::string describe(const norda::tpch::Outcome& outcome);

   static std::unique_ptr<Servers> servers;
};

}
