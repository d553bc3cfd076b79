// Tests of the binary COPY scan over files and the client's stream: headers, the row framing of
// the engine's format and of PostgreSQL's, NULLs, values that cross buffer ends, format errors,
// a consumer that stops, and the cancellation check.
#include "rts/operator/BinaryScan.hpp"
#include "RecordingBackendSupport.hpp"

#include "rts/types/Type.hpp"
#include "rts/external/ExternalFormatInput.hpp"
#include "rts/external/ExternalFormatSource.hpp"
#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/rts/external/ExternalInputTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

namespace norda {
namespace {

using test::ScopedSetting;
using test::TemporaryFile;

using Value = std::optional<std::string>;
using Row = std::vector<Value>;

// Six letters and thirteen zero bytes. The tests below cut it at 11, where the four flag bytes
// start, and at 15, where the four bytes of the extension length start. The explicit length is
// needed because a plain literal would end at its first zero byte.
const std::string engineHeader("NRDCPY\0\0\0\0\0\0\0\0\0\0\0\0\0", 19);
const std::string postgresHeader("PGCOPY\n\xFF\r\n\0\0\0\0\0\0\0\0\0", 19);
// A 16-bit field count of -1, which ends PostgreSQL's rows where the next row's count would stand.
const std::string trailer("\xFF\xFF", 2);

// Takes the bytes from the highest shift down, so bigEndian(0x20000, 4) gives 00 02 00 00. Value
// bits above the requested width are dropped, and bytes must not exceed 8, since a wider shift of
// a uint64_t is undefined.
std::string bigEndian(uint64_t value, int bytes) {
   std::string result;
   for (int i = bytes - 1; i >= 0; --i) result.push_back(static_cast<char>(value >> (8 * i)));
   return result;
}

// The same from the lowest byte up: 123456 is 0x1E240, so four bytes give 40 E2 01 00. Asking for
// fewer bytes than the type has, as in littleEndian(1, 3), makes a value that is cut short.
std::string littleEndian(uint64_t value, int bytes) {
   std::string result;
   for (int i = 0; i < bytes; ++i) result.push_back(static_cast<char>(value >> (8 * i)));
   return result;
}

// Records the requested columns of every row; stops after stopAfter rows when that is set.
struct Collector {
   // Indexed like scan.output; scanSource fills it from the same flags that it hands to the scan.
   std::vector<bool> requested;
   // Holds requested columns without gaps: with the flags {false, true, false} a row has one
   // value, at index 0.
   std::vector<Row> rows;
   // Per row, whether each requested value longer than one byte came from the column's own buffer.
   std::vector<bool> copied;
   // scanSource does not reset it, so a test sets it before it scans.
   std::optional<size_t> stopAfter;
   bool logInvalidUTF8 = false;

   // Called through an untyped entry address, so the compiler does not check the signature against
   // what the scan calls. The first argument is the collector that scanSource passed; returning
   // false ends the scan.
   static bool consume(void* state, void*, BinaryScan& scan, const LambdaHolder*) {
      auto& self = *static_cast<Collector*>(state);
      self.logInvalidUTF8 = scan.logInvalidUTF8;
      Row row;
      bool allCopied = true;
      for (size_t i = 0; i < self.requested.size(); ++i) {
         if (!self.requested[i]) continue;
         const BinaryScan::Column& column = scan.output[i];
         // A NULL is recorded without touching data or length.
         if (column.null) {
            row.push_back(std::nullopt);
            continue;
         }
         // Copies the bytes, so the recorded row does not depend on what the scan does with its
         // buffers afterwards.
         row.push_back(std::string(reinterpret_cast<const char*>(column.data), column.length));
         // A single byte cannot cross a buffer end, so it says nothing about copying and is left
         // out. A row with just NULLs and one-byte values therefore counts as copied.
         if (column.length > 1) allCopied = allCopied && column.data == column.buffer.data();
      }
      self.rows.push_back(std::move(row));
      self.copied.push_back(allCopied);
      // The row is stored before the test: with stopAfter 2 the second call sees two rows and
      // returns false, so both are kept.
      return !self.stopAfter || self.rows.size() < *self.stopAfter;
   }
};

// Runs real scans with a C++ function in place of a compiled consumer. scanBytes and
// expectFormatError write the input to a temporary file and open a source on it; scanSource, which
// also takes a source from the test directly, wires the collector in as consumer and returns its
// rows. The collector keeps the details of the last scan, so tests can look at it afterwards, even
// when the scan threw.
class BinaryScanTest : public ::testing::Test {
   protected:
   // Scans the bytes as a file with the columns' types; every column is requested unless said otherwise.
   std::vector<Row> scanBytes(const std::string& bytes, const std::vector<Type>& types, bool nordaFormat,
                              std::vector<bool> requested = {}) {
      TemporaryFile file(bytes);
      // Kept in the fixture, so the pointer given to the source stays valid during the scan and
      // error tests can build the expected message.
      fileName = file.name();
      ExternalFormatFileSource source(fileName.c_str(), false, 0);
      return scanSource(source, types, nordaFormat, std::move(requested));
   }

