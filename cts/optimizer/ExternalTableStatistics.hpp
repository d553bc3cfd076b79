// What is known of the data of an external table: whether the statistics hold at all, when they
// were taken, the row count and per column whether it is unique and how many values it has.
#pragma once

#include <cstdint>
#include <vector>

namespace norda {

namespace json {
class IO;
template <typename T>
struct ValueIO;
}

struct ExternalTableStatistics {
   struct Column {
      bool unique = false;
      uint64_t distinctValues = 0;
   };

   bool valid = false;
   int64_t timestamp = 0;
   // The assumed row count of a table without statistics.
   uint64_t cardinality = 10000;
   // When valid, one per column of the table.
   std::vector<Column> columns;
};

}

namespace norda::json {

// {"valid", "timestamp", "cardinality", "columns": [{"unique", "distinctValues"}]}; counts are
// written as signed 64-bit integers and read back the same way.
template <>
struct ValueIO<ExternalTableStatistics> {
   static void input(IO& io, ExternalTableStatistics& value);
   static void output(IO& io, const ExternalTableStatistics& value);
};

template <>
struct ValueIO<ExternalTableStatistics::Column> {
   static void input(IO& io, ExternalTableStatistics::Column& value);
   static void output(IO& io, const ExternalTableStatistics::Column& value);
};

}
