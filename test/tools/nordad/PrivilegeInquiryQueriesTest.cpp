// The privilege inquiries on nordad against PostgreSQL 15: has_table_privilege, has_schema_privilege,
// has_database_privilege and has_function_privilege for the current role and for a role named or given by its
// identifier, with constant arguments and with the rows of the catalog tables, their privilege lists and errors.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct PrivilegeInquiryQueries : SharedDifferentialServers<PrivilegeInquiryQueries> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-authorization-support=true"};
   static inline const std::vector<std::string> schema = {
      "CREATE ROLE inquirer",
      "CREATE ROLE inheritor",
      "GRANT inquirer TO inheritor",
      "CREATE TABLE granted (a integer)",
      "CREATE TABLE withheld (a integer)",
      "GRANT SELECT, UPDATE ON granted TO inquirer",
      "CREATE SCHEMA lent",
      "GRANT USAGE ON SCHEMA lent TO inquirer",
      "CREATE TABLE lent.inside (a integer)",
   };
};

TEST_F(PrivilegeInquiryQueries, TablePrivilegesOfRoles) {
   expectSameAnswers({
      // The current role is a superuser on both servers.
      "SELECT has_table_privilege('granted', 'select'), has_table_privilege('withheld', 'DELETE WITH GRANT OPTION'), "
      "has_table_privilege('lent.inside', 'insert')",
      "SELECT has_table_privilege('inquirer', 'granted', 'select'), has_table_privilege('inquirer', 'granted', 'insert'), "
      "has_table_privilege('inquirer', 'withheld', 'select'), has_table_privilege('inquirer', 'granted', 'select with grant option')",
      // Any one of the listed privileges suffices; case and white space do not matter.
      "SELECT has_table_privilege('inquirer', 'granted', 'INSERT, Update'), has_table_privilege('inquirer', 'granted', ' delete ,truncate ')",
      // Memberships are inherited; PUBLIC holds nothing on the tables but reads the system catalog.
      "SELECT has_table_privilege('inheritor', 'granted', 'update'), has_table_privilege('public', 'granted', 'select'), "
      "has_table_privilege('inquirer', 'pg_class', 'select')",
      // The rows of pg_class, by identifier and by name, for a role named and for one given by identifier.
      "SELECT c.relname, has_table_privilege('inquirer', c.oid, 'select'), has_table_privilege(c.relname, 'select') "
      "FROM pg_class c WHERE c.relname IN ('granted', 'withheld') ORDER BY 1",
      "SELECT c.relname, has_table_privilege(r.oid, c.oid, 'update') FROM pg_class c, pg_roles r "
      "WHERE c.relname IN ('granted', 'withheld') AND r.rolname = 'inquirer' ORDER BY 1",
      "SELECT has_table_privilege(NULL, 'select') IS NULL, has_table_privilege('inquirer', 'granted', NULL) IS NULL",
      "SELECT has_table_privilege('inquirer', 'granted', 'frob')",
      "SELECT has_table_privilege('inquirer', 'granted', 'select,')",
      "SELECT has_table_privilege('nobody', 'granted', 'select')",
      "SELECT has_schema_privilege('inquirer', 'granted', 'select')",
   });
   // The engine answers a missing relation and a wrong count with its own texts.
   expectAnswers({
      {"SELECT has_table_privilege('inquirer', 'nosuch', 'select')", "ERROR 42P01"},
      {"SELECT has_table_privilege('granted')", "ERROR 42601"},
      {"SELECT has_table_privilege(1, 2)", "ERROR 42601"},
   });
}

// A table's identifier computed by the query (from a number psql kept, no scan of pg_class) is inquired as a
// stored one is, for the current role and for a role named.
TEST_F(PrivilegeInquiryQueries, TablePrivilegesOfComputedIdentifiers) {
   const std::string script = "SELECT oid AS granted_oid FROM pg_class WHERE relname = 'granted' \\gset\n"
                              "SELECT oid AS withheld_oid FROM pg_class WHERE relname = 'withheld' \\gset\n"
                              "SELECT x = :granted_oid, has_table_privilege(x::oid, 'select'), has_table_privilege('inquirer', x::oid, 'select'), "
                              "has_table_privilege('inheritor', x::oid, 'update, insert') FROM (VALUES (:granted_oid), (:withheld_oid)) s(x) "
                              "ORDER BY 1;\n"
                              "SELECT has_table_privilege('inquirer', (:granted_oid + 0)::oid, 'select');\n";
   const std::string answer = answerOfScript(nordad->connectionInfo(), script);
   EXPECT_EQ(answer, answerOfScript(postgres->connectionInfo(), script));
   EXPECT_EQ(answer, "f|t|f|f\nt|t|t|t\nt\n");
}

TEST_F(PrivilegeInquiryQueries, SchemaDatabaseAndFunctionPrivileges) {
   expectSameAnswers({
      "SELECT has_schema_privilege('lent', 'usage'), has_schema_privilege('inquirer', 'lent', 'usage'), "
      "has_schema_privilege('inquirer', 'lent', 'create'), has_schema_privilege('inquirer', 'public', 'usage'), "
      "has_schema_privilege('inheritor', 'lent', 'USAGE')",
      "SELECT n.nspname, has_schema_privilege('inquirer', n.oid, 'usage') FROM pg_namespace n WHERE n.nspname IN ('lent', 'public') ORDER BY 1",
      "SELECT has_schema_privilege('nosuch', 'usage')",
      "SELECT has_schema_privilege('lent', 'select')",
      "SELECT has_database_privilege(current_database(), 'connect'), has_database_privilege('inquirer', current_database(), 'temp'), "
      "has_database_privilege('inquirer', current_database(), 'CONNECT, TEMPORARY'), has_database_privilege('inquirer', current_database(), 'create'), "
      "has_database_privilege('inquirer', current_database(), 'create, connect')",
      "SELECT d.datname = current_database(), has_database_privilege('inquirer', d.oid, 'connect') FROM pg_database d "
      "WHERE d.datname = current_database()",
      "SELECT has_database_privilege('nosuch', 'connect')",
      "SELECT has_function_privilege('upper(text)', 'execute'), has_function_privilege('inquirer', 'lower(text)', 'EXECUTE')",
      "SELECT has_function_privilege('inquirer', 'lower(text)', 'execute with grant option')",
      "SELECT has_function_privilege('upper(text)', 'select')",
   });
   expectAnswers({{"SELECT has_function_privilege('nosuchfn(integer)', 'execute')", "ERROR 42883"}});
}

}
}
