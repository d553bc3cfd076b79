// The output side of COPY TO: generated code prints every row through one export object in its
// state, field by field; text and CSV values pass a sink that escapes or quotes them, binary values
// sinks that frame them. The bytes gather in a 64 KiB buffer that goes to the target's writer
// whenever it is full and at the end, and at every row's end for a writer that keeps rows apart.
#pragma once

#include "rts/statement/ExternalTargetWriter.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace norda {

class ExternalFormatTarget;
class QueryResources;
class StringAllocator;

class [[gnu::visibility("default")]] ExternalFormatExport {
   public:
   static constexpr uint32_t bufferSize = 65536;

   // Constructs in place: the target's writer, the null text (not owned, zero-terminated) and the
   // format's characters; csv chooses CSV quoting over TEXT escaping. The header row is printed by
   // generated code, so header is not used here.
   static void initialize(ExternalFormatExport& exporter, QueryResources& resources, ExternalFormatTarget* target, const char* nullString,
      char delimiter, char quote, char escape, bool header, bool csv);
   static void destroy(ExternalFormatExport& exporter) noexcept;

   ExternalFormatExport(QueryResources& resources, ExternalFormatTarget* target, const char* nullString, char delimiter, char quote, char escape,
      bool csv);
   ExternalFormatExport(const ExternalFormatExport&) = delete;
   ExternalFormatExport& operator=(const ExternalFormatExport&) = delete;

   // A row of one column: its CSV value "\\." is quoted, since the line "\\." ends the data.
   void setSingleColumn();
   void beginExport();
   // Hands the rest to the writer and ends its output.
   void finishExport();

   void printNull();
   void printSeparator();
   void printNewline();

   // The value sinks of the types' output functions (their writer callback, with the export as
   // context): called first with no destination and no bytes and the value's whole length, which
   // returns a token; then with that token and the bytes. printValue quotes (CSV) or escapes (TEXT)
   // the value; printBinaryValue prints the bytes as they are; printPGBinaryValue prints the
   // reserved length as 4 bytes big-endian, then every piece of the bytes.
   static char* printValue(StringAllocator* allocator, void* exporter, char* token, const char* data, uint64_t length);
   static char* printBinaryValue(StringAllocator* allocator, void* exporter, char* token, const char* data, uint64_t length);
   static char* printPGBinaryValue(StringAllocator* allocator, void* exporter, char* token, const char* data, uint64_t length);

   // A column name of the header row, quoted or escaped as a value is.
   void printHeaderName(const char* name, uint64_t length);

   // "NRDCPY" or "PGCOPY" with their signature bytes, flags 0 and no header extension.
   void printBinaryHeader();
   void printPGBinaryHeader();
   // One byte: 1 for NULL.
   void printBinaryNullIndicator(bool isNull);
   // Big-endian; the count -1 is the trailer, the size -1 marks NULL.
   void printPgBinaryFieldCount(int16_t count);
   void printPgBinaryFieldSize(int32_t size);
   // The string's length as 4 bytes little-endian.
   void printBinaryStringLength(RuntimeString value);

   private:
   char* printValueImpl(char* token, const char* data, uint64_t length);
   // A CSV value that COPY FROM would not read back as it is: it holds a quote, the delimiter, a
   // line feed or a carriage return, equals the null text, or is the end line "\." of a row of one
   // column. An escape outside quotes is an ordinary byte, so it alone needs none.
   bool needsQuotes(const char* data, uint64_t length) const;
   // A whole CSV value, quoted when it needs to be.
   void printCsv(const char* data, uint64_t length);
   void printQuoted(const char* data, uint64_t length);
   void printEscaped(const char* data, uint64_t length);
   void print(const void* data, uint64_t length);
   void printByte(char byte) {
      if (position == bufferSize) flushBuffer();
      buffer[position++] = byte;
   }
   void flushBuffer();
   // For a writer that keeps rows apart: hands it the row printed so far and ends the row.
   void endRow();

   std::unique_ptr<ExternalTargetWriter> writer;
   bool rowsApart;
   // Whether a row of the PostgreSQL binary format has begun since the last row end.
   bool binaryRowOpen = false;
   const char* nullString;
   uint32_t nullLength;
   char delimiter;
   char quote;
   char escape;
   bool csv;
   bool singleColumn = false;
   uint32_t position = 0;
   // The bytes still to come of the text value being printed.
   uint64_t remaining = 0;
   // The pieces so far of a CSV value that comes in several.
   std::string pending;
   char buffer[bufferSize];
};

}
