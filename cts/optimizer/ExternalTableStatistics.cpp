// The JSON form of external-table statistics.
#include "cts/optimizer/ExternalTableStatistics.hpp"

#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONWriter.hpp"

namespace norda::json {

namespace {

void ioCount(IO& io, const char* key, uint64_t& count) {
   auto number = static_cast<int64_t>(count);
   io.field(key, number, Required);
   count = static_cast<uint64_t>(number);
}

}

void ValueIO<ExternalTableStatistics::Column>::input(IO& io, ExternalTableStatistics::Column& value) {
   io.expectObject();
   io.field("unique", value.unique, Required);
   ioCount(io, "distinctValues", value.distinctValues);
}

void ValueIO<ExternalTableStatistics::Column>::output(IO& io, const ExternalTableStatistics::Column& value) {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   auto copy = value;
   io.field("unique", copy.unique);
   ioCount(io, "distinctValues", copy.distinctValues);
   io.getWriter().endObject(state);
}

void ValueIO<ExternalTableStatistics>::input(IO& io, ExternalTableStatistics& value) {
   io.expectObject();
   value = ExternalTableStatistics();
   io.field("valid", value.valid, Required);
   io.field("timestamp", value.timestamp, Required);
   ioCount(io, "cardinality", value.cardinality);
   value.columns.clear();
   io.field("columns", value.columns, Required);
}

void ValueIO<ExternalTableStatistics>::output(IO& io, const ExternalTableStatistics& value) {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   auto copy = value;
   io.field("valid", copy.valid);
   io.field("timestamp", copy.timestamp);
   ioCount(io, "cardinality", copy.cardinality);
   io.field("columns", copy.columns);
   io.getWriter().endObject(state);
}

}
