// What the extract scan knows of a column without reading its rows: the facts its format selection
// and statistics rest on, the description of a column with its chosen format, the SQL schema
// inferred from a table's columns, and the table's statistics from its metadata.
#pragma once

#include "rts/rvx/scan/ColumnFormat.hpp"
#include "rts/rvx/schema/DatabaseTable.hpp"

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace norda::rvx {

enum class ColumnCompression : uint32_t { None = 0, Array = 1, Dictionary = 2 };

// One column of an inferred schema, in the order the columns are read.
struct InferredColumn {
   std::string name;
   Type type;
   // The collation the column's type names, empty for none.
   std::string collation;
   // "family-name" when the column has one.
   std::optional<std::map<std::string, std::string>> attributes;
};

// A table's statistics from its metadata.
struct ExtractStatistics {
   // The marker of a row count no column could tell.
   static constexpr uint64_t unknownCardinality = 4294967295;

   struct ColumnFigures {
      bool unique = false;
      uint64_t distinctValues = 0;
      bool operator==(const ColumnFigures&) const = default;
   };

   uint64_t cardinality = unknownCardinality;
   // The file's last modification, in seconds since 1970; 0 when it cannot be told.
   int64_t timestamp = 0;
   // One per requested column, in the request's order.
   std::vector<ColumnFigures> columns;
};

struct RVXSchema {
   static bool isNullable(const Column& column);
   // "cardinality" read as a signed decimal after leading blanks, saturating at the 32-bit limits,
   // up to the first non-digit; 0 without one.
   static int64_t getDistinctCount(const Column& column);
   static bool isUnique(const Column& column);
   // A "compression" other than "array" or "heap" is refused (42804).
   static ColumnCompression getCompression(const Column& column);

   // The column with its format: a block of lines when verbose, else one summary line.
   static void describeColumn(std::ostream& out, const std::string& tableName, const Column& column, Type target,
      const ColumnFormat& format, bool verbose);
   // The description as the trace record "rvx-schema".
   static void logColumnSchema(const std::string& tableName, const Column& column, Type target, const ColumnFormat& format,
      bool verbose);

   // The table's columns as SQL columns, in the order of their "ordinal" (columns without one
   // last, in name order); "Number of Records" left out when asked.
   static std::vector<InferredColumn> inferSchema(DatabaseTable& table, bool omitNumberOfRecords);
   // The row count of the first requested column that can be read, clipped by offset and limit,
   // and the figures of every requested column. A read of the mapped file that faults becomes
   // 58030 naming path.
   static ExtractStatistics gatherStatistics(DatabaseTable& table, const std::string& path, uint64_t offset, uint64_t limit,
      const std::vector<std::string>& columnNames);
};

}
