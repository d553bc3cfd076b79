// Test support: the rows of a query read through libpq in a binary result format, each value as its bytes in
// hexadecimal, within the tests' patience.
#pragma once

#include "test/tools/nordad/ConnectionTestSupport.hpp"

#include <libpq-fe.h>
#include <poll.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace server::test {

// The bytes in hexadecimal, two lower-case digits each.
inline std::string hexBytes(const char* bytes, int length) {
   static const char digits[] = "0123456789abcdef";
   std::string text;
   for (int i = 0; i < length; ++i) text += {digits[static_cast<unsigned char>(bytes[i]) >> 4], digits[static_cast<unsigned char>(bytes[i]) & 15]};
   return text;
}

// A parameter sent in PostgreSQL's binary form: its type and bytes.
struct BinaryParameter {
   Oid type;
   std::string bytes;
};
// The rows of the query, read in the binary result format (PostgreSQL's, 1, unless told) after the setup
// statements in one connection, as the hexadecimal bytes of each value (NULL as "-"); false with the reason in
// rows when it fails. The parameters go with the query in the binary form.
inline bool binaryRows(const std::string& connection, const std::vector<std::string>& setup, const std::string& query, std::string& rows,
                       int resultFormat = 1, const std::vector<BinaryParameter>& parameters = {}) {
   std::unique_ptr<PGconn, void (*)(PGconn*)> link(PQconnectdb(connection.c_str()), PQfinish);
   if (PQstatus(link.get()) != CONNECTION_OK) return rows = PQerrorMessage(link.get()), false;
   auto deadline = std::chrono::steady_clock::now() + patience;
   // Sends a statement and waits for its results, at most until the deadline.
   auto run = [&](const std::string& text, int format) -> std::unique_ptr<PGresult, void (*)(PGresult*)> {
      std::unique_ptr<PGresult, void (*)(PGresult*)> last(nullptr, PQclear);
      // The setup goes through the simple protocol, the query through the extended one, which can ask for binary.
      std::vector<Oid> types;
      std::vector<const char*> values;
      std::vector<int> lengths, formats;
      for (const BinaryParameter& parameter : format ? parameters : std::vector<BinaryParameter>{}) {
         types.push_back(parameter.type);
         values.push_back(parameter.bytes.data());
         lengths.push_back(static_cast<int>(parameter.bytes.size()));
         formats.push_back(1);
      }
      int sent = format ? PQsendQueryParams(link.get(), text.c_str(), static_cast<int>(values.size()), types.data(), values.data(), lengths.data(),
                                            formats.data(), format)
                        : PQsendQuery(link.get(), text.c_str());
      if (!sent) return last;
      while (true) {
         while (PQisBusy(link.get())) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            pollfd socket{PQsocket(link.get()), POLLIN, 0};
            if (left <= 0 || ::poll(&socket, 1, static_cast<int>(left)) <= 0 || !PQconsumeInput(link.get())) return last;
         }
         PGresult* result = PQgetResult(link.get());
         if (!result) return last;
         last.reset(result);
      }
   };
   for (const std::string& statement : setup) {
      auto result = run(statement, 0);
      if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK) return rows = statement + ": " + PQerrorMessage(link.get()), false;
   }
   auto result = run(query, resultFormat);
   if (!result || PQresultStatus(result.get()) != PGRES_TUPLES_OK) return rows = query + ": " + PQerrorMessage(link.get()), false;
   for (int row = 0; row < PQntuples(result.get()); ++row) {
      for (int column = 0; column < PQnfields(result.get()); ++column) {
         rows += column ? "|" : "";
         if (PQgetisnull(result.get(), row, column)) {
            rows += "-";
            continue;
         }
         rows += hexBytes(PQgetvalue(result.get(), row, column), PQgetlength(result.get(), row, column));
      }
      rows += "\n";
   }
   return true;
}

}
