// The row grammar of CSV and TEXT: fields split at delimiters, rows at LF or CR LF, CSV quoted parts
// and escapes, TEXT backslash escapes kept raw, the CSV header row and the lines of a file without
// columns. A field inside one buffer stays a reference into it; any other field is assembled in its
// column's buffer.
#include "rts/operator/CSVScanParser.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/external/ExternalFormatInput.hpp"
#include "rts/runtime/query/QueryRuntime.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>

#include <emmintrin.h>

namespace norda {

namespace {

constexpr const char* modulePath = "rts/operator/CSVScan";
constexpr byte_t CR = 0x0D;
constexpr byte_t LF = 0x0A;
constexpr byte_t backslash = 0x5C;

constexpr const char* extraData = "extra data after last expected column";
constexpr const char* tooFewColumns = "too few columns in input";
constexpr const char* loneCarriageReturn = "unexpected carriage return character without line feed";
constexpr const char* unterminatedQuote = "unterminated CSV quoted field";
constexpr const char* zeroByte = "illegal 0-byte";
constexpr const char* overlongColumn = "column length exceeds the 32 bit maximum";

// A set of up to four stop bytes, each repeated over 16 lanes; the zero byte always stops, so the
// padding after every buffer ends each search. Lanes without a stop byte of their own hold the zero
// byte too, so that every search makes the same four compares, without a count to test.
struct StopSet {
   __m128i stops[4];
};

StopSet makeStopSet(const byte_t* stops) {
   StopSet set;
   size_t count = 0;
   for (size_t i = 0; i < 8 && stops[i] && count < 4; ++i) set.stops[count++] = _mm_set1_epi8(static_cast<char>(stops[i]));
   for (; count < 4; ++count) set.stops[count] = _mm_setzero_si128();
   return set;
}

// The stops of one set and the bytes of 0x80 and above among the 64 bytes from start, one bit a byte:
// the fields that begin in a block are found from its bits, without a search of their own. The bits of
// a block stay true while its buffer is the current one, whose bytes the parse never changes.
struct StopBlock {
   const byte_t* start = nullptr;
   uint64_t stops = 0;
   uint64_t high = 0;

   static constexpr uint64_t size = 64;

   // The 64 bytes from p must be readable: the buffers hold at least as many zero bytes after their data.
   void mark(const StopSet& set, const byte_t* p) {
      const __m128i zero = _mm_setzero_si128();
      start = p;
      stops = 0;
      high = 0;
      for (unsigned lane = 0; lane < 4; ++lane) {
         __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * lane));
         __m128i hits = _mm_cmpeq_epi8(block, zero);
         for (const __m128i& stop : set.stops) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, stop));
         stops |= uint64_t(static_cast<uint32_t>(_mm_movemask_epi8(hits))) << (16 * lane);
         high |= uint64_t(static_cast<uint32_t>(_mm_movemask_epi8(block))) << (16 * lane);
      }
   }
};

void addStop(byte_t* stops, size_t& count, byte_t stop) {
   if (stop == 0 || std::find(stops, stops + count, stop) != stops + count) return;
   stops[count++] = stop;
}

// One parse of one reader; the row structure lives in the state, the current field here.
class Parser {
   public:
   explicit Parser(CSVScanParserState& state)
      : state(state), input(state.input), fieldStops(makeStopSet(state.fieldStopChars)),
        quotedStops(makeStopSet(state.quotedStopChars)), last(state.columnCount == 0 ? 0 : state.columnCount - 1) {}
   Parser(const Parser&) = delete;
   Parser& operator=(const Parser&) = delete;

   // The rows up to the input's end; a header row is parsed but not delivered.
   CSVScanParseResult parseRows(bool header);
   CSVScanParseResult parseEmptyLines();

   private:
   enum class Next : uint8_t { Field, Row, EndOfInput, Stopped };

   [[noreturn]] void fail(const char* message) const { throwScanError(message, state.sourceName, state.lineNumber); }

   void startField(uint32_t index) {
      columnIndex = index;
      current = state.columns + index;
      current->quotedOrEscaped = false;
      current->pointsIntoInput = true;
   }

