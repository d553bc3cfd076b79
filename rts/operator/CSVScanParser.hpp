// The parse context and the parsers of the CSV and TEXT scan, shared by the scan's task and the
// parsers themselves; not seen by generated code.
#pragma once

#include "rts/operator/CSVScan.hpp"

#include <cstddef>
#include <cstdint>

namespace norda {

class ExternalFormatInput;

// What one scan task's parse reads and keeps between rows and readers.
struct CSVScanParserState {
   QueryResources& resources;
   CSVScan::RowConsumer rowConsumer;
   void* state;
   void* threadState;
   CSVScan::Output* output;
   // Handed unchanged to every consumer call.
   bool* consumerFlag;
   ExternalFormatInput& input;
   CSVScan::Column* columns;
   // All columns of the file, required or not.
   uint32_t columnCount;
   byte_t delimiter;
   byte_t quote;
   // The backslash in TEXT.
   byte_t escape;
   // Skip a header row at the start of every reader (CSV only).
   bool header;
   bool csv;
   const char* sourceName;
   // Zero-padded: delimiter, quote (CSV) or escape (TEXT), CR, LF; zero bytes left out.
   byte_t fieldStopChars[8];
   // Zero-padded: quote, then escape; used inside CSV quoted content.
   byte_t quotedStopChars[8];
   // The next unread byte of the input's current buffer.
   const byte_t* position;
   // Where the current field began.
   const byte_t* fieldStart;
   // The record being parsed, from 1 for the task's first.
   uint64_t lineNumber;
};

enum class CSVScanParseResult : uint8_t { EndOfInput = 1, Stopped = 2 };

// Each parses the current reader of the input from position to its end.
CSVScanParseResult parseCSV(CSVScanParserState& state);
CSVScanParseResult parseText(CSVScanParserState& state);

// Fills both stop sets from the state's delimiter, quote and escape.
void setStopChars(CSVScanParserState& state);

// 22P02 with the message, the source name and the line number.
[[noreturn]] void throwScanError(const char* message, const char* sourceName, uint64_t lineNumber);

}
