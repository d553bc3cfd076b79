// A prepared statement as a libpq client sees it, for comparing nordad's answers with PostgreSQL's: the
// parameter and column types its description gives and, per execution with values in text or binary, the
// rows or the SQL state of the error.
#pragma once

#include "test/tools/nordad/LibpqHandles.hpp"

#include <libpq-fe.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace server::test::prepared {

// A value as the client sends it: text, or the bytes of the type's binary format; none is NULL.
struct Value {
   std::optional<std::string> bytes;
   bool binary = false;
};

inline Value text(const char* value) { return {std::string(value), false}; }

inline Value binary(std::string bytes) { return {std::move(bytes), true}; }

// The low bytes of a value, most significant first, as binary formats send integers.
inline std::string bigEndian(uint64_t value, int bytes) {
   std::string out;
   for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
   return out;
}

// A numeric in base-10000 digits after the first one's weight, with its sign word and display scale.
inline Value binaryNumeric(const std::vector<uint16_t>& digits, int16_t weight, uint16_t sign, uint16_t displayScale) {
   std::string bytes = bigEndian(digits.size(), 2) + bigEndian(static_cast<uint16_t>(weight), 2) + bigEndian(sign, 2) + bigEndian(displayScale, 2);
   for (uint16_t digit : digits) bytes += bigEndian(digit, 2);
   return binary(bytes);
}

struct Case {
   const char* statement;
   std::vector<Oid> types;
   // One Bind and Execute per list of values.
   std::vector<std::vector<Value>> executions;
};

// What a client sees of a prepared statement: the parameter and column types its description gives, then per
// execution the rows in text or the SQL state of the error. (Computed numerics carry their precision and scale
// here, unlike PostgreSQL's, so column type modifiers are left out.)
inline std::vector<std::string> answersOf(const std::string& connectionInfo, const Case& c) {
   PgConnection pg(connectionInfo + " connect_timeout=30");
   if (PQstatus(pg.connection) != CONNECTION_OK) return {std::string("cannot connect: ") + PQerrorMessage(pg.connection)};
   PQsetNoticeProcessor(pg.connection, [](void*, const char*) {}, nullptr);
   PgResult prepared(PQprepare(pg.connection, "s", c.statement, static_cast<int>(c.types.size()), c.types.data()));
   if (prepared.status() != PGRES_COMMAND_OK) return {"prepare: error " + prepared.sqlstate()};
   PgResult description(PQdescribePrepared(pg.connection, "s"));
   std::string described = "parameters";
   for (int i = 0; i < PQnparams(description.result); ++i) described += " " + std::to_string(PQparamtype(description.result, i));
   described += "; columns";
   for (int i = 0; i < PQnfields(description.result); ++i) described += " " + std::to_string(PQftype(description.result, i));
   std::vector<std::string> answers{described};
   for (const std::vector<Value>& execution : c.executions) {
      std::vector<const char*> values;
      std::vector<int> lengths, formats;
      for (const Value& value : execution) {
         values.push_back(value.bytes ? value.bytes->data() : nullptr);
         lengths.push_back(value.bytes ? static_cast<int>(value.bytes->size()) : 0);
         formats.push_back(value.binary ? 1 : 0);
      }
      PgResult result(PQexecPrepared(pg.connection, "s", static_cast<int>(values.size()), values.data(), lengths.data(), formats.data(), 0));
      if (result.status() != PGRES_TUPLES_OK && result.status() != PGRES_COMMAND_OK) {
         answers.push_back("error " + result.sqlstate());
         continue;
      }
      std::string rows;
      for (int r = 0; r < PQntuples(result.result); ++r)
         for (int f = 0; f < PQnfields(result.result); ++f)
            rows += (f ? "|" : r ? "; " : "") + std::string(PQgetisnull(result.result, r, f) ? "NULL" : PQgetvalue(result.result, r, f));
      answers.push_back(rows);
   }
   return answers;
}

}
