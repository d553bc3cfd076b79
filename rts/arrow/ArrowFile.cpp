// Opening an Arrow IPC file: the mapping, the signatures, the verified footer and messages, the
// column layouts from the schema and the checks of every record batch; then the reading of values.
#include "rts/arrow/ArrowFile.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/arrow/ArrowMetadata.hpp"

#include <boost/filesystem/path.hpp>

#include <cstring>
#include <limits>
#include <system_error>

namespace norda {

namespace {

// Opens an Arrow IPC file by mapping it, checks its structure once in the constructor and then
// reads single values straight from the mapping. The footer yields the schema, the schema yields
// one layout per column, and the layouts are what each record batch is checked against, so these
// steps must run in that order. A batch is kept as its header table and the file position of its
// body, from which readValue finds a column's buffers. Tables and most value pointers refer to
// mapped memory and are valid only as long as the mapping. Malformed or unsupported content throws
// with SQLSTATE 22P04.
constexpr const char* modulePath = "rts/arrow/ArrowFile";
constexpr char signature[] = "ARROW1";
// Leaves out the terminating zero, so sizeof(signature), which is 7, cannot stand in for it.
constexpr int64_t signatureSize = 6;

using flatbuffers::readScalar;

// a * b + c when it stays within int64, else -1 (which every bounds check refuses).
int64_t checkedSpan(int64_t a, int64_t b, int64_t c) {
   if (a < 0 || b < 0 || c < 0) return -1;
   // Dividing tests the product without computing it, since signed overflow would be undefined.
   // For 10 rows of 4 bytes plus 4 the result is 44.
   if (b != 0 && a > (std::numeric_limits<int64_t>::max() - c) / b) return -1;
   return a * b + c;
}

}

ArrowFile::Mapping::Mapping(std::string_view path) : name(path) {
   try {
      file.openNoFollow(boost::filesystem::path(std::string(path)), ShareMode::Read);
      size = file.getSize();
      // An empty file cannot be mapped; its bounds checks refuse it.
      if (size != 0) {
         mapping.emplace(file, false, 0, size);
         data = static_cast<const uint8_t*>(mapping->getView());
      }
   } catch (const std::system_error& error) {
      RuntimeException::throwFromSystemError(internal::toSqlstate(error.code(), makeSqlstate("58000")),
                                             LocalizedString(modulePath, "Norda was unable to read from {0}.", name), error);
   }
   // Column data is read in place, so the base address must be a multiple of 64; a page-aligned
   // mapping meets this.
   if (reinterpret_cast<uintptr_t>(data) % 64 != 0)
      throw RuntimeException(makeSqlstate("22P04"), LocalizedString(modulePath, "Memory not aligned for Arrow scan at address {0}",
                                                                    static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data))));
}

const uint8_t* ArrowFile::Mapping::at(int64_t position, int64_t length) const {
   // Position is compared with the size first, so the subtraction cannot wrap, and no sum is
   // formed that could overflow. In a file of 100 bytes, position 90 allows length 10 but not 11.
   // A -1 from checkedSpan fails the first test.
   check(position >= 0 && length >= 0 && static_cast<uint64_t>(position) <= size && static_cast<uint64_t>(length) <= size - static_cast<uint64_t>(position),
         "In-file pointer out of bounds; file is likely corrupt");
   return data + position;
}

// An empty message stands for the general corruption text, which callers request by passing {}.
// The message is inserted as given, whereas fail makes it a localized string of its own.
void ArrowFile::Mapping::check(bool condition, std::string_view message) const {
   if (condition) return;
   throw RuntimeException(makeSqlstate("22P04"),
                          LocalizedString(modulePath, "{0} in file: {1}", message.empty() ? std::string_view("Arrow IPC format corruption") : message, name));
}

void ArrowFile::Mapping::fail(const char* message) const {
   throw RuntimeException(makeSqlstate("22P04"), LocalizedString(modulePath, "{0} in file: {1}", LocalizedString(modulePath, message), name));
}