   std::vector<Row> scanSource(ExternalFormatSource& source, const std::vector<Type>& types, bool nordaFormat,
                               std::vector<bool> requested = {}) {
      // An empty vector stands for all columns; to request none, a test would have to pass a
      // vector of false values.
      if (requested.empty()) requested.assign(types.size(), true);
      collector.requested = requested;
      // Cleared at the start and not at the end, so several scans can share one fixture and the
      // rows of a failed scan remain readable.
      collector.rows.clear();
      collector.copied.clear();
      // A std::vector<bool> packs its flags into bits and has no bool array to point to, so they
      // are copied into a plain one.
      auto flags = std::make_unique<bool[]>(types.size());
      for (size_t i = 0; i < types.size(); ++i) flags[i] = requested[i];
      // A hand-made holder whose entry is the collector's function: the scan calls it as it would
      // call a compiled consumer. It lives on the stack and has to outlast the scan call.
      LambdaHolder holder;
      holder.entry.store(reinterpret_cast<const void*>(&Collector::consume));
      holder.owner = owner;
      BinaryScan::scan(resources, &collector, nullptr, source, static_cast<uint32_t>(types.size()), types.data(), flags.get(),
                       nordaFormat, false, BinaryScan::ConsumerFunction(Lambda(&holder)));
      return collector.rows;
   }

   // The scan fails with 22P04 and the message naming the file.
   void expectFormatError(const std::string& bytes, const std::vector<Type>& types, bool nordaFormat, const std::string& message,
                          const char* state = "22P04") {
      // The file is made here and not through scanBytes, because its name goes into the expected
      // message, which is built before the scan runs.
      TemporaryFile file(bytes);
      fileName = file.name();
      ExternalFormatFileSource source(fileName.c_str(), false, 0);
      test::expectRuntimeError([&] { scanSource(source, types, nordaFormat); }, state, message + " in file:'" + fileName + "'");
   }

