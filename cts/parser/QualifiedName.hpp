// A name of up to three parts (database, schema, name) as written in a statement, with its source range.
#pragma once

#include <string>
#include <utility>

namespace norda {

struct QualifiedName {
   QualifiedName() = default;
   QualifiedName(std::string database, std::string schema, std::string name, const char* begin, const char* end)
      : database(std::move(database)), schema(std::move(schema)), name(std::move(name)), begin(begin), end(end) {}

   // The non-empty parts in the order database, schema, name, each double-quoted with inner double
   // quotes doubled, joined with '.'.
   std::string toString() const;
   // The same parts joined with '.' as written, without quotes (as messages naming a called function show them).
   std::string toPlainString() const;
   // 3F000 "schema {0} does not exist" for the database and schema parts.
   [[noreturn]] void throwUnknownSchema() const;

   std::string database;
   std::string schema;
   std::string name;
   // Where the name was written in the statement text, for error positions.
   const char* begin = nullptr;
   const char* end = nullptr;
};

}
