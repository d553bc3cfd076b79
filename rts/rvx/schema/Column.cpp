/*
 * Implements a column as a stream of fixed-width rows plus, for compressed columns, a dictionary
 * stream that a heap object reads. The textual properties are the source of truth: derive computes
 * width, default value and flags from them and must run after every change. Reads and writes go
 * through the resident window of the data stream, which Seek moves, and row arguments of GetInput
 * and GetOutput count from its start. Appending, filling and overlaying need a memory stream, and
 * values of a column with a dictionary are stored as tokens of its heap.
 */
#include "rts/rvx/schema/Column.hpp"

#include "rts/rvx/data/EncodingFactory.hpp"
#include "rts/rvx/data/InvalidArgument.hpp"
#include "rts/rvx/data/MemoryDataStream.hpp"
#include "rts/rvx/data/Utf16Text.hpp"
#include "rts/rvx/data/ValueAccelerator.hpp"
#include "rts/rvx/primitives/Kernels.hpp"

#include <optional>

namespace norda::rvx {

namespace {

// A plain unsigned decimal below 2^32.
std::optional<uint32_t> plainWidth(const PropertyMap& properties, const char16_t* key) {
   // Absent, empty, signed, blank-padded or too large texts all give no width, so derive can fall
   // back to the next property. The limit is tested after each digit, which keeps the 64-bit sum
   // from overflowing.
   const std::u16string* text = findProperty(properties, key);
   if (!text || text->empty()) return std::nullopt;
   uint64_t value = 0;
   for (char16_t unit : *text) {
      if (unit < u'0' || unit > u'9') return std::nullopt;
      value = value * 10 + (unit - u'0');
      if (value >= 4294967296ull) return std::nullopt;
   }
   return static_cast<uint32_t>(value);
}

// Only memory streams take writes, until they are forked.
bool isWritable(const std::shared_ptr<DataStream>& stream) {
   // A null stream fails the cast and counts as not writable.
   auto* memory = dynamic_cast<const MemoryDataStream*>(stream.get());
   return memory && memory->IsWritable();
}

PropertyMap withTypeProperties(PropertyMap properties, const usrtype* type) {
   // emplace leaves existing keys alone, so the column's own properties win over those of its
   // type.
   for (const auto& [key, value] : type->properties) properties.emplace(key, value);
   return properties;
}

}

Column::Column(PropertyMap map, std::shared_ptr<DataStream> dataStream, std::shared_ptr<DataStream> dictionaryStream)
   : dictionary(std::move(dictionaryStream)), type(usrtype::instance(map)) {
   // The type was looked up from map before the map is moved here; the order must stay.
   properties = withTypeProperties(std::move(map), type);
   type->null_value(nullValue);
   heap = type->new_heap(dictionary);
   datatypeClass = usrtype::classify_datatype(type->datatype);
   // Needed although SetData derives too: without a data stream SetData returns at once.
   derive();
   // Rows of a compressed column are references, which mean nothing without a dictionary. The test
   // needs the properties in place, so it cannot come earlier.
   if (dataStream && !dictionary && HasProperty(u"compression")) throw RVX_InvalidArgument(40065, "Column::SetData");
   SetData(std::move(dataStream));
}

// Shares the other column's dictionary stream but gets its own heap object over it. The derived
// fields are copied because SetData derives nothing when there is no data stream.
Column::Column(const Column& other, std::shared_ptr<DataStream> dataStream)
   : properties(other.properties), dictionary(other.dictionary), type(other.type), heap(type->new_heap(dictionary)),
     nullValue(other.nullValue), datatypeClass(other.datatypeClass), storageWidth(other.storageWidth),
     defaultValue(other.defaultValue), flags(other.flags), storageMode(other.storageMode) {
   if (dataStream && !dictionary && HasProperty(u"compression")) throw RVX_InvalidArgument(40064, "Column::SetData");
   SetData(std::move(dataStream));
}

void Column::derive() {
   // storagewidth wins if it is a plain number, then size, then 0. A width of 0 makes the row
   // counts 0, which also keeps them from dividing by zero.
   storageWidth = plainWidth(properties, u"storagewidth").value_or(plainWidth(properties, u"size").value_or(0));
   const std::u16string* text = findProperty(properties, u"default-value");
   if (text) {
      std::string narrow = toUtf8(*text);
      typed_value parsed;
      // parse returns zero on success; a default that does not parse becomes NULL, like a missing
      // one.
      if (!type->parse(parsed, 0, static_cast<uint32_t>(narrow.size()), narrow.data())) defaultValue = std::move(parsed);
      else type->null_value(defaultValue);
   } else {
      type->null_value(defaultValue);
   }
   const std::u16string* mode = findProperty(properties, u"storagetype");
   storageMode = mode ? *mode : u"col";
   // The flags are rebuilt from the properties alone, so any other bits set through the pointer
   // GetOutput hands out are lost here.
   flags = (HasProperty(u"not-null") ? notNullFlag : 0) | (storageMode == u"val" ? valueModeFlag : 0);
}

const std::u16string& Column::GetProperty(const std::u16string& key) const {
   const std::u16string* value = findProperty(properties, key);
   if (!value) throw RVX_RangeError(40070, "Column::GetProperty");
   return *value;
}

// Unlike the width lookup in derive, this one throws on bad text. Leading blanks are skipped and a
// blank text is 0, but a trailing blank is refused: "  12" gives 12, "12 " throws.
uint32_t Column::GetSizeProperty(const std::u16string& key) const {
   const std::u16string& text = GetProperty(key);
   size_t at = 0;
   while (at < text.size() && text[at] <= u' ') ++at;
   if (at == text.size()) return 0;
   uint64_t value = 0;
   for (; at < text.size(); ++at) {
      char16_t unit = text[at];
      if (unit < u'0' || unit > u'9') throw RVX_RangeError(40070, "Column::GetSizeProperty");
      value = value * 10 + (unit - u'0');
      if (value >= 4294967296ull) throw RVX_RangeError(40070, "Column::GetSizeProperty");
   }
   return static_cast<uint32_t>(value);
}

bool Column::HasProperty(const std::u16string& key) const {
   return findProperty(properties, key) != nullptr;
}

// Changing storagewidth or size on a column with data also changes how many rows its bytes count
// as.
void Column::SetProperty(const std::u16string& key, const std::u16string& value) {
   properties[key] = value;
   derive();
}

void Column::EraseProperty(const std::u16string& key) {
   properties.erase(key);
   derive();
}

uint64_t Column::RowCount() const {
   // Counts the whole stream, and a partial last row is dropped: 10 bytes of width 4 are 2 rows.
   // AvailableRows does the same for the resident part.
   return data && storageWidth ? data->GetSize() / storageWidth : 0;
}

uint64_t Column::AvailableRows() const {
   return data && storageWidth ? data->GetResidentLength() / storageWidth : 0;
}

input_column Column::GetInput(uint64_t row) const {
   uint64_t available = AvailableRows();
   // row may equal the available count, which gives an input of zero rows. The check also bounds
   // the byte offset computed below.
   if (!data || row > available) throw RVX_OutOfRange(40738, "Column::GetInput");
   uint64_t rows = available - row;
   return {data->GetInput(row * storageWidth), heap.get(), storageWidth,
      static_cast<uint32_t>(std::min<uint64_t>(rows, UINT32_MAX)), flags};
}

output_column Column::GetOutput(uint64_t row) {
   auto* stream = dynamic_cast<MemoryDataStream*>(data.get());
   if (!stream) throw RVX_InvalidArgument(40257, "Column::GetOutput");
   uint64_t available = AvailableRows();
   if (row > available) throw RVX_OutOfRange(40738, "Column::GetOutput");
   // The kernels get a pointer to this column's flags, so the column must outlive the returned
   // output.
   return {stream->GetOutput(row * storageWidth), heap.get(), storageWidth,
      static_cast<uint32_t>(std::min<uint64_t>(available - row, UINT32_MAX)), &flags};
}

void Column::Append(uint64_t n, const typed_value& value) {
   auto* stream = dynamic_cast<MemoryDataStream*>(data.get());
   if (!stream || !storageWidth) throw RVX_InvalidArgument(40257, "Column::Append");
   // The window is saved, moved onto the new rows so that they start at offset 0, and put back at
   // the end. With 10 rows of 4 bytes, appending 3 adds bytes 40 to 51 and stores into them.
   uint64_t position = stream->GetPosition(), end = stream->GetSize();
   std::vector<uint8_t> rows(n * storageWidth, 0);
   stream->Append(rows.data(), rows.size());
   stream->Seek(end, rows.size(), false);
   output_column out{stream->GetOutput(0), heap.get(), storageWidth, static_cast<uint32_t>(n), &flags};
   // Goes through the type row by row, so that a column with a heap stores a token rather than the
   // value's bytes.
   for (uint64_t row = 0; row < n; ++row) type->store(out, row, value);
   // The old start is restored, but the window now reaches the end of the stream. Overlay and Fill
   // rely on this to find the appended rows available.
   stream->Seek(position, stream->GetSize() - position, false);
}

// A read-only dictionary that lacks the default cannot take it, so the heap's entry 0 stands in.
// The result may refer to scratch, which the caller must keep alive while using it.
const typed_value& Column::storableDefault(typed_value& scratch) const {
   if (CanStore(defaultValue)) return defaultValue;
   return heap->ReadValue(0, scratch);
}

void Column::AppendDefault(uint64_t n) {
   typed_value scratch;
   Append(n, storableDefault(scratch));
}

void Column::OverlayDefault(uint32_t n) {
   typed_value scratch;
   Fill(n, storableDefault(scratch));
}

void Column::Resize(uint64_t rows) {
   const uint64_t current = RowCount();
   // Returns before the stream is checked, so a column without data can be resized to 0 rows.
   if (rows == current) return;
   if (!data || !storageWidth) throw RVX_InvalidArgument(40257, "Column::Resize");
   // More rows than a stream can have bytes for are refused before anything changes.
   if (rows > UINT64_MAX / storageWidth) throw RVX_InvalidArgument(40257, "Column::Resize");
   if (rows < current)
      data->Resize(rows * storageWidth);
   else
      AppendDefault(rows - current);
}

// Only a value that must already be in a read-only dictionary needs a lookup; NULL and writable
// dictionaries take no search.
bool Column::CanStore(const typed_value& value) const {
   if (!dictionary || value.isNull() || isWritable(dictionary)) return true;
   return FindToken(value) != ValueHeap::nullToken;
}

bool Column::IsWritable() const {
   return isWritable(data) && (!dictionary || isWritable(dictionary));
}

uint64_t Column::FindToken(const typed_value& value) const {
   // Builds a search index on the first lookup in a read-only, non-resident dictionary whose
   // values are comparable. It is kept on the stream, so later lookups and other columns sharing
   // that stream reuse it.
   if (dictionary && !isWritable(dictionary) && !dictionary->GetAccelerator() && !dictionary->IsResident() &&
      HasProperty(u"comparable")) {
      auto index = std::make_unique<compaccel>(type, dictionary, HasProperty(u"distinct"));
      index->build();
      dictionary->SetAccelerator(std::move(index));
   }
   return heap->FindToken(value);
}

std::shared_ptr<Column> Column::GetDictionaryColumn() const {
   const std::u16string* compression = findProperty(properties, u"compression");
   if (!compression) throw RVX_DomainError(40067, "Column::GetDictionaryColumn: Not compressed.");
   if (*compression != u"array") throw RVX_DomainError(40068, "Column::GetDictionaryColumn: Not array compressed.");
   // Describes the heap's values as rows of an ordinary column. With size 8 and storagewidth 2,
   // the result has no compression and 8-byte rows.
   PropertyMap values = properties;
   values.erase(u"compression");
   values[u"storagewidth"] = values[u"size"];
   // A fork of its own: the dictionary column's window must not move this column's heap.
   return std::make_shared<Column>(std::move(values), dictionary ? dictionary->Fork(true) : nullptr, nullptr);
}

uint64_t Column::Seek(uint64_t row, uint32_t count, bool release) {
   if (!data || !storageWidth) return 0;
   // Rows past the end would overflow the byte offset; they have nothing resident.
   if (row > RowCount()) return 0;
   // count is widened before the multiplication. The result is the number of whole rows now
   // resident, which can be less than count.
   return data->Seek(row * storageWidth, uint64_t(count) * storageWidth, release) / storageWidth;
}

std::shared_ptr<Column> Column::Fork(bool freeze) const {
   // The copy first shares this dictionary, which lets a compressed column with data pass the
   // constructor's check; the next line then gives it a dictionary fork of its own.
   auto fork = std::make_shared<Column>(*this, data ? data->Fork(freeze) : nullptr);
   if (dictionary) fork->SetDictionary(dictionary->Fork(freeze));
   return fork;
}

// Names the type a kernel operand has. A compressed column with tokenKey set is addressed by its
// tokens, so width 2 gives "usht"; without the key it gives "usr2", and an uncompressed column
// gives its own type.
std::u16string Column::OperandType(const std::u16string& tokenKey) const {
   bool compressed = HasProperty(u"compression");
   if (!tokenKey.empty() && compressed && HasProperty(tokenKey)) {
      switch (storageWidth) {
         case 1: return u"uchr";
         case 2: return u"usht";
         case 4: return u"ulng";
         case 8: return u"oid";
         default: break;
      }
   }
   if (compressed) return u"usr" + toUtf16(std::to_string(storageWidth));
   return GetProperty(u"type");
}

std::shared_ptr<DataStream> Column::SetData(std::shared_ptr<DataStream> stream) {
   if (stream == data) return data;
   std::shared_ptr<DataStream> previous = std::move(data);
   data = std::move(stream);
   if (data) {
      // Keeps the encoding property in step with the stream. Removing the stream leaves the
      // property and the derived fields as they were.
      std::u16string encoding = GetEncodingName(data);
      if (encoding != u"none") properties[u"encoding"] = encoding;
      else properties.erase(u"encoding");
      derive();
   }
   return previous;
}

std::shared_ptr<DataStream> Column::SetDictionary(std::shared_ptr<DataStream> stream) {
   if (stream == dictionary) return dictionary;
   std::shared_ptr<DataStream> previous = std::move(dictionary);
   dictionary = std::move(stream);
   // The heap reads the stream it was made from, so it has to be replaced together with the
   // dictionary.
   heap = type->new_heap(dictionary);
   return previous;
}

void Column::TakeStreams(const Column& other) {
   if (other.data != data) SetData(other.data);
   if (other.dictionary != dictionary) SetDictionary(other.dictionary);
}

}

