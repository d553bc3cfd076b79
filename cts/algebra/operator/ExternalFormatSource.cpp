// The JSON form of the sources of external-format scans.
#include "cts/algebra/operator/ExternalFormatSource.hpp"

#include "cts/algebra/TableIdJSON.hpp"
#include "cts/infra/Schema.hpp"
#include "infra/util/EnumMapper.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONWriter.hpp"

namespace norda::algebra {

namespace {
// Converts the source of a scan to and from a JSON object whose "kind" decides which other keys it
// has. Input and output are two switches over the same three kinds and share this name table, so a
// kind or key added to one side needs its counterpart on the other. "kind" and "from" come first
// in both, as the remaining keys depend on the kind.
constexpr EnumMapper::Entry kindNames[] = {{"file", 0}, {"stdin", 1}, {"stream", 2}};
constexpr EnumMapper kindMapper(kindNames);
}

const EnumMapper& enumMapperOf(ExternalFormatSource::Kind) { return kindMapper; }

}

namespace norda::json {

using algebra::ExternalFormatSource;

// Each branch assigns value only after its last key is read, so an exception on the way leaves the
// previous source in place.
void ValueIO<std::unique_ptr<ExternalFormatSource>>::input(IO& io, std::unique_ptr<ExternalFormatSource>& value) {
   io.expectObject();
   ExternalFormatSource::Kind kind = ExternalFormatSource::Kind::File;
   io.field("kind", kind, Required);
   std::string from;
   io.field("from", from, Required);
   switch (kind) {
      case ExternalFormatSource::Kind::File: {
         bool openShareWrite = false;
         int64_t offset = 0;
         io.field("openShareWrite", openShareWrite, Required);
         io.field("offset", offset, Required);
         value = std::make_unique<algebra::FileSource>(std::move(from), openShareWrite, offset);
         return;
      }
      case ExternalFormatSource::Kind::Stdin: {
         int64_t columnCount = 0;
         io.field("columnCount", columnCount, Required);
         // The count is read as 64 bits and checked before it is narrowed; otherwise 65536 would
         // turn into 0 and -1 into 65535.
         if (columnCount < 0 || columnCount > UINT16_MAX) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "column count expected"));
         // The "from" just read is dropped here, because the constructor sets "stdin" itself.
         value = std::make_unique<algebra::StdinSource>(static_cast<uint16_t>(columnCount));
         return;
      }
      case ExternalFormatSource::Kind::Stream: {
         algebra::StreamSource::StreamId stream;
         algebra::ioUInt32(io, "stream", stream.id);
         const Schema* schema = nullptr;
         algebra::ioSchemaReference(io, "path", schema);
         // Output casts this pointer back to Schema without a check, so the catalog of a stream id
         // has to be a Schema.
         stream.catalog = schema;
         double cardinalityHint = 0;
         io.field("cardinalityHint", cardinalityHint, Required);
         value = std::make_unique<algebra::StreamSource>(std::move(from), stream, cardinalityHint);
         return;
      }
   }
}

// value must not be null. The casts below rely on each subclass passing its own kind to the base
// constructor.
void ValueIO<std::unique_ptr<ExternalFormatSource>>::output(IO& io, const std::unique_ptr<ExternalFormatSource>& value) {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   io.field("kind", value->getKind());
   io.field("from", value->getFrom());
   switch (value->getKind()) {
      case ExternalFormatSource::Kind::File: {
         auto& file = static_cast<const algebra::FileSource&>(*value);
         io.field("openShareWrite", file.openShareWrite);
         io.field("offset", file.offset);
         break;
      }
      case ExternalFormatSource::Kind::Stdin: {
         int64_t columnCount = static_cast<const algebra::StdinSource&>(*value).columnCount;
         io.field("columnCount", columnCount);
         break;
      }
      case ExternalFormatSource::Kind::Stream: {
         auto& stream = static_cast<const algebra::StreamSource&>(*value);
         uint32_t id = stream.streamId.id;
         algebra::ioUInt32(io, "stream", id);
         const Schema* schema = static_cast<const Schema*>(stream.streamId.catalog);
         algebra::ioSchemaReference(io, "path", schema);
         io.field("cardinalityHint", stream.cardinalityHint);
         break;
      }
   }
   io.getWriter().endObject(state);
}

}