   // Declared before resources, which is constructed from its transaction; members are built in
   // this order and destroyed in reverse.
   test::QueryEnvironment environment;
   test::LargeQueryResources resources{environment.transaction};
   Collector collector;
   std::string fileName;
   // The backend that compiled the consumer; none by default.
   codegen::Backend* owner = nullptr;
};

constexpr Type integer(TypeTag::Integer, false);
constexpr Type nullableInteger(TypeTag::Integer, true);
constexpr Type nullableText(TypeTag::Varchar, true);

// Neither format needs a row, and PostgreSQL's header is accepted both with and without the
// trailer behind it.
TEST_F(BinaryScanTest, HeaderOnlyInputsHaveNoRows) {
   ASSERT_EQ(engineHeader.size(), 19u);
   EXPECT_TRUE(scanBytes(engineHeader, {integer}, true).empty());
   EXPECT_TRUE(scanBytes(postgresHeader + trailer, {integer}, false).empty());
   EXPECT_TRUE(scanBytes(postgresHeader, {integer}, false).empty());
}

TEST_F(BinaryScanTest, EngineRowsFrameIntegersByNullability) {
   // A NOT NULL integer has no indicator byte; the indicator 0 precedes a value, 1 is NULL.
   std::string bytes = engineHeader + std::string("\x01\x00\x00\x00", 4) + std::string("\x00\x01\x00\x00\x00", 5) +
                       std::string("\x02\x00\x00\x00", 4) + "\x01" + std::string("\x03\x00\x00\x00", 4) + "\x01";
   // The rows take 9, 5 and 5 bytes: four for the first column, then an indicator with four value
   // bytes, or the indicator 1 alone for a NULL.
   std::vector<Row> expected = {{littleEndian(1, 4), littleEndian(1, 4)},
                                {littleEndian(2, 4), std::nullopt},
                                {littleEndian(3, 4), std::nullopt}};
   EXPECT_EQ(scanBytes(bytes, {integer, nullableInteger}, true), expected);
   // The collector starts with false, so true shows that the consumer ran and saw the flag set on
   // the scan.
   EXPECT_TRUE(collector.logInvalidUTF8);
}

TEST_F(BinaryScanTest, EmptyAndNullTextsAreDistinct) {
   // Five zero bytes are the indicator 0 and a length of 0, thus an empty text, while the single
   // byte 1 is NULL. PostgreSQL's rows tell the two apart by the length alone: 0 against
   // 0xFFFFFFFF, which is -1.
   std::string bytes = engineHeader + std::string("\x00\x00\x00\x00\x00", 5) + "\x01" + std::string("\x00\x03\x00\x00\x00", 5) + "abc";
   EXPECT_EQ(scanBytes(bytes, {nullableText}, true), (std::vector<Row>{{""}, {std::nullopt}, {"abc"}}));
   std::string postgres = postgresHeader + bigEndian(1, 2) + bigEndian(0, 4) + bigEndian(1, 2) + bigEndian(0xFFFFFFFF, 4) + bigEndian(1, 2) +
                          bigEndian(3, 4) + "abc" + trailer;
   EXPECT_EQ(scanBytes(postgres, {nullableText}, false), (std::vector<Row>{{""}, {std::nullopt}, {"abc"}}));
}

// One value per type, as both formats carry it: the engine's bytes, PostgreSQL's bytes.
struct TypedValue {
   Type type;
   // The bytes expected back from the scan as well, without indicator or length prefix.
   std::string engine;
   // These too are expected back unchanged: the scan splits PostgreSQL's rows into fields but
   // leaves the bytes in PostgreSQL's order and epoch.
   std::string postgres;
};

std::vector<TypedValue> valuesOfEveryType() {
   std::string uuid = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10";
   // The engine's UUID has its 16 bytes in the opposite order.
   std::string reversed(uuid.rbegin(), uuid.rend());
   // Microseconds, days and months: 90 seconds, 3 days and 2 months, in 8 + 4 + 4 bytes.
   std::string interval = littleEndian(90000000, 8) + littleEndian(3, 4) + littleEndian(2, 4);
   // Each pair describes one value in two encodings. Dates show the epochs: PostgreSQL counts from
   // 2000-01-01, so its 0 is the engine's Julian day 2451545, and 2451545 * 86400000000
   // microseconds gives the 211813488000000000 of the timestamp. 0xFFFE is -2 as a 16-bit number,
   // 0x3FF8000000000000 is the double 1.5, and 0x20AC is the code point whose UTF-8 form is E2 82
   // AC.
   return {
      {Type(TypeTag::Bool, true), "\x01", "\x01"},
      {Type(TypeTag::SmallInt, true), littleEndian(0xFFFE, 2), bigEndian(0xFFFE, 2)},
      {Type(TypeTag::Integer, true), littleEndian(123456, 4), bigEndian(123456, 4)},
      {Type(TypeTag::BigInt, true), littleEndian(1ull << 40, 8), bigEndian(1ull << 40, 8)},
      {Type(TypeTag::Numeric, true, 18, 2), littleEndian(12345, 8), bigEndian(12345, 8)},
      {Type(TypeTag::Double, true), littleEndian(0x3FF8000000000000ull, 8), bigEndian(0x3FF8000000000000ull, 8)},
      {Type(TypeTag::Date, true), littleEndian(2451545, 4), bigEndian(0, 4)},
      {Type(TypeTag::Time, true), littleEndian(3600000000ull, 8), bigEndian(3600000000ull, 8)},
      {Type(TypeTag::Timestamp, true), littleEndian(211813488000000000ull, 8), bigEndian(0, 8)},
      {Type(TypeTag::TimestampTZ, true), littleEndian(211813488000000001ull, 8), bigEndian(1, 8)},
      {Type(TypeTag::Interval, true), interval, bigEndian(90000000, 8) + bigEndian(3, 4) + bigEndian(2, 4)},
      {Type(TypeTag::Char1, true), littleEndian(0x20AC, 4), "\xE2\x82\xAC"},
      {Type(TypeTag::Oid, true), littleEndian(4000000000u, 4), bigEndian(4000000000u, 4)},
      {Type(TypeTag::UUID, true), reversed, uuid},
      {Type(TypeTag::AclItem, true), std::string(16, '\x05'), std::string(16, '\x05')},
      {Type(TypeTag::Varchar, true, 10), "h\xC3\xA9llo", "h\xC3\xA9llo"},
      {Type(TypeTag::Bytea, true), std::string("\x00\xFF", 2), std::string("\x00\xFF", 2)},
      {Type(TypeTag::JSON, true), "{\"a\":1}", "{\"a\":1}"},
      {Type(static_cast<TypeTag>(5), true), "serialized array", "serialized array"},
   };
}

TEST_F(BinaryScanTest, EveryTypeIsFramedByItsWidthInTheEngineFormat) {
   for (bool nullable : {false, true}) {
      std::vector<TypedValue> values = valuesOfEveryType();
      std::vector<Type> types;
      Row expected;
      std::string row;
      for (const TypedValue& value : values) {
         types.push_back(value.type.withNullable(nullable));
         // Appended as a char, because the string literal "\0" would add nothing.
         if (nullable) row += '\0';
         // Strings carry a four-byte length; other types have no length in the row, so a sample of
         // the wrong width would shift all columns after it. The assertion catches that before the
         // scan.
         if (value.type.isDynamicString()) row += littleEndian(value.engine.size(), 4);
         else ASSERT_EQ(value.engine.size(), value.type.getNordaBinarySize()) << int(value.type.getTagCode());
         row += value.engine;
         expected.push_back(value.engine);
      }
      // A row of NULLs is one indicator byte per column and nothing else. NOT NULL columns cannot
      // have such a row.
      std::string nulls = nullable ? std::string(values.size(), '\x01') : "";
      // The values come again after the NULLs, which shows that the scan is still in step and that
      // no column stays NULL from the row before.
      std::vector<Row> rows = scanBytes(engineHeader + row + nulls + row, types, true);
      std::vector<Row> wanted = {expected};
      if (nullable) wanted.push_back(Row(values.size(), std::nullopt));
      wanted.push_back(expected);
      EXPECT_EQ(rows, wanted) << nullable;
   }
}

TEST_F(BinaryScanTest, EveryTypeCarriesItsLengthInThePostgresFormat) {
   std::vector<TypedValue> values = valuesOfEveryType();
   std::vector<Type> types;
   Row expected;
   // Each row starts with its 16-bit field count, also the row of NULLs.
   std::string row = bigEndian(values.size(), 2);
   std::string nulls = bigEndian(values.size(), 2);
   for (const TypedValue& value : values) {
      types.push_back(value.type);
      row += bigEndian(value.postgres.size(), 4) + value.postgres;
      // The length -1 marks a NULL, and no value bytes follow it.
      nulls += bigEndian(0xFFFFFFFF, 4);
      expected.push_back(value.postgres);
   }
   EXPECT_EQ(scanBytes(postgresHeader + row + nulls + trailer, types, false),
             (std::vector<Row>{expected, Row(values.size(), std::nullopt)}));
}

TEST_F(BinaryScanTest, OneByteBuffersGiveTheSameRowsFromTheColumnBuffers) {
   std::string engine = engineHeader + std::string("\x00\x05\x00\x00\x00", 5) + "hello" + littleEndian(7, 4) + "\x01" + littleEndian(8, 4);
   std::string postgres = postgresHeader + bigEndian(2, 2) + bigEndian(5, 4) + "hello" + bigEndian(4, 4) + bigEndian(7, 4) + trailer;
   // Read with the normal buffer size first, as the reference for the scans with one-byte buffers.
   // The assertion against literal rows keeps the comparison from passing on two equally wrong
   // results.
   std::vector<Row> engineRows = scanBytes(engine, {nullableText, integer}, true);
   ASSERT_EQ(engineRows, (std::vector<Row>{{"hello", littleEndian(7, 4)}, {std::nullopt, littleEndian(8, 4)}}));
   std::vector<Row> postgresRows = scanBytes(postgres, {nullableText, integer}, false);
   ASSERT_EQ(postgresRows.size(), 1u);
   // Holds until the end of the test. With one byte per buffer, each longer value crosses a buffer
   // end, so the scan has to assemble it in the column's own buffer, which copied confirms.
   ScopedSetting<unsigned> tiny(readBufferSize, 1u);
   EXPECT_EQ(scanBytes(engine, {nullableText, integer}, true), engineRows);
   EXPECT_EQ(collector.copied, (std::vector<bool>{true, true}));
   EXPECT_EQ(scanBytes(postgres, {nullableText, integer}, false), postgresRows);
   EXPECT_EQ(collector.copied, (std::vector<bool>{true}));
}

TEST_F(BinaryScanTest, AHeaderExtensionIsSkippedAcrossBuffers) {
   ScopedSetting<unsigned> small(readBufferSize, 64u);
   // The first 15 bytes keep signature and flags; the extension length is big-endian in the
   // engine's format too. The 1000 bytes to skip span many 64-byte buffers, and reading 42 right
   // behind them proves that the skip ends at the exact byte.
   std::string extended = engineHeader.substr(0, 15) + bigEndian(1000, 4) + std::string(1000, 'x') + littleEndian(42, 4);
   EXPECT_EQ(scanBytes(extended, {integer}, true), (std::vector<Row>{{littleEndian(42, 4)}}));
   // Flag bits 0 to 15 are ignored.
   std::string flagged = postgresHeader.substr(0, 11) + bigEndian(0xFFFF, 4) + bigEndian(3, 4) + "abc" + trailer;
   EXPECT_TRUE(scanBytes(flagged, {integer}, false).empty());
}

TEST_F(BinaryScanTest, BadHeadersAreRefused) {
   struct Case {
      std::string bytes;
      bool nordaFormat;
      const char* message;
   };
   // The flag cases fix an order of checks: 0x10000 is bit 16, the OID bit, and 0xFFFF0000 sets it
   // along with other critical bits yet gets the OID message, while 0x20000 lacks it and gets the
   // general one. Cutting at 13 or 17 leaves two of the four bytes of the flags or of the length.
   // A length of 0xFFFFFFFF, -1 when signed, is refused like a cut one.
   const Case cases[] = {
      {"", true, "cannot read Norda binary signature"},
      {"", false, "cannot read binary signature"},
      {"NRDCP", true, "cannot read Norda binary signature"},
      {"PGCOPY\n\xFF\r\n\0" + std::string(8, '\0'), true, "unrecognized Norda binary signature"},
      {engineHeader, false, "unrecognized binary signature"},
      {std::string("NRDCPY\0\0\0\0\x01", 11) + std::string(8, '\0'), true, "unrecognized Norda binary signature"},
      {"NRDCPY\0\0", true, "unrecognized Norda binary signature"},
      {std::string("PGCOPY\n\xFF\r\n\x01", 11) + std::string(8, '\0'), false, "unrecognized binary signature"},
      {engineHeader.substr(0, 13), true, "cannot read binary header flags"},
      {engineHeader.substr(0, 11) + bigEndian(0x10000, 4) + bigEndian(0, 4), true, "OID support not implemented yet"},
      {postgresHeader.substr(0, 11) + bigEndian(0xFFFF0000u, 4) + bigEndian(0, 4), false, "OID support not implemented yet"},
      {postgresHeader.substr(0, 11) + bigEndian(0x20000, 4) + bigEndian(0, 4), false, "unrecognized critical flags in binary header"},
      {engineHeader.substr(0, 17), true, "cannot read binary header extension length"},
      {engineHeader.substr(0, 15) + bigEndian(0xFFFFFFFF, 4), true, "cannot read binary header extension length"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.message);
      expectFormatError(c.bytes, {integer}, c.nordaFormat, c.message);
   }
}

TEST_F(BinaryScanTest, BadRowsAreRefused) {
   struct Case {
      std::string rows;
      std::vector<Type> types;
      bool nordaFormat;
      const char* message;
      // A NULL for a NOT NULL column breaks a constraint (as PostgreSQL's COPY says), the rest the format.
      const char* state = "22P04";
   };
   // In PostgreSQL's rows 0xFFFFFFFF is the NULL length -1, but 0xFFFFFFFE, -2, is no valid size.
   // bigEndian(4, 2) is half of a length field, and "ab" is two of the four bytes announced. With
   // two columns, the NULL in the nullable first one passes and the second one is refused.
   const Case cases[] = {
      {littleEndian(1, 3), {integer}, true, "unexpected end-of-file"},
      {littleEndian(1, 4) + "\x00", {integer, nullableText}, true, "unexpected end-of-file"},
      {littleEndian(1, 4) + std::string("\x00\x05\x00\x00\x00", 5) + "abc", {integer, nullableText}, true, "unexpected end-of-file"},
      {littleEndian(1, 4), {integer, nullableInteger}, true, "unexpected end-of-file"},
      {bigEndian(2, 2) + bigEndian(4, 4) + littleEndian(1, 4), {integer}, false, "invalid row field count"},
      {bigEndian(1, 2) + bigEndian(0xFFFFFFFF, 4), {integer}, false, "not nullable field is null", "23502"},
      {bigEndian(2, 2) + bigEndian(0xFFFFFFFF, 4) + bigEndian(0xFFFFFFFF, 4), {nullableInteger, integer}, false, "not nullable field is null", "23502"},
      {bigEndian(1, 2) + bigEndian(0xFFFFFFFE, 4), {nullableInteger}, false, "invalid field size"},
      {bigEndian(1, 2) + bigEndian(4, 2), {integer}, false, "unexpected end-of-file"},
      {bigEndian(1, 2) + bigEndian(4, 4) + "ab", {integer}, false, "unexpected end-of-file"},
      {trailer + "x", {integer}, false, "received data after end-of-file marker"},
   };
   for (const Case& c : cases) {
      // Several cases share a message, so the trace shows the input's size instead.
      SCOPED_TRACE(c.rows.size());
      expectFormatError((c.nordaFormat ? engineHeader : postgresHeader) + c.rows, c.types, c.nordaFormat, c.message, c.state);
   }
}

TEST_F(BinaryScanTest, ANullMarkerOtherThanZeroOrOneIsRefused) {
   // Values written without their marker into a nullable column: the first value byte is read as the marker.
   struct Case {
      std::string rows;
      std::vector<Type> types;
      const char* message;
   };
   // Rows and columns count from 1. In the second case the byte 1 is a complete NULL row, so 0x80
   // is the marker of row 2; it is reported as 128, not as a negative char. In the third case the
   // NOT NULL integer has no marker, so 0xFF belongs to column 2.
   const Case cases[] = {
      {littleEndian(5, 8), {Type(TypeTag::BigInt, true)}, "invalid null marker 5 of column 1 in row 1"},
      {"\x01" + littleEndian(0x80, 4), {nullableInteger}, "invalid null marker 128 of column 1 in row 2"},
      {littleEndian(7, 4) + "\xFF", {integer, nullableInteger}, "invalid null marker 255 of column 2 in row 1"},
      {std::string("\x00\x00\x00\x00\x00", 5) + "\x02", {nullableInteger, nullableText}, "invalid null marker 2 of column 2 in row 1"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.message);
      TemporaryFile file(engineHeader + c.rows);
      fileName = file.name();
      ExternalFormatFileSource source(fileName.c_str(), false, 0);
      // Caught here rather than through expectFormatError, because the hint is checked too.
      try {
         scanSource(source, c.types, true);
         ADD_FAILURE() << "no error";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), "22P04");
         EXPECT_EQ(std::string(error.message.original()), std::string(c.message) + " in file:'" + fileName + "'");
         EXPECT_NE(std::string(error.hint.original()).find("form of its target column"), std::string::npos);
      }
   }
}