namespace norda::rvx {

void Column::Overlay(uint32_t n, const Column& other, const uint32_t* positions) {
   // Shared means the stored words can be copied as they are, which is why the widths must then
   // match. Otherwise the usr kernels are used, which work through both heaps.
   bool shared = !dictionary || !other.dictionary || dictionary == other.dictionary || dictionary->GetId() == other.dictionary->GetId();
   if (shared && storageWidth != other.storageWidth) throw RVX_InvalidArgument(40074, "Column::Overlay");
   if (AvailableRows() < n) AppendDefault(n - AvailableRows());
   // Asked for after the growth, so that pointer and row count describe the enlarged window.
   output_column out = GetOutput(0);
   input_column in = other.GetInput(0);
   if (positions) {
      binary_kernel fetch = shared ? map_fetch_ulng_col_type_col(storageWidth) : map_fetch_ulng_col_usr_col(storageWidth);
      // The positions are passed as a plain column of 4-byte row numbers: output row i takes row
      // positions[i] of other, counted from the start of its window.
      input_column rows{reinterpret_cast<const uint8_t*>(positions), nullptr, 4, n, 0};
      fetch(n, out, rows, in, nullptr);
   } else {
      unary_kernel copy = shared ? map_type_type_col(storageWidth) : map_usr_usr_col(storageWidth);
      copy(n, out, in, nullptr);
   }
}

void Column::Fill(uint32_t n, const typed_value& value) {
   if (AvailableRows() < n) AppendDefault(n - AvailableRows());
   output_column out = GetOutput(0);
   bool direct = !heap || !heap->GetStream();
   // The bulk kernel copies raw bytes, so it needs a column without a heap stream and a value
   // exactly as wide as a row. Filling 100 rows of 4 bytes takes it; 3 rows, a NULL without data
   // or a tokenised column go through the loop.
   if (n > 4 && direct && value.data && value.length == storageWidth) {
      map_type_type_val(storageWidth)(n, out, {value.data, nullptr, storageWidth, 1, 0}, nullptr);
      return;
   }
   for (uint32_t row = 0; row < n; ++row) type->store(out, row, value);
}

}
