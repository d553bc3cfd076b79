// The JSON form of external-table statistics.
#include "cts/optimizer/ExternalTableStatistics.hpp"

#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONWriter.hpp"

namespace norda::json {

namespace {

// A count read as a signed integer; false (and 0) for a negative one, which describes nothing.
bool readCount(IO& io, const char* key, uint64_t& count) {
   int64_t number = 0;
   io.field(key, number, Required);
   count = number < 0 ? 0 : static_cast<uint64_t>(number);
   return number >= 0;
}

void writeCount(IO& io, const char* key, uint64_t count) {
   auto number = static_cast<int64_t>(count);
   io.field(key, number);
}

}

void ValueIO<ExternalTableStatistics::Column>::input(IO& io, ExternalTableStatistics::Column& value) {
   io.expectObject();
   io.enterObject();
   io.field("unique", value.unique, Required);
   // Kept as read: the record's reader tells a negative count by the top bit.
   int64_t number = 0;
   io.field("distinctValues", number, Required);
   value.distinctValues = static_cast<uint64_t>(number);
   io.leaveObject();
}

void ValueIO<ExternalTableStatistics::Column>::output(IO& io, const ExternalTableStatistics::Column& value) {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   auto copy = value;
   io.field("unique", copy.unique);
   writeCount(io, "distinctValues", copy.distinctValues);
   io.getWriter().endObject(state);
}

void ValueIO<ExternalTableStatistics>::input(IO& io, ExternalTableStatistics& value) {
   io.expectObject();
   io.enterObject();
   io.field("valid", value.valid, Required);
   io.field("timestamp", value.timestamp, Required);
   bool counted = readCount(io, "cardinality", value.cardinality);
   // The columns are appended to those the record holds.
   size_t first = value.columns.size();
   io.field("columns", value.columns, Required);
   for (size_t i = first; i < value.columns.size(); ++i) {
      uint64_t& distinct = value.columns[i].distinctValues;
      if (static_cast<int64_t>(distinct) >= 0) continue;
      distinct = 0;
      counted = false;
   }
   // Figures with a negative count are not trusted: the scan estimates as without statistics.
   if (!counted) value.valid = false;
   io.leaveObject();
}

void ValueIO<ExternalTableStatistics>::output(IO& io, const ExternalTableStatistics& value) {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   auto copy = value;
   io.field("valid", copy.valid);
   io.field("timestamp", copy.timestamp);
   writeCount(io, "cardinality", copy.cardinality);
   io.field("columns", copy.columns);
   io.getWriter().endObject(state);
}

}