   // The first stop byte of the set from position on, by the bits of the block that holds position
   // (marked anew when position lies outside it), marking bytes of 0x80 and above before it; a stop at
   // or after end is the buffer's end, a zero byte before it is refused.
   const byte_t* findStop(const StopSet& set, StopBlock& block) {
      const byte_t* p = state.position;
      // Unsigned: a position before the block's start is outside it too.
      uint64_t offset = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(block.start));
      if (!block.start || offset >= StopBlock::size) {
         block.mark(set, p);
         offset = 0;
      }
      while (true) {
         uint64_t stops = block.stops >> offset;
         uint64_t high = block.high >> offset;
         if (stops) {
            unsigned at = static_cast<unsigned>(std::countr_zero(stops));
            if (high & ((uint64_t(1) << at) - 1)) current->needsValidation = true;
            p += at;
            break;
         }
         if (high) current->needsValidation = true;
         // No stop up to the block's end: the data goes on beyond it, and so do its zero bytes.
         p += StopBlock::size - offset;
         block.mark(set, p);
         offset = 0;
      }
      if (*p == 0 && p < input.end) fail(zeroByte);
      return p;
   }

   // The field's bytes go to its column's own buffer from here on, pending of them first.
   void leaveInput(uint64_t pending) {
      if (!current->pointsIntoInput) return;
      current->pointsIntoInput = false;
      current->length = 0;
      if (!current->required) return;
      if (current->buffer.empty()) {
         if (pending > std::numeric_limits<uint32_t>::max()) fail(overlongColumn);
         current->buffer.resize(std::max<uint64_t>(pending, 1));
      }
      current->data = current->buffer.data();
   }

   void store(const byte_t* begin, const byte_t* end) {
      if (!current->required) return;
      if (current->pointsIntoInput) {
         current->data = const_cast<byte_t*>(begin);
         current->length = static_cast<uint32_t>(end - begin);
         return;
      }
      append(begin, static_cast<uint64_t>(end - begin));
   }

   void append(const byte_t* bytes, uint64_t count) {
      if (!current->required || count == 0) return;
      uint64_t needed = uint64_t(current->length) + count;
      auto& buffer = current->buffer;
      if (buffer.size() < needed) {
         if (needed > std::numeric_limits<uint32_t>::max()) fail(overlongColumn);
         buffer.resize(std::max<uint64_t>(buffer.size() + buffer.size() / 2, needed));
      }
      std::memcpy(buffer.data() + current->length, bytes, count);
      current->data = buffer.data();
      current->length = static_cast<uint32_t>(needed);
   }

   void appendByte(byte_t byte) {
      if (byte >= 0x80) current->needsValidation = true;
      append(&byte, 1);
   }

   // The next buffer; false when the input is exhausted.
   bool nextBuffer() {
      // The storage of the new buffer may have held other bytes before.
      fieldBlock.start = nullptr;
      quotedBlock.start = nullptr;
      if (!input.readNextBuffer()) {
         return false;
      }
      state.position = input.begin;
      return true;
   }

   // Hands the row over; false when the consumer ends the scan.
   bool deliverRow() {
      bool more = state.rowConsumer(state.state, state.threadState, state.output, *state.consumerFlag, state.lineNumber);
      input.releaseEarlierBuffers();
      if (!more) return false;
      // Cancellation is polled once per 65536 rows.
      if ((++state.lineNumber & 0xFFFF) == 0) QueryRuntime::checkForCancelation(state.resources);
      return true;
   }

   // The row ends without a line end, at the input's end.
   Next deliverLastRow(bool header) {
      if (header) return Next::EndOfInput;
      return deliverRow() ? Next::EndOfInput : Next::Stopped;
   }

   // The content of the current field up to its end: the end of the field, of the row or of the input.
   Next scanField(bool header);
   // At the line end byte at position: the row ends.
   Next endRow(bool header);
   // After an opening quote; returns with position after the closing quote, or at the row's end.
   std::optional<Next> scanQuoted(bool header);
   // After a TEXT backslash: the escaped byte is kept with its backslash.
   std::optional<Next> takeEscaped(bool header);

   CSVScanParserState& state;
   ExternalFormatInput& input;
   const StopSet fieldStops;
   const StopSet quotedStops;
   StopBlock fieldBlock;
   StopBlock quotedBlock;
   const uint32_t last;
   CSVScan::Column* current = nullptr;
   uint32_t columnIndex = 0;
};