flatbuffers::Table ArrowFile::Mapping::readFooter() const {
   const int64_t s = static_cast<int64_t>(size);
   // For a file shorter than 6 bytes the position is negative and this call throws, so the
   // comparisons below never touch memory outside the mapping.
   at(s - signatureSize, signatureSize);
   // 14 bytes are the leading signature, some footer length and the closing signature's minimum
   // span; the size test comes first so that short files skip the comparisons.
   if (s < 14 || std::memcmp(data, signature, signatureSize) != 0 || std::memcmp(data + s - signatureSize, signature, signatureSize) != 0)
      fail("unrecognized apache arrow signature");
   // The file ends with the footer, its 4-byte length and the 6-byte signature. With 1000 bytes
   // and a footer of 200, the length is read at 990 and the footer starts at 790. A negative or
   // oversized length is refused by the at call on the footer.
   const int64_t footerLength = readScalar<int32_t>(at(s - 10, 4));
   const int64_t footerStart = s - 10 - footerLength;
   const uint8_t* footer = at(footerStart, footerLength);
   flatbuffers::Verifier verifier(footer, static_cast<uint64_t>(footerLength), 64, 1000000);
   if (!verifier.verifyRoot(arrow::footerSchema())) fail("invalid apache arrow footer");
   // The first 4 bytes hold the root table's offset from the footer start; they are followed only
   // after the verifier has accepted the buffer.
   return flatbuffers::Table(footer + readScalar<uint32_t>(footer));
}

// Takes a footer block entry, verifies the message it points to and sets bodyOffset to the file
// position where the message body begins.
flatbuffers::Table ArrowFile::Mapping::readMessage(const uint8_t* block, int64_t& bodyOffset) const {
   const int64_t position = readScalar<int64_t>(block);
   const int64_t metaDataLength = readScalar<int32_t>(block + arrow::blockMetaDataLength);
   const int32_t first = readScalar<int32_t>(at(position, 4));
   int64_t length = first;
   int64_t prefix = 4;
   // A leading -1 means that the length follows in the next 4 bytes, making the prefix 8 bytes;
   // otherwise the first number is the length itself and the prefix is 4.
   if (first == -1) {
      check(metaDataLength > 7, {});
      length = readScalar<int32_t>(at(checkedSpan(position, 1, 4), 4));
      prefix = 8;
   }
   // The block and the message state the size separately and must agree: with an 8-byte prefix, a
   // block length of 264 requires a message length of 256.
   check(metaDataLength == length + prefix, {});
   const uint8_t* metadata = at(position + prefix, length);
   // The root offset may be read only if more than 4 bytes are there, and it must land inside the
   // metadata before the verifier runs.
   bool verified = length > 4;
   if (verified) {
      const uint32_t root = readScalar<uint32_t>(metadata);
      verified = root != 0 && static_cast<int32_t>(root) > 0 && root < length;
   }
   if (verified) {
      flatbuffers::Verifier verifier(metadata, static_cast<uint64_t>(length), 128, 1000000);
      verified = verifier.verifyRoot(arrow::messageSchema());
   }
   check(verified, "FlatBuffer message verification failed");
   bodyOffset = position + metaDataLength;
   return flatbuffers::Table(metadata + readScalar<uint32_t>(metadata));
}

ArrowFile::ArrowFile(std::string_view path) : mapping(path) {
   footer = mapping.readFooter();
   schema = footer.table(arrow::footer::schema);
   if (footer.vector(arrow::footer::dictionaries).size() != 0) mapping.fail("apache arrow dictionaries not supported");
   // A footer without a schema has no columns to read.
   mapping.check(schema.present(), "the footer has no schema");
   // Must precede the batch loop, because checkBatch compares every batch with layouts and
   // bufferCount.
   readLayouts(schema);
   flatbuffers::Vector blocks = footer.vector(arrow::footer::recordBatches);
   batches.reserve(blocks.size());
   for (uint32_t i = 0; i < blocks.size(); ++i) {
      int64_t bodyOffset = 0;
      flatbuffers::Table message = mapping.readMessage(blocks.at(i, arrow::blockSize), bodyOffset);
      mapping.check(message.scalar<uint8_t>(arrow::message::headerType, 0) == arrow::recordBatchHeader, "Message type must be RecordBatch");
      flatbuffers::Table header = message.table(arrow::message::header);
      mapping.check(header.present(), "a record batch message without its header");
      flatbuffers::Vector buffers = header.vector(arrow::recordBatch::buffers);
      for (uint32_t b = 0; b < buffers.size(); ++b) {
         const uint8_t* entry = buffers.at(b, arrow::bufferSize);
         // Called only for its bounds check, on every buffer listed, including those no column
         // uses. checkBatch can then work with buffer lengths alone.
         mapping.at(checkedSpan(bodyOffset, 1, readScalar<int64_t>(entry)), readScalar<int64_t>(entry + arrow::bufferLength));
      }
      checkBatch(header, i);
      batches.push_back({header, bodyOffset});
   }
}

