// The client library's connection and result handles for tests, each freed on every exit path.
#pragma once

#include <libpq-fe.h>

#include <string>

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
   PGresult* result;
};

}