Parser::Next Parser::endRow(bool header) {
   byte_t stop = *state.position++;
   if (columnIndex != last) fail(tooFewColumns);
   if (stop == CR) {
      if (state.position == input.end && !nextBuffer()) fail(loneCarriageReturn);
      if (*state.position != LF) fail(loneCarriageReturn);
      ++state.position;
   }
   if (header) {
      input.releaseEarlierBuffers();
      return Next::Row;
   }
   return deliverRow() ? Next::Row : Next::Stopped;
}

std::optional<Parser::Next> Parser::scanQuoted(bool header) {
   bool escapeIsQuote = state.escape == state.quote;
   const byte_t* segment = state.position;
   while (true) {
      const byte_t* p = findStop(quotedStops, quotedBlock);
      if (p >= input.end) {
         store(segment, input.end);
         state.position = input.end;
         if (!nextBuffer()) fail(unterminatedQuote);
         segment = state.position;
         continue;
      }
      store(segment, p);
      byte_t stop = *p;
      state.position = p + 1;
      // A quote that is no escape closes the quoted part.
      if (stop != state.escape) return std::nullopt;
      if (state.position == input.end && !nextBuffer()) {
         // A closing quote ends the input.
         if (columnIndex == last && escapeIsQuote) return deliverLastRow(header);
         fail(unterminatedQuote);
      }
      byte_t next = *state.position;
      if (next == 0) fail(zeroByte);
      // The escape was the closing quote: next is the byte after it.
      if (escapeIsQuote && next != state.quote) return std::nullopt;
      if (!escapeIsQuote && next != state.quote && next != state.escape) {
         // An escape escapes only a quote or itself: before any other byte it is content, and that byte is read
         // as it would be without it (a Windows path keeps its backslashes).
         appendByte(state.escape);
         segment = state.position;
         continue;
      }
      appendByte(next);
      segment = ++state.position;
   }
}

std::optional<Parser::Next> Parser::takeEscaped(bool header) {
   if (state.position == input.end && !nextBuffer()) {
      if (columnIndex != last) fail(tooFewColumns);
      // A lone backslash ends the last field.
      appendByte(backslash);
      return deliverLastRow(header);
   }
   byte_t escaped = *state.position;
   if (escaped == 0) fail(zeroByte);
   appendByte(backslash);
   appendByte(escaped);
   ++state.position;
   return std::nullopt;
}

Parser::Next Parser::scanField(bool header) {
   const byte_t* segment = state.position;
   while (true) {
      const byte_t* p = findStop(fieldStops, fieldBlock);
      if (p >= input.end) {
         // A field that has no byte in this buffer yet may still lie whole in the next one.
         bool noByteHere = segment == input.end;
         if (!noByteHere) {
            leaveInput(static_cast<uint64_t>(input.end - segment));
            store(segment, input.end);
         }
         state.position = input.end;
         if (nextBuffer()) {
            segment = state.position;
            if (columnIndex == 0) state.fieldStart = state.position;
            continue;
         }
         if (columnIndex == 0 && state.position == state.fieldStart) return Next::EndOfInput;
         if (columnIndex != last) fail(tooFewColumns);
         // The input ended right after the delimiter: the last field is empty, not what the column held for the
         // row before.
         if (noByteHere && current->pointsIntoInput) store(segment, segment);
         return deliverLastRow(header);
      }
      byte_t stop = *p;
      if (stop == state.delimiter) {
         if (columnIndex == last) fail(extraData);
         store(segment, p);
         state.position = p + 1;
         return Next::Field;
      }
      if (stop == CR || stop == LF) {
         store(segment, p);
         state.position = p;
         return endRow(header);
      }
      // A CSV quote or a TEXT backslash: the field is assembled from here on.
      leaveInput(static_cast<uint64_t>(p - segment));
      store(segment, p);
      current->quotedOrEscaped = true;
      state.position = p + 1;
      std::optional<Next> ended = state.csv ? scanQuoted(header) : takeEscaped(header);
      if (ended) return *ended;
      segment = state.position;
   }
}

