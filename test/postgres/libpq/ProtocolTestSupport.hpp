// Owners of the protocol client's connections and results, and connecting with keyword/value pairs.
#pragma once

#include "postgres/libpq/Libpq.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace norda::pq::test {

struct ConnectionCloser {
   void operator()(PGconnection* conn) const { PQfinish(conn); }
};
using Connection = std::unique_ptr<PGconnection, ConnectionCloser>;

struct ResultClearer {
   void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultClearer>;

using Options = std::vector<std::pair<std::string, std::string>>;

// The null-terminated keyword and value arrays of options, which they point into.
struct KeywordArrays {
   explicit KeywordArrays(const Options& options) {
      for (const auto& [keyword, value] : options) {
         keywords.push_back(keyword.c_str());
         values.push_back(value.c_str());
      }
      keywords.push_back(nullptr);
      values.push_back(nullptr);
   }
   std::vector<const char*> keywords, values;
};

inline Connection connect(const Options& options, int expandDbname = 0) {
   KeywordArrays arrays(options);
   return Connection(PQconnectdbParams(arrays.keywords.data(), arrays.values.data(), expandDbname));
}

// Options for a server on the loopback port, in clear text, with further options.
inline Options toPort(int port, Options extra = {}) {
   Options options{{"hostaddr", "127.0.0.1"}, {"port", std::to_string(port)}, {"user", "u"}, {"dbname", "d"},
      {"sslmode", "disable"}, {"connect_timeout", "30"}};
   options.insert(options.end(), extra.begin(), extra.end());
   return options;
}

inline Result exec(PGconnection* conn, const std::string& sql) { return Result(PQexec(conn, sql.c_str())); }

// The rows as "a|b" lines, NULL as "<null>".
inline std::vector<std::string> rowsOf(const PGresult* result) {
   std::vector<std::string> rows;
   for (int row = 0; row < PQntuples(result); ++row) {
      std::string line;
      for (int column = 0; column < PQnfields(result); ++column) {
         if (column) line += '|';
         line += PQgetisnull(result, row, column) ? std::string("<null>")
                                                  : std::string(PQgetvalue(result, row, column), PQgetlength(result, row, column));
      }
      rows.push_back(line);
   }
   return rows;
}

}