TEST_F(BinaryScanTest, UnrequestedColumnsAreSkippedUnread) {
   std::string row = littleEndian(1, 4) + std::string("\x00\x03\x00\x00\x00", 5) + "abc" + littleEndian(2, 4);
   // Two equal rows: the second "abc" is found only if the skipped last column of the first row
   // was passed by exactly its four bytes.
   EXPECT_EQ(scanBytes(engineHeader + row + row, {integer, nullableText, integer}, true, {false, true, false}),
             (std::vector<Row>{{"abc"}, {"abc"}}));
   // A cut in an unrequested last column is refused as any other cut.
   expectFormatError(engineHeader + row.substr(0, row.size() - 2), {integer, nullableText, integer}, true, "unexpected end-of-file");
   std::string postgres = bigEndian(2, 2) + bigEndian(3, 4) + "abc" + bigEndian(4, 4) + littleEndian(9, 4);
   // The integer was written little-endian and comes back the same, since the scan does not
   // convert it.
   EXPECT_EQ(scanBytes(postgresHeader + postgres + trailer, {nullableText, integer}, false, {false, true}),
             (std::vector<Row>{{littleEndian(9, 4)}}));
}

TEST_F(BinaryScanTest, ThePostgresTrailerIsOptionalAndAStrayByteIsRefused) {
   std::string row = bigEndian(1, 2) + bigEndian(4, 4) + bigEndian(5, 4);
   std::vector<Row> expected = {{bigEndian(5, 4)}};
   EXPECT_EQ(scanBytes(postgresHeader + row, {integer}, false), expected);
   // The stray byte is half of a field count, so it is neither a row nor a trailer.
   expectFormatError(postgresHeader + row + "\x01", {integer}, false, "unexpected end-of-file");
}

