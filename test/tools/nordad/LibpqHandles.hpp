// The client library's connection and result handles for tests, each freed on every exit path, and the answers
// of statements with the details of their refusals.
#pragma once

#include <libpq-fe.h>

#include <string>
#include <vector>

namespace server::test {

struct PgConnection {
   explicit PgConnection(const std::string& info) : connection(PQconnectdb(info.c_str())) {}
   ~PgConnection() { PQfinish(connection); }
   PgConnection(const PgConnection&) = delete;
   PgConnection& operator=(const PgConnection&) = delete;
   PGconn* connection;
};

struct PgResult {
   explicit PgResult(PGresult* result) : result(result) {}
   ~PgResult() { PQclear(result); }
   PgResult(const PgResult&) = delete;
   PgResult& operator=(const PgResult&) = delete;
   ExecStatusType status() const { return PQresultStatus(result); }
   // Empty without an error.
   std::string sqlstate() const {
      const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
      return state ? state : "";
   }
   // The primary message of an error; empty without one.
   std::string message() const {
      const char* text = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
      return text ? text : "";
   }
   // The detail of an error; empty without one.
   std::string detail() const {
      const char* text = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL);
      return text ? text : "";
   }
   PGresult* result;
};

// The statements run in turn on one new connection: for each, its rows ("a|b" lines) when it succeeds, else its SQL
// state and the detail of its error, so that two servers' answers compare with what their refusals name; a
// connection that fails answers its error alone.
inline std::vector<std::string> answersWithDetailsOf(const std::string& info, const std::vector<std::string>& statements) {
   PgConnection connection(info);
   if (PQstatus(connection.connection) != CONNECTION_OK) return {PQerrorMessage(connection.connection)};
   std::vector<std::string> answers;
   for (const std::string& statement : statements) {
      PgResult result(PQexec(connection.connection, statement.c_str()));
      if (result.status() == PGRES_FATAL_ERROR) {
         answers.push_back("ERROR " + result.sqlstate() + ": " + result.detail());
         continue;
      }
      std::string rows;
      for (int row = 0; row < PQntuples(result.result); ++row) {
         for (int column = 0; column < PQnfields(result.result); ++column)
            rows += (column ? "|" : "") + std::string(PQgetvalue(result.result, row, column));
         rows += "\n";
      }
      answers.push_back(rows);
   }
   return answers;
}

}