// Assigns each column its place in the flat buffer list that all columns of a batch share. k is
// the next free index: an Int, a Utf8 and a FloatingPoint column take buffers 0-1, 2-4 and 5-6,
// leaving bufferCount at 7.
void ArrowFile::readLayouts(const flatbuffers::Table& schemaTable) {
   flatbuffers::Vector fields = schemaTable.vector(arrow::schema::fields);
   uint32_t k = 0;
   layouts.reserve(fields.size());
   for (uint32_t i = 0; i < fields.size(); ++i) {
      flatbuffers::Table field(fields.tableAt(i));
      const uint8_t type = field.scalar<uint8_t>(arrow::field::typeType, 0);
      const bool nullable = field.scalar<uint8_t>(arrow::field::nullable, 0) != 0;
      flatbuffers::Table parameters = field.table(arrow::field::type);
      // Starts as a fixed-width column: validity at k, data at k + 1 and no offsets buffer, marked
      // by -1. The branches below correct what differs.
      ColumnLayout layout{k, k + 1, -1, type, nullable, 8, true};
      if (type == static_cast<uint8_t>(arrow::TypeId::Int)) {
         // Values are read at their own width; unsigned 64-bit values may not fit a bigint.
         const int32_t bits = parameters.scalar<int32_t>(arrow::intType::bitWidth, 0);
         layout.isSigned = parameters.scalar<uint8_t>(arrow::intType::isSigned, 0) != 0;
         if ((bits != 8 && bits != 16 && bits != 32 && bits != 64) || (bits == 64 && !layout.isSigned))
            mapping.fail("unsupported apache arrow data type");
         layout.width = static_cast<uint8_t>(bits / 8);
         k += 2;
      } else if (type == static_cast<uint8_t>(arrow::TypeId::FloatingPoint)) {
         // A field missing from the table reads as its default, half, which is refused like an
         // explicit half.
         const int16_t precision = parameters.scalar<int16_t>(arrow::floatingPoint::precision, arrow::floatingPoint::half);
         if (precision != arrow::floatingPoint::single && precision != arrow::floatingPoint::doublePrecision)
            mapping.fail("unsupported apache arrow data type");
         layout.width = precision == arrow::floatingPoint::single ? 4 : 8;
         k += 2;
      } else if (type == static_cast<uint8_t>(arrow::TypeId::Utf8)) {
         // Strings place the offsets between validity and data, so the data index moves on by one.
         layout.offsetsBuffer = static_cast<int32_t>(k + 1);
         layout.dataBuffer = k + 2;
         k += 3;
      } else {
         mapping.fail("unsupported apache arrow data type");
      }
      layouts.push_back(layout);
   }
   bufferCount = k;
}

// Proves that the buffers are long enough for the row count the header claims. Extra nodes or
// buffers are tolerated; missing ones are not, which keeps the indexed reads below within their
// vectors.
void ArrowFile::checkBatch(const flatbuffers::Table& header, uint64_t index) const {
   const int64_t rows = header.scalar<int64_t>(arrow::recordBatch::length, 0);
   flatbuffers::Vector nodes = header.vector(arrow::recordBatch::nodes);
   flatbuffers::Vector buffers = header.vector(arrow::recordBatch::buffers);
   const std::string batch = "record batch " + std::to_string(index);
   mapping.check(rows >= 0, batch + " has a negative length");
   mapping.check(nodes.size() >= layouts.size(), batch + " has fewer field nodes than the schema has fields");
   mapping.check(buffers.size() >= bufferCount, batch + " has fewer buffers than its columns need");
   auto length = [&](uint32_t b) { return readScalar<int64_t>(buffers.at(b, arrow::bufferSize) + arrow::bufferLength); };
   for (uint32_t c = 0; c < layouts.size(); ++c) {
      const ColumnLayout& layout = layouts[c];
      const std::string column = batch + " column " + std::to_string(c + 1);
      // A bitmap is read only where the node counts nulls.
      const int64_t nulls = readScalar<int64_t>(nodes.at(c, arrow::fieldNodeSize) + arrow::fieldNodeNullCount);
      // Adding 7 rounds up to whole bytes: 9 rows need 16 / 8 = 2.
      if (layout.nullable && nulls > 0) mapping.check(length(layout.validityBuffer) >= checkedSpan(rows, 1, 7) / 8, column + " has a validity bitmap shorter than its rows");
      if (layout.offsetsBuffer < 0) {
         const int64_t need = checkedSpan(rows, layout.width, 0);
         mapping.check(need >= 0 && length(layout.dataBuffer) >= need, column + " has fewer values than its rows");
      } else if (rows > 0) {
         // There is one offset more than there are rows, to mark the end of the last string: 10
         // rows need 44 bytes. The offsets' values are not examined here but bounded when
         // readValue uses them.
         const int64_t need = checkedSpan(rows, 4, 4);
         mapping.check(need >= 0 && length(static_cast<uint32_t>(layout.offsetsBuffer)) >= need, column + " has fewer offsets than its rows");
      }
   }
}