TEST_F(BinaryScanTest, AConsumerThatReturnsFalseStopsTheScan) {
   std::string bytes = engineHeader + littleEndian(1, 4) + littleEndian(2, 4) + littleEndian(3, 4);
   // Set before the scan, which ends without an error after two rows although a third is in the
   // file.
   collector.stopAfter = 2;
   EXPECT_EQ(scanBytes(bytes, {integer}, true), (std::vector<Row>{{littleEndian(1, 4)}, {littleEndian(2, 4)}}));
}

TEST_F(BinaryScanTest, TheClientStreamIsReadAndNamedStdin) {
   test::MemoryInputInfo info(postgresHeader + bigEndian(1, 2) + bigEndian(2, 4) + "hi" + trailer);
   ExternalFormatStdinSource source(info.createStdinReader(1, false));
   EXPECT_EQ(scanSource(source, {nullableText}, false), (std::vector<Row>{{"hi"}}));
   // The length announces two bytes and one follows. The expected message has 'stdin' where a file
   // scan has the file's name.
   test::MemoryInputInfo broken(postgresHeader + bigEndian(1, 2) + bigEndian(2, 4) + "h");
   ExternalFormatStdinSource brokenSource(broken.createStdinReader(1, false));
   test::expectRuntimeError([&] { scanSource(brokenSource, {nullableText}, false); }, "22P04", "unexpected end-of-file in file:'stdin'");
}

