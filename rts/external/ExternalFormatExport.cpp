// Printing COPY TO output: the buffer and its flushes, the CSV quoting and TEXT escaping of values,
// and the framing of the two binary formats.
#include "rts/external/ExternalFormatExport.hpp"

#include "rts/external/ExternalFormatTarget.hpp"

#include <cstring>
#include <new>

namespace norda {

namespace {

// The tokens a value sink hands back; only their addresses matter.
char valueStarted;
// Returned while pieces of a CSV value are still missing; the bytes so far sit in pending.
char gathering;
// Returned once a value has been printed, and for TEXT after every piece, since escaping needs no
// look at the whole value.
char valueDone;
char binaryAnnounced;

}

void ExternalFormatExport::initialize(ExternalFormatExport& exporter, QueryResources& resources, ExternalFormatTarget* target,
   const char* nullString, char delimiter, char quote, char escape, bool, bool csv) {
   // Builds the object in memory the caller owns; destroy runs the destructor and leaves that
   // memory alone.
   new (&exporter) ExternalFormatExport(resources, target, nullString, delimiter, quote, escape, csv);
}

void ExternalFormatExport::destroy(ExternalFormatExport& exporter) noexcept { exporter.~ExternalFormatExport(); }

// writer is declared before rowsApart and so is set first. Without a writer rowsApart is false,
// which is why endRow can use the writer unchecked.
ExternalFormatExport::ExternalFormatExport(QueryResources& resources, ExternalFormatTarget* target, const char* nullString, char delimiter,
   char quote, char escape, bool csv)
   : writer(target->createWriter(resources)), rowsApart(writer && writer->keepsRowsApart()), nullString(nullString), nullLength(static_cast<uint32_t>(std::strlen(nullString))),
     delimiter(delimiter), quote(quote), escape(escape), csv(csv) {}

void ExternalFormatExport::setSingleColumn() { singleColumn = true; }

void ExternalFormatExport::beginExport() { position = 0; }

void ExternalFormatExport::finishExport() {
   flushBuffer();
   if (writer) writer->finish();
}

void ExternalFormatExport::flushBuffer() {
   // Without a writer the bytes are dropped, but position still goes back to 0 so that printing
   // can go on.
   if (position != 0 && writer) writer->write(buffer, position);
   position = 0;
}

void ExternalFormatExport::print(const void* data, uint64_t length) {
   const char* bytes = static_cast<const char*>(data);
   while (length != 0) {
      // A full buffer is flushed only when another byte comes, so exactly 65536 bytes stay here
      // until the next print or flush. With position 65530 and 10 bytes to print, 6 fill the
      // buffer, it is flushed, and 4 start the next one.
      if (position == bufferSize) flushBuffer();
      uint64_t n = std::min<uint64_t>(length, bufferSize - position);
      std::memcpy(buffer + position, bytes, n);
      position += static_cast<uint32_t>(n);
      bytes += n;
      length -= n;
   }
}

// Goes past quoting and escaping: in CSV the bare null text means NULL, while a value of the same
// text gets quotes from needsQuotes.
void ExternalFormatExport::printNull() { print(nullString, nullLength); }

void ExternalFormatExport::printSeparator() { printByte(delimiter); }

void ExternalFormatExport::printNewline() {
   printByte('\n');
   // After the line feed, so that the row handed to the writer includes it.
   if (rowsApart) endRow();
}

void ExternalFormatExport::endRow() {
   flushBuffer();
   writer->endRow();
}

char* ExternalFormatExport::printValue(StringAllocator*, void* exporter, char* token, const char* data, uint64_t length) {
   return static_cast<ExternalFormatExport*>(exporter)->printValueImpl(token, data, length);
}

bool ExternalFormatExport::needsQuotes(const char* data, uint64_t length) const {
   // With an empty null text this also catches the empty value, which is then printed as two
   // quotes and stays distinct from NULL.
   if (length == nullLength && std::memcmp(data, nullString, length) == 0) return true;
   if (singleColumn && length == 2 && data[0] == '\\' && data[1] == '.') return true;
   for (uint64_t i = 0; i < length; ++i) {
      char c = data[i];
      if (c == quote || c == delimiter || c == '\n' || c == '\r') return true;
   }
   return false;
}

// A small state machine driven by the token: null announces the whole length, valueStarted brings
// the first piece, gathering the further pieces of a CSV value, and valueDone further pieces of a
// TEXT value. remaining and pending belong to the one value in progress, so values must not be
// interleaved.
char* ExternalFormatExport::printValueImpl(char* token, const char* data, uint64_t length) {
   if (!token) {
      remaining = length;
      return &valueStarted;
   }
   if (token == &valueStarted) {
      if (!csv) {
         printEscaped(data, length);
         return &valueDone;
      }
      // The whole value came in one piece and needs no copy into pending.
      if (length >= remaining) {
         printCsv(data, length);
         return &valueDone;
      }
      // Whether a CSV value needs quotes depends on all of it: its pieces (a character(n) value's
      // text and its blanks, an array's elements) are gathered first.
      pending.assign(data, length);
      remaining -= length;
      return &gathering;
   }
   if (token == &gathering) {
      pending.append(data, length);
      // For a value announced with 5 bytes that comes as 2 and then 3, the first piece leaves
      // remaining at 3; the second is not shorter than that, so all 5 bytes are judged and printed
      // together.
      if (length < remaining) {
         remaining -= length;
         return &gathering;
      }
      printCsv(pending.data(), pending.size());
      return &valueDone;
   }
   if (csv)
      print(data, length);
   else
      printEscaped(data, length);
   return &valueDone;
}

void ExternalFormatExport::printCsv(const char* data, uint64_t length) {
   if (!needsQuotes(data, length)) {
      print(data, length);
      return;
   }
   printByte(quote);
   printQuoted(data, length);
   printByte(quote);
}

void ExternalFormatExport::printQuoted(const char* data, uint64_t length) {
   for (uint64_t i = 0; i < length; ++i) {
      // With the quote character as escape, a quote inside is doubled: a"b becomes "a""b". With a
      // backslash as escape it becomes "a\"b".
      if (data[i] == escape || data[i] == quote) printByte(escape);
      printByte(data[i]);
   }
}

void ExternalFormatExport::printEscaped(const char* data, uint64_t length) {
   for (uint64_t i = 0; i < length; ++i) {
      char c = data[i];
      char letter = 0;
      switch (c) {
         case '\b': letter = 'b'; break;
         case '\t': letter = 't'; break;
         case '\n': letter = 'n'; break;
         case '\v': letter = 'v'; break;
         case '\f': letter = 'f'; break;
         case '\r': letter = 'r'; break;
         case '\\': letter = '\\'; break;
         default: break;
      }
      // Control characters and the backslash are handled before the delimiter, so a tab in a value
      // is printed as \t even when the tab is the delimiter. Escaping the backslash keeps a value
      // \N, printed as \\N, apart from a null text \N.
      if (letter) {
         printByte('\\');
         printByte(letter);
      } else if (c == delimiter) {
         // A custom delimiter inside a value must not split the field when it is read back.
         printByte('\\');
         printByte(c);
      } else {
         printByte(c);
      }
   }
}

void ExternalFormatExport::printHeaderName(const char* name, uint64_t length) {
   // The announcement and the single piece have the same length, so a CSV name is printed at once
   // and never gathered.
   char* token = printValueImpl(nullptr, nullptr, length);
   printValueImpl(token, name, length);
}

char* ExternalFormatExport::printBinaryValue(StringAllocator*, void* exporter, char* token, const char* data, uint64_t length) {
   // The announced length is not printed here; in this format printBinaryStringLength writes a
   // string's length.
   if (!token) return &binaryAnnounced;
   static_cast<ExternalFormatExport*>(exporter)->print(data, length);
   return nullptr;
}

char* ExternalFormatExport::printPGBinaryValue(StringAllocator*, void* exporter, char* token, const char* data, uint64_t length) {
   auto& self = *static_cast<ExternalFormatExport*>(exporter);
   // The reservation carries the whole value's length; a value may come in several pieces after it
   // (a character(n) value's text, then its blanks).
   if (!token) {
      // Printed once, ahead of the first piece; the pieces must add up to this length or the
      // reader loses its place in the row.
      self.printPgBinaryFieldSize(static_cast<int32_t>(length));
      return &binaryAnnounced;
   }
   self.print(data, length);
   return &binaryAnnounced;
}

void ExternalFormatExport::printBinaryHeader() {
   // As long as the PostgreSQL header, 19 bytes, but with zeros after the six letters.
   static const char header[19] = {'N', 'R', 'D', 'C', 'P', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
   print(header, sizeof(header));
}

void ExternalFormatExport::printPGBinaryHeader() {
   // 11 signature bytes, 4 of flags and 4 for the length of the header extension.
   static const char header[19] = {'P', 'G', 'C', 'O', 'P', 'Y', '\n', '\xff', '\r', '\n', 0, 0, 0, 0, 0, 0, 0, 0, 0};
   print(header, sizeof(header));
}

void ExternalFormatExport::printBinaryNullIndicator(bool isNull) { printByte(isNull ? 1 : 0); }

void ExternalFormatExport::printPgBinaryFieldCount(int16_t count) {
   // A row begins with its field count: the one before it ends there. The header goes with the
   // first row, the trailer (count -1) on its own.
   if (rowsApart) {
      // False only at the first count, so the header stays in the buffer and joins the first row.
      // The trailer ends the last row and is itself handed over by finishExport, with no row end
      // of its own.
      if (binaryRowOpen) endRow();
      binaryRowOpen = true;
   }
   // Unsigned, so that the shifts work on plain bits: 3 gives the bytes 00 03, the trailer's -1
   // gives FF FF.
   auto value = static_cast<uint16_t>(count);
   const char bytes[2] = {static_cast<char>(value >> 8), static_cast<char>(value)};
   print(bytes, sizeof(bytes));
}

void ExternalFormatExport::printPgBinaryFieldSize(int32_t size) {
   auto value = static_cast<uint32_t>(size);
   const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8), static_cast<char>(value)};
   print(bytes, sizeof(bytes));
}

void ExternalFormatExport::printBinaryStringLength(RuntimeString value) {
   uint32_t length = value.length();
   // Lowest byte first, unlike the PostgreSQL sizes: a length of 258 gives 02 01 00 00.
   const char bytes[4] = {static_cast<char>(length), static_cast<char>(length >> 8), static_cast<char>(length >> 16), static_cast<char>(length >> 24)};
   print(bytes, sizeof(bytes));
}

}