CSVScanParseResult Parser::parseRows(bool header) {
   while (true) {
      startField(0);
      state.fieldStart = state.position;
      while (true) {
         Next next = scanField(header);
         if (next == Next::Field) {
            startField(columnIndex + 1);
            continue;
         }
         if (next == Next::EndOfInput) return CSVScanParseResult::EndOfInput;
         if (next == Next::Stopped) return CSVScanParseResult::Stopped;
         break;
      }
      // The header is one row.
      if (header) return CSVScanParseResult::Stopped;
   }
}

CSVScanParseResult Parser::parseEmptyLines() {
   while (true) {
      if (state.position == input.end && !nextBuffer()) return CSVScanParseResult::EndOfInput;
      byte_t byte = *state.position++;
      if (byte == 0) fail(zeroByte);
      if (byte == CR) {
         if (state.position == input.end && !nextBuffer()) fail(loneCarriageReturn);
         if (*state.position != LF) fail(loneCarriageReturn);
         ++state.position;
      } else if (byte != LF) {
         fail(extraData);
      }
      if (!deliverRow()) return CSVScanParseResult::Stopped;
   }
}

// The header of a file without columns is one line that must be empty, as its data lines.
bool skipEmptyHeader(CSVScanParserState& state) {
   ExternalFormatInput& input = state.input;
   if (state.position == input.end) {
      if (!input.readNextBuffer()) return false;
      state.position = input.begin;
   }
   byte_t byte = *state.position++;
   if (byte == 0) throwScanError(zeroByte, state.sourceName, state.lineNumber);
   if (byte == CR) {
      if (state.position == input.end) {
         if (!input.readNextBuffer()) throwScanError(loneCarriageReturn, state.sourceName, state.lineNumber);
         state.position = input.begin;
      }
      if (*state.position++ != LF) throwScanError(loneCarriageReturn, state.sourceName, state.lineNumber);
   } else if (byte != LF) {
      throwScanError(extraData, state.sourceName, state.lineNumber);
   }
   return true;
}

// Skips the reader's header row; false when the input ended with it.
bool skipHeader(CSVScanParserState& state) {
   if (state.columnCount == 0) return skipEmptyHeader(state);
   return Parser(state).parseRows(true) != CSVScanParseResult::EndOfInput;
}

}

void throwScanError(const char* message, const char* sourceName, uint64_t lineNumber) {
   throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, "{0} file:'{1}' line:{2}", LocalizedString(modulePath, message),
                                                                 sourceName, lineNumber));
}

void setStopChars(CSVScanParserState& state) {
   std::memset(state.fieldStopChars, 0, sizeof(state.fieldStopChars));
   std::memset(state.quotedStopChars, 0, sizeof(state.quotedStopChars));
   size_t count = 0;
   addStop(state.fieldStopChars, count, state.delimiter);
   addStop(state.fieldStopChars, count, state.csv ? state.quote : state.escape);
   addStop(state.fieldStopChars, count, CR);
   addStop(state.fieldStopChars, count, LF);
   count = 0;
   addStop(state.quotedStopChars, count, state.quote);
   addStop(state.quotedStopChars, count, state.escape);
}

CSVScanParseResult parseCSV(CSVScanParserState& state) {
   if (state.header) {
      if (!skipHeader(state)) return CSVScanParseResult::EndOfInput;
      ++state.lineNumber;
   }
   Parser parser(state);
   return state.columnCount == 0 ? parser.parseEmptyLines() : parser.parseRows(false);
}

CSVScanParseResult parseText(CSVScanParserState& state) {
   Parser parser(state);
   return state.columnCount == 0 ? parser.parseEmptyLines() : parser.parseRows(false);
}

}
