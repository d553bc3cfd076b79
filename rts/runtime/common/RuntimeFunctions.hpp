// Run-time functions on SQL values that generated code and the server's modules call.
#pragma once

#include "infra/util/Data128.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/common/ValueOutput.hpp"

#include <cstdint>

namespace norda {

class DebugStringStream;
class MatchCollector;
class MemoryRegion;
class ObjectStoreReader;
class ObjectStoreWriter;
class QueryResources;
class ScriptString;
class StringAllocator;
class Type;
struct VersionRecord;

class RuntimeFunctions {
   public:
   // The text form of a bool: blanks (0x09-0x0D, 0x20) at both ends are dropped, then
   // "1", "t", "true", "y", "yes", "on" are true and "0", "f", "false", "n", "no", "off" false,
   // letters in either case. Anything else throws 22P02 "invalid character in input string"
   // with an excerpt of the text. The byte at data[length] must be readable.
   static bool parseBool(const char* data, unsigned length);
   // The bool cast of text in generated code, in its three error modes: raising as parseBool does;
   // setting failed (only then) and returning false for text parseBool refuses; and for text known to be
   // a valid literal, deciding by its first letters without validating.
   static bool inputBool(StringAllocator& allocator, const Type& type, RuntimeString text);
   static bool inputBoolMask(StringAllocator& allocator, const Type& type, RuntimeString text, bool& failed);
   static bool inputBoolKnownSafe(StringAllocator& allocator, const Type& type, RuntimeString text);
   // inputBool of bytes and their length.
   static bool inputBoolRaw(StringAllocator& allocator, const Type& type, const char* data, uint32_t length);
   // The binary forms of the engine, of PostgreSQL and of the lazy-binary columnar files, all one byte that is
   // true unless 0; another length is 22P02 "invalid binary bool literal", "invalid Postgres binary bool
   // literal" and "invalid Hive binary bool literal". Their outputs write the byte 1 or 0.
   static bool inputBinaryBool(StringAllocator& allocator, const Type& type, RuntimeString bytes);
   static bool inputBinaryBoolRaw(StringAllocator& allocator, const Type& type, const char* data, uint32_t length);
   static bool inputPGBinaryBool(StringAllocator& allocator, const Type& type, RuntimeString bytes);
   static bool inputPGBinaryBoolRaw(StringAllocator& allocator, const Type& type, const char* data, uint32_t length);
   static bool inputHiveBinaryBool(StringAllocator& allocator, const Type& type, RuntimeString bytes);
   static bool inputHiveBinaryBoolRaw(StringAllocator& allocator, const Type& type, const char* data, uint32_t length);
   static void outputBinaryBool(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   static void outputHiveBinaryBool(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);

   // Output writers that build a string value in a 16-byte slot (the context): the reservation takes the bytes of a
   // long value from the allocator, for the query or (Transient) until the bump allocator's reset, and refuses more
   // than RuntimeString::maxLength (54S01 "string value too large"); the writes copy. Finish turns the slot into the
   // string, Padded without its trailing blanks, AndTruncate cut as limitString cuts.
   static char* stringOutput(StringAllocator* allocator, void* target, char* cursor, const char* data, uint64_t length);
   static char* stringOutputTransient(StringAllocator* allocator, void* target, char* cursor, const char* data, uint64_t length);
   static OutputWriter getStringOutput(bool transient);
   static RuntimeString stringOutputFinish(void* target);
   static RuntimeString stringOutputFinishPadded(void* target);
   static RuntimeString stringOutputFinishAndTruncate(void* target, uint32_t limit, bool trimBlanks);
   // The writer of a character(1) value: the code point of the first character written into the 32-bit word at the
   // context (0 for none, or for a sequence cut off), which the reservation clears.
   static char* char1Output(StringAllocator* allocator, void* target, char* cursor, const char* data, uint64_t length);
   // A writer that writes nothing.
   static char* ignoreOutput(StringAllocator* allocator, void* context, char* cursor, const char* data, uint64_t length);
   // The unknown type: its input reads nothing and gives 0, its output is "?".
   static uint8_t inputUnknown(StringAllocator& allocator, const Type& type, RuntimeString text);
   static void outputUnknown(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);

   // The text input of a scanned file's field through the type's input function of bytes and their length; its
   // error is raised again with the same state and "<message> file:'<name>' line:<line> column:<column + 1>".
   template <class Result>
   using InputOf = Result (*)(StringAllocator&, const Type&, const char*, uint32_t);
   static bool inputUInt1Wrapper(StringAllocator& allocator, const char* text, uint32_t length, const Type& type, InputOf<bool> input,
                                 const char* fileName, uint64_t line, uint32_t column);
   static int16_t inputInt16Wrapper(StringAllocator& allocator, const char* text, uint32_t length, const Type& type, InputOf<int16_t> input,
                                    const char* fileName, uint64_t line, uint32_t column);
   static int32_t inputInt32Wrapper(StringAllocator& allocator, const char* text, uint32_t length, const Type& type, InputOf<int32_t> input,
                                    const char* fileName, uint64_t line, uint32_t column);
   static uint32_t inputUInt32Wrapper(StringAllocator& allocator, const char* text, uint32_t length, const Type& type, InputOf<uint32_t> input,
                                      const char* fileName, uint64_t line, uint32_t column);
   static int64_t inputInt64Wrapper(StringAllocator& allocator, const char* text, uint32_t length, const Type& type, InputOf<int64_t> input,
                                    const char* fileName, uint64_t line, uint32_t column);
   static uint64_t inputUInt64Wrapper(StringAllocator& allocator, const char* text, uint32_t length, const Type& type, InputOf<uint64_t> input,
                                      const char* fileName, uint64_t line, uint32_t column);
   static double inputDoubleWrapper(StringAllocator& allocator, const char* text, uint32_t length, const Type& type, InputOf<double> input,
                                    const char* fileName, uint64_t line, uint32_t column);
   static data128_t inputData128Wrapper(StringAllocator& allocator, const char* text, uint32_t length, const Type& type, InputOf<data128_t> input,
                                        const char* fileName, uint64_t line, uint32_t column);
   static RuntimeString inputStringLikeWrapper(StringAllocator& allocator, const char* text, uint32_t length, const Type& type,
                                               InputOf<RuntimeString> input, const char* fileName, uint64_t line, uint32_t column);
   // The byte order of two byte strings as if the shorter were filled up with blanks: the common length decides when
   // it differs, then whether the rest of the longer one is all blanks (0) or not (the longer one is greater).
   static int32_t strncmp(const char* a, uint32_t aLength, const char* b, uint32_t bLength);
   // Debug printing of generated code to the process's standard error stream: an output writer that prints what is
   // written (the reservation prints nothing), and the values as the standard stream writes them (a bool as t or f,
   // bytes as \x and their lower-case hexadecimal digits). The ignore functions take the place of the print
   // functions of their shape when the output is suppressed.
   static char* debugOutput(StringAllocator* allocator, void* context, char* cursor, const char* data, uint64_t length);
   // The same separators and NULL's text written into a debug string stream instead, which prints them later.
   static void printSpaceSs(DebugStringStream& stream);
   static void printNlSs(DebugStringStream& stream);
   static void printNullSs(DebugStringStream& stream);
   static void printSpace();
   static void printNl();
   static void printNull();
   static void printChar(char c);
   static void printString(const char* data, uint32_t length);
   static void printBytea(const char* data, uint32_t length);
   static void printInteger(int64_t value);
   static void printDouble(double value);
   static void printBool(bool value);
   static void printPointer(void* pointer);
   static void printUnknown();
   static void printInt64(int64_t value);
   static void ignoreSpace();
   static void ignoreNl();
   static void ignoreNull();
   static void ignoreChar(char c);
   static void ignoreString(const char* data, uint32_t length);
   static void ignoreInteger(int32_t value);
   static void ignoreNumeric(int64_t value, uint32_t precision, uint32_t scale);
   static void ignoreDouble(double value);
   static void ignoreBool(bool value);
   // The pieces of the script language's sprintf: each appends one conversion of its value (literal text for
   // sprintfText, whose length in characters comes with it) to the script string and answers the position after
   // it. Positions, the overall limit (0 for none), width and precision count characters; the flags are
   // SprintfFlag bits. The field is filled to its width (which is also its most characters when the flag says so),
   // aligned, and cut to what the limit leaves.
   static uint32_t sprintfNull(QueryResources& resources, ScriptString& out, uint32_t position, uint32_t limit, uint32_t width,
                               uint32_t precision, uint32_t flags);
   static uint32_t sprintfText(QueryResources& resources, RuntimeString text, uint32_t characters, ScriptString& out, uint32_t position,
                               uint32_t limit);
   // Sign and digits in the base the flags choose; a precision adds a point and that many zeros.
   static uint32_t sprintfInteger(QueryResources& resources, int32_t value, ScriptString& out, uint32_t position, uint32_t limit,
                                  uint32_t width, uint32_t precision, uint32_t flags);
   // The unscaled value with scale digits after the point (the type's precision is not read); a precision cuts
   // the fraction or adds zeros to it.
   static uint32_t sprintfNumeric(QueryResources& resources, int64_t unscaledValue, uint32_t typePrecision, uint32_t scale, ScriptString& out,
                                  uint32_t position, uint32_t limit, uint32_t width, uint32_t precision, uint32_t flags);
   // The values' texts as their output functions write them.
   static uint32_t sprintfDouble(QueryResources& resources, double value, ScriptString& out, uint32_t position, uint32_t limit,
                                 uint32_t width, uint32_t precision, uint32_t flags);
   // The bytes as they are; without their trailing blanks; as "\x" and the hexadecimal digits of the first 50
   // bytes, then "..." when there are more.
   static uint32_t sprintfChar(QueryResources& resources, RuntimeString value, ScriptString& out, uint32_t position, uint32_t limit,
                               uint32_t width, uint32_t precision, uint32_t flags);
   static uint32_t sprintfVarChar(QueryResources& resources, RuntimeString value, ScriptString& out, uint32_t position, uint32_t limit,
                                  uint32_t width, uint32_t precision, uint32_t flags);
   static uint32_t sprintfBytea(QueryResources& resources, RuntimeString value, ScriptString& out, uint32_t position, uint32_t limit,
                                uint32_t width, uint32_t precision, uint32_t flags);
   // A day number, a time of day in microseconds (all 64 bits of it), a timestamp, an interval's 16 bytes, and
   // a bool as t or f.
   static uint32_t sprintfDate(QueryResources& resources, int32_t date, ScriptString& out, uint32_t position, uint32_t limit,
                               uint32_t width, uint32_t precision, uint32_t flags);
   static uint32_t sprintfTime(QueryResources& resources, int64_t time, ScriptString& out, uint32_t position, uint32_t limit,
                               uint32_t width, uint32_t precision, uint32_t flags);
   static uint32_t sprintfTimestamp(QueryResources& resources, uint64_t timestamp, ScriptString& out, uint32_t position, uint32_t limit,
                                    uint32_t width, uint32_t precision, uint32_t flags);
   static uint32_t sprintfInterval(QueryResources& resources, data128_t interval, ScriptString& out, uint32_t position, uint32_t limit,
                                   uint32_t width, uint32_t precision, uint32_t flags);
   static uint32_t sprintfBool(QueryResources& resources, bool value, ScriptString& out, uint32_t position, uint32_t limit,
                               uint32_t width, uint32_t precision, uint32_t flags);
   // Blocks the calling thread for the microseconds on the steady clock.
   static void usleep(uint64_t microseconds);
   // The processor's time-stamp counter; no two calls may be merged.
   static uint64_t rdtsc();
   // Seeded 32-bit hash of a byte range (MurmurHash2A: the 4-byte words, the remaining bytes as one
   // zero-extended word, also when none remain, and the length mixed in); hashString is the same.
   static uint32_t hash(const void* bytes, uint64_t length, uint32_t seed);
   static uint32_t hashString(const char* bytes, uint64_t length, uint32_t seed);
   // Seeded 64-bit hash of a byte range (MurmurHash64A); compile-time and run-time hashes of
   // the same bytes agree.
   static uint64_t hash64(const void* bytes, uint64_t length, uint64_t seed);
   // The same of a string's bytes.
   static uint64_t hash64String(RuntimeString value, uint64_t seed);
   // Seeded 64-bit hash from CRC-32C in two 32-bit lanes, one seeded by each half of the seed,
   // over whole 8-byte words and the remaining bytes as one zero-padded word; the empty input
   // gives the seed. The string form hashes the string's bytes.
   static uint64_t hash64crc(const void* bytes, uint64_t length, uint64_t seed);
   static uint64_t hash64crcString(RuntimeString value, uint64_t seed);
   // The names generated code may use for the same values as hash64crc and hash64crcString.
   static uint64_t hash64aes(const void* bytes, uint64_t length, uint64_t seed);
   static uint64_t hash64aesString(RuntimeString value, uint64_t seed);

   // Reserves length zero bytes at the end of the buffer (a std::vector<uint8_t>) and returns where they start;
   // first, when the buffer holds more than flushedBufferSize bytes, writes all of them to the file descriptor
   // and empties it. Short writes are continued; a failed write raises 58030 and keeps the bytes. A length of
   // 2^32 or more raises the tuple-too-large error.
   static void* writeToBuffer(void* buffer, uint64_t descriptor, uint64_t length);
   static constexpr uint64_t flushedBufferSize = 65536;

   // ----- what table partitions share -----
   // Uninitialised memory for a partition's storage; null for size 0. The node is carried for
   // placement but does not change the result.
   static void* allocOnNode(uint64_t node, uint64_t size);
   static void freeOnNode(uint64_t node, void* pointer, uint64_t size);
   // The one record that marks a finished deletion: stamp 0, kind delete, no next.
   static VersionRecord* getStaticDeleted();
   // A summary word holds the positions [first, end) of its group of 1024 tuples that may carry
   // versions as (first << 16) | end; first == end means none. Widens the word to cover tupleId.
   static void insertInSummary(uint32_t* word, uint64_t tupleId);
   // Narrows an end of the word's range when tupleId is at it (the first end when it is at both).
   static void removeFromSummary(uint32_t* word, uint64_t tupleId);
   // The first position of [from, to) whose version slot is null, or to. The arrays are indexed
   // by absolute tuple id (summary words by tuple id >> 10).
   static uint64_t findModifiedRange(VersionRecord* const* versions, uint32_t* summary, uint64_t from, uint64_t to);
   // The first position of [from, to) whose version slot is not null, or to; skips groups by
   // their summary words and narrows a word whose end slots turn out empty (atomically, as
   // scans run in parallel).
   static uint64_t findUnmodifiedRange(VersionRecord* const* versions, uint32_t* summary, uint64_t from, uint64_t to);
   // Adds tupleId to the set (created in the region when null), stores the deleted marker in
   // the slot and widens the word, each when given.
   static void setDeleted(MemoryRegion& region, MatchCollector*& set, uint32_t* word, VersionRecord** slot,
      uint64_t tupleId);
   // Takes tupleId out of the set, destroying the set when it empties, and narrows the word.
   static void setNotDeleted(MemoryRegion& region, MatchCollector*& set, uint32_t* word, uint64_t tupleId);
   // When the slot holds the deleted marker: setNotDeleted, the slot cleared, true.
   static bool collectDeleted(MemoryRegion& region, MatchCollector*& set, uint32_t* word, VersionRecord** slot,
      uint64_t tupleId);
   // Stores the deleted marker in the slot of every member of [first, end) and widens its word;
   // returns their number. The arrays are indexed by absolute tuple id.
   static uint64_t markDeleted(const MatchCollector* set, uint64_t first, uint64_t end, uint32_t* summary,
      VersionRecord** versions);
   // The smallest member of a set that is not empty.
   static uint64_t getFirstDeleted(const MatchCollector& set);
   static MatchCollector* createMatchCollector(MemoryRegion& region);
   static void destroyMatchCollector(MemoryRegion& region, MatchCollector* set);
   // One byte, 1 when the set has members, then the set's serial form.
   static void writeDeleted(ObjectStoreWriter& writer, const MatchCollector* set);
   // Creates an empty set in the region and reads what writeDeleted wrote into it.
   static void readDeleted(ObjectStoreReader& reader, MemoryRegion& region, MatchCollector*& set);
   // Stores value into the cell: a long string is copied into the region, the cell's previous
   // long string given back.
   static void assignString(RuntimeString& cell, RuntimeString value, MemoryRegion& region);
   // Gives a long string back to the region and empties the cell.
   static void resetString(RuntimeString& cell, MemoryRegion& region);
   // The names of the calling thread's session in the allocator's memory: CURRENT_USER (the role it acts as)
   // and SESSION_USER; 25P01 without a session.
   static RuntimeString currentUser(StringAllocator& allocator);
   static RuntimeString sessionUser(StringAllocator& allocator);
};

}