int64_t ArrowFile::getRowCount(const BatchRef& batch) const { return batch.header.scalar<int64_t>(arrow::recordBatch::length, 0); }

// Turns the body-relative offset stored in the batch into a position in the file, as Mapping::at
// expects.
void ArrowFile::buffer(const BatchRef& batch, uint32_t index, int64_t& offset, int64_t& length) const {
   const uint8_t* entry = batch.header.vector(arrow::recordBatch::buffers).at(index, arrow::bufferSize);
   offset = batch.bodyOffset + readScalar<int64_t>(entry);
   length = readScalar<int64_t>(entry + arrow::bufferLength);
}

// Returns a pointer to the value instead of a copy. Narrow numbers are converted into widened and
// value then points there, so the caller must keep widened alive and unchanged while using value.
// For a null, only isNull is set; value and length keep their earlier contents.
void ArrowFile::readValue(const BatchRef& batch, uint64_t row, uint32_t column, const uint8_t*& value, uint32_t& length, bool& isNull,
                          uint64_t& widened) const {
   isNull = false;
   const ColumnLayout& layout = layouts[column];
   int64_t offset = 0, size = 0;
   const int64_t r = static_cast<int64_t>(row);
   if (layout.nullable) {
      const int64_t nulls = readScalar<int64_t>(batch.header.vector(arrow::recordBatch::nodes).at(column, arrow::fieldNodeSize) + arrow::fieldNodeNullCount);
      if (nulls > 0) {
         buffer(batch, layout.validityBuffer, offset, size);
         const uint8_t bits = *mapping.at(checkedSpan(r / 8, 1, offset), 1);
         // Bits count from the lowest, and a set bit means the value is present: row 10 is in byte
         // 1 under mask 4.
         if (!(bits & (1u << (row % 8)))) {
            isNull = true;
            return;
         }
      }
   }
   buffer(batch, layout.dataBuffer, offset, size);
   if (layout.offsetsBuffer < 0) {
      const uint8_t* at = mapping.at(checkedSpan(r, layout.width, offset), layout.width);
      length = 8;
      // Eight-byte values already have the output width and are returned in place.
      if (layout.width == 8) {
         value = at;
         return;
      }
      if (layout.type == static_cast<uint8_t>(arrow::TypeId::FloatingPoint)) {
         // Converted as a number, not by bits, so the caller always finds a double for
         // floating-point columns.
         const double widenedValue = readScalar<float>(at);
         std::memcpy(&widened, &widenedValue, 8);
      } else {
         // The declared signedness decides the extension: the byte 0xFF becomes -1 when signed and
         // 255 when unsigned.
         int64_t integer = 0;
         switch (layout.width) {
            case 1: integer = layout.isSigned ? int64_t{readScalar<int8_t>(at)} : int64_t{readScalar<uint8_t>(at)}; break;
            case 2: integer = layout.isSigned ? int64_t{readScalar<int16_t>(at)} : int64_t{readScalar<uint16_t>(at)}; break;
            default: integer = layout.isSigned ? int64_t{readScalar<int32_t>(at)} : int64_t{readScalar<uint32_t>(at)}; break;
         }
         std::memcpy(&widened, &integer, 8);
      }
      value = reinterpret_cast<const uint8_t*>(&widened);
      return;
   }
   int64_t offsets = 0, offsetsLength = 0;
   buffer(batch, static_cast<uint32_t>(layout.offsetsBuffer), offsets, offsetsLength);
   // A string lies between its own offset and the next one: with offsets 0, 3, 8, row 1 starts at
   // 3 and has length 5.
   const int32_t end = readScalar<int32_t>(mapping.at(checkedSpan(r + 1, 4, offsets), 4));
   const int32_t start = readScalar<int32_t>(mapping.at(checkedSpan(r, 4, offsets), 4));
   // Subtracting as unsigned avoids signed overflow on damaged offsets; the range that results is
   // still tested against the mapping below.
   length = static_cast<uint32_t>(end) - static_cast<uint32_t>(start);
   value = mapping.at(checkedSpan(static_cast<uint32_t>(start), 1, offset), length);
}

}
