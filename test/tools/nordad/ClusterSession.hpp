// A client session of a cluster node through the engine's own client library, which follows the
// nodes' redirects: where it ended up, why it was refused, and statements whose answers are awaited
// with a deadline (a node may be stopped or end meanwhile). Closed on every exit path.
#pragma once

#include "postgres/libpq/Libpq.hpp"

#include <poll.h>

#include <chrono>
#include <memory>
#include <string>

namespace server::test {

class ClusterSession {
   public:
   // The workspace, when not empty, is the session's; more options ("name=value ...") follow.
   ClusterSession(int port, const std::string& database, bool allowRedirects, const std::string& workspace = "",
      const std::string& moreOptions = "") {
      std::string portText = std::to_string(port);
      std::string options = allowRedirects ? "allow_redirects=1" : "allow_redirects=0";
      if (!workspace.empty()) options += " workspace=" + workspace;
      if (!moreOptions.empty()) options += " " + moreOptions;
      const char* keywords[] = {"host", "port", "user", "dbname", "options", "sslmode", "connect_timeout", nullptr};
      const char* values[] = {"127.0.0.1", portText.c_str(), "harness", database.c_str(), options.c_str(), "disable", "30",
         nullptr};
      connection.reset(norda::pq::PQconnectdbParams(keywords, values, 0));
   }

   bool connected() const { return norda::pq::PQstatus(connection.get()) == norda::pq::ConnOk; }
   // The port of the node that serves the session.
   int port() const { return std::stoi(norda::pq::PQport(connection.get())); }
   // The SQL state of a refused connection, empty when none was sent.
   std::string refusal() const {
      std::string text = norda::pq::PQerrorMessage(connection.get());
      size_t at = text.find("<sqlstate>");
      return at == std::string::npos ? std::string() : text.substr(at + 10, 5);
   }
   std::string errorText() const { return norda::pq::PQerrorMessage(connection.get()); }

   // The answer of the statement: the rows of the last result as "a|b" lines, "ERROR <state>" for a
   // refusal (with its primary message), "CLOSED" when the connection ended first, "TIMEOUT" at the deadline.
   std::string run(const std::string& statement, std::chrono::seconds deadline = std::chrono::seconds(120)) {
      if (!send(statement)) return "CLOSED";
      return await(deadline);
   }
   bool send(const std::string& statement) { return norda::pq::PQsendQuery(connection.get(), statement.c_str()) == 1; }
   std::string await(std::chrono::seconds deadline) {
      auto end = std::chrono::steady_clock::now() + deadline;
      std::string answer;
      for (;;) {
         while (norda::pq::PQisBusy(connection.get())) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "TIMEOUT";
            pollfd socket{norda::pq::PQsocket(connection.get()), POLLIN, 0};
            if (socket.fd < 0) return "CLOSED";
            ::poll(&socket, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
            if (!norda::pq::PQconsumeInput(connection.get())) return "CLOSED";
         }
         std::unique_ptr<norda::pq::PGresult, decltype(&norda::pq::PQclear)> result(norda::pq::PQgetResult(connection.get()),
            &norda::pq::PQclear);
         if (!result) return answer;
         norda::pq::ExecStatus status = norda::pq::PQresultStatus(result.get());
         if (status == norda::pq::PGRES_FATAL_ERROR) {
            const char* state = norda::pq::PQresultErrorField(result.get(), 'C');
            const char* message = norda::pq::PQresultErrorField(result.get(), 'M');
            // A connection lost in the middle ends in an error the library makes, without a state.
            answer = state ? "ERROR " + std::string(state) + " " + (message ? message : "") : "CLOSED";
            continue;
         }
         if (answer.starts_with("ERROR") || answer == "CLOSED") continue;
         answer.clear();
         for (int row = 0; row < norda::pq::PQntuples(result.get()); ++row) {
            for (int column = 0; column < norda::pq::PQnfields(result.get()); ++column)
               answer += (column ? "|" : "") + std::string(norda::pq::PQgetvalue(result.get(), row, column));
            answer += "\n";
         }
      }
   }

   private:
   std::unique_ptr<norda::pq::PGconnection, decltype(&norda::pq::PQfinish)> connection{nullptr, &norda::pq::PQfinish};
};

}