TEST_F(BinaryScanTest, CancellationIsCheckedEvery65536Rows) {
   resources.cancel();
   // One byte per row, as a NOT NULL bool has no indicator: 70000 rows, enough to pass the check
   // at 65536.
   std::string bytes = engineHeader + std::string(70000, '\x01');
   test::expectRuntimeError([&] { scanBytes(bytes, {Type(TypeTag::Bool, false)}, true); }, "57014", "canceled");
   // The cancellation was requested before the scan began, yet 65535 rows got through: the check
   // comes at row 65536, before the consumer sees it.
   EXPECT_EQ(collector.rows.size(), 65535u);
}
TEST_F(BinaryScanTest, TheBytesReadAreTheWorkOfAnAdaptivelyCompiledConsumer) {
   test::RecordingAdaptiveBackend adaptive(environment.infrastructure.getScheduler());
   // scanSource copies it into the holder, through which the scan finds the backend to report to.
   // The backend is local to the test, so no scan may run with this owner after the test body.
   owner = &adaptive;
   std::string bytes = engineHeader + littleEndian(1, 4);
   ASSERT_EQ(scanBytes(bytes, {integer}, true).size(), 1u);
   using Report = test::RecordingAdaptiveBackend::Report;
   // 23 bytes are the header's 19 and the integer's 4.
   EXPECT_EQ(adaptive.reports, (std::vector<Report>{{23.0, 1048576.0, 10485760.0}}));
   // The client's stream reports what it received after every buffer.
   adaptive.reports.clear();
   ScopedSetting<unsigned> small(readBufferSize, 16u);
   test::MemoryInputInfo info(bytes);
   ExternalFormatStdinSource source(info.createStdinReader(1, false));
   ASSERT_EQ(scanSource(source, {integer}, true).size(), 1u);
   // The first number is a running total, not the size of a buffer: 16 bytes, then 16 + 7 = 23,
   // and the last report repeats 23 with nothing added.
   EXPECT_EQ(adaptive.reports, (std::vector<Report>{{16.0, 1048576.0, 10485760.0}, {23.0, 1048576.0, 10485760.0}, {23.0, 1048576.0, 10485760.0}}));
}

}
}
