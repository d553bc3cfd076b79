// Tests of the CSV and TEXT scan: a table of inputs with the raw fields and flags they give or the
// error they raise, each also read through tiny buffers; long rows against a plain split; the TEXT
// unescaping; several readers of one source; a consumer that stops; columns that are not required;
// cancellation.
#include "rts/operator/CSVScan.hpp"
#include "RecordingBackendSupport.hpp"

#include "rts/external/ExternalFormatInput.hpp"
#include "rts/external/ExternalFormatSource.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"
#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/external/ExternalInputTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norda {
namespace {

using test::ScopedSetting;

// A field as the consumer saw it: its raw bytes, or none for a column that is not required, and
// its quotedOrEscaped flag.
struct Field {
   // An absent value is not the same as an empty string: a column that was not stored compares
   // unequal to one that was read as an empty field.
   std::optional<std::string> bytes;
   bool quotedOrEscaped = false;
   bool operator==(const Field&) const = default;
};
using Row = std::vector<Field>;

Field f(std::string bytes) { return {std::move(bytes), false}; }
Field q(std::string bytes) { return {std::move(bytes), true}; }

// GoogleTest finds this by argument-dependent lookup when a comparison fails. An unquoted a prints
// as 'a', a quoted one as 'a'q, and a field without bytes as a dash.
void PrintTo(const Field& field, std::ostream* out) { *out << (field.bytes ? "'" + *field.bytes + "'" : "-") << (field.quotedOrEscaped ? "q" : ""); }

// The readers of a source, one per string, as a stream's files.
class MemorySource final : public ExternalFormatSource {
   // A null result tells the scan that there are no more readers. The position is not rewound, so
   // a source serves one scan; scan() therefore builds a new one for each call.
   std::unique_ptr<ExternalSourceReader> createReaderImpl() override {
      if (next == readers.size()) return nullptr;
      return std::make_unique<test::MemoryReader>(readers[next++]);
   }

   public:
   explicit MemorySource(std::vector<std::string> readers) : readers(std::move(readers)) {}
   Kind getKind() const override { return Kind::Stream; }
   // The scan puts this name into its error messages, where the error tests expect it as
   // file:'memory'.
   const char* getName() const override { return "memory"; }

   std::vector<std::string> readers;
   size_t next = 0;
};

// The constants below fill this aggregate by position, so a new or moved member changes what their
// initializers mean. The defaults describe one CSV column whose quote is also its escape.
struct Options {
   unsigned columns = 1;
   bool csv = true;
   bool header = false;
   char delimiter = ',';
   char quote = '"';
   char escape = '"';
};

// Records every row; stops after stopAfter rows when that is set.
struct Collector {
   // Set by scanSource before the scan starts; initialize and the cancelling branch of consume
   // both go through it.
   QueryResources* resources;
   // One entry per column, so its size is also the column count that initialize and consume work
   // with.
   std::vector<bool> required;
   std::vector<Row> rows;
   std::vector<uint64_t> lines;
   // Per row, each column's needsValidation.
   std::vector<std::vector<bool>> validation;
   // Compared after the row has been recorded, so 1 keeps one row, and 0 would keep one as well.
   // scanSource does not reset it.
   std::optional<size_t> stopAfter;
   // Cancels the query after the first row when set.
   bool cancelAfterFirst = false;

   // Sets up the Output in a thread state's raw memory. The caller pointer is the collector that
   // scanSource hands to executeScan.
   static void initialize(void* caller, void* threadState, const LambdaHolder*) {
      auto& self = *static_cast<Collector*>(caller);
      // A vector of bool is packed and cannot give a pointer to bool, hence this plain array. The
      // extra element keeps it from being empty with zero columns, and it is freed when this
      // function returns.
      auto flags = std::make_unique<bool[]>(self.required.size() + 1);
      for (size_t i = 0; i < self.required.size(); ++i) flags[i] = self.required[i];
      CSVScan::Output::initialize(*static_cast<CSVScan::Output*>(threadState), *self.resources, static_cast<unsigned>(self.required.size()),
                                  flags.get());
   }

   // The scan reaches this through an untyped entry address, so the compiler does not check the
   // signature against CSVScan::RowConsumer; the parameters have to be kept in step by hand.
   // Fields are copied into strings because the rows are compared after the Output is destroyed.
   static bool consume(void* state, void*, CSVScan::Output* output, bool& flag, unsigned long long lineNumber, const LambdaHolder*) {
      auto& self = *static_cast<Collector*>(state);
      EXPECT_TRUE(flag);
      Row row;
      std::vector<bool> marks;
      for (size_t i = 0; i < self.required.size(); ++i) {
         const CSVScan::Column& column = output->columns[i];
         marks.push_back(column.needsValidation);
         // For a column that is not required, data and length are left unread; its flag is still
         // recorded, because the scan sets it even when it stores no bytes.
         if (!self.required[i])
            row.push_back({std::nullopt, column.quotedOrEscaped});
         else
            row.push_back({std::string(reinterpret_cast<const char*>(column.data), column.length), column.quotedOrEscaped});
      }
      self.rows.push_back(std::move(row));
      self.lines.push_back(lineNumber);
      self.validation.push_back(std::move(marks));
      // Only requests the cancellation. The consumer still returns true here unless stopAfter says
      // otherwise, so it is the scan itself that has to notice the request.
      if (self.cancelAfterFirst && self.rows.size() == 1) self.resources->cancel();
      // False asks the scan to end without an error; with no stopAfter the scan runs to the end of
      // its input.
      return !self.stopAfter || self.rows.size() < *self.stopAfter;
   }
};

class CSVScanTest : public ::testing::Test {
   protected:
   std::vector<Row> scan(std::vector<std::string> readers, const Options& options, std::vector<bool> required = {}) {
      MemorySource source(std::move(readers));
      return scanSource(source, options, std::move(required));
   }

   // Runs one scan and returns a copy of the rows. Record numbers and validation marks stay in the
   // collector, where a test can look at them until the next scan clears them.
   std::vector<Row> scanSource(ExternalFormatSource& source, const Options& options, std::vector<bool> required = {}) {
      collector.resources = &resources;
      // An empty list stands for every column being required, which also covers the options with
      // zero columns, where both lists are empty.
      collector.required = required.empty() ? std::vector<bool>(options.columns, true) : required;
      collector.rows.clear();
      collector.lines.clear();
      collector.validation.clear();
      // Both holders are locals of this function and the Lambda objects point at them, so they
      // have to stay in scope until executeScan has returned.
      LambdaHolder initializer;
      initializer.entry.store(reinterpret_cast<const void*>(&Collector::initialize));
      LambdaHolder consumer;
      consumer.entry.store(reinterpret_cast<const void*>(&Collector::consume));
      // Null except in the test of the adaptive backend, which sets it before scanning so that the
      // backend gets the report about this consumer.
      consumer.owner = owner;
      ThreadStateContainer* container =
         ThreadStateContainer::create(resources, sizeof(CSVScan::Output), true, ThreadStateContainer::Initializer(Lambda(&initializer)));
      // The columns and the container go back to the region however the scan ends.
      struct Release {
         QueryResources& resources;
         ThreadStateContainer* container;
         // Runs on the exception path too, which the error tests take twice with the same
         // resources. Slots without an initialized state hold no Output and must be skipped, and
         // the Outputs have to go before the container whose memory they live in.
         ~Release() {
            for (uint64_t slot = 0; slot < container->getSlotCount(); ++slot)
               if (ThreadStateContainer::isThreadStateInitialized(container, slot))
                  CSVScan::Output::destroy(*static_cast<CSVScan::Output*>(ThreadStateContainer::accessThreadState(container, slot)));
            ThreadStateContainer::destroy(resources, container);
         }
      } release{resources, container};
      // The collector is passed once but arrives twice: as the caller in initialize and as the
      // state in consume.
      CSVScan::executeScan(resources, &collector, container, 0, source, options.columns, options.delimiter, options.quote, options.escape,
                           options.header, options.csv, false, CSVScan::RowConsumer(Lambda(&consumer)));
      return collector.rows;
   }

   test::QueryEnvironment environment;
   // Built from the environment's transaction, so it must be declared after the environment;
   // members are constructed in this order and destroyed in reverse.
   test::LargeQueryResources resources{environment.transaction};
   Collector collector;
   // The backend that compiled the consumer; none by default.
   codegen::Backend* owner = nullptr;
};

constexpr Options csv1{};
constexpr Options csv2{2};
constexpr Options csv3{3};
// With a backslash as escape, a quote inside a quoted part closes it at once. In the default
// options a quote may instead be the first of a doubled pair, so the byte after it decides.
constexpr Options distinctEscape{1, true, false, ',', '"', '\\'};
constexpr Options distinctEscape2{2, true, false, ',', '"', '\\'};
// TEXT options still pass a quote and an escape, but the cases below show both to be without
// effect: quotes come through as plain bytes and the backslash does the escaping.
constexpr Options text1{1, false, false, '\t', '"', '"'};
constexpr Options text2{2, false, false, '\t', '"', '"'};
constexpr Options header2{2, true, true};
// Zero columns: a row is then an empty line, and any other data in it is an error.
constexpr Options none{0};
constexpr Options noneText{0, false};
constexpr Options noneWithHeader{0, true, true};

struct RowCase {
   const char* name;
   std::string input;
   Options options;
   std::vector<Row> rows;
};

// CSV fields are expected with quotes and escapes already resolved, so the doubled quote case
// turns six input bytes into the three bytes a"b. TEXT fields keep their backslashes and are
// merely flagged; resolving them is left to unescapeTextStringInPlace. A line end closes a row but
// does not open another: empty input gives no row, a single line feed gives one row with an empty
// field.
const RowCase rowCases[] = {
   {"EmptyInput", "", csv1, {}},
   {"EmptyInputWithHeader", "", header2, {}},
   {"OneEmptyField", "\n", csv1, {{f("")}}},
   {"PlainRows", "a,b\ncd,\r\n,e", csv2, {{f("a"), f("b")}, {f("cd"), f("")}, {f(""), f("e")}}},
   {"DoubledQuote", "\"a\"\"b\"\n", csv1, {{q("a\"b")}}},
   {"QuotedDelimiter", "\"a,b\"\n", csv1, {{q("a,b")}}},
   {"QuotedLineEnd", "\"a\nb\",c\nd,e\n", csv2, {{q("a\nb"), f("c")}, {f("d"), f("e")}}},
   {"MixedQuotedParts", "ab\"c,d\"e\n", csv1, {{q("abc,de")}}},
   {"QuotedStart", "\"ab\"cd\n", csv1, {{q("abcd")}}},
   {"QuotedEnd", "ab\"cd\"\n", csv1, {{q("abcd")}}},
   {"EmptyQuoted", "\"\"\n", csv1, {{q("")}}},
   {"ClosingQuoteAtEnd", "\"ab\"", csv1, {{q("ab")}}},
   {"EscapedQuote", "\"a\\\"b\"\n", distinctEscape, {{q("a\"b")}}},
   {"EscapedEscape", "\"a\\\\b\"\n", distinctEscape, {{q("a\\b")}}},
   // Before any byte but a quote or itself the escape is content, and the byte after it is read as usual.
   {"EscapedLetter", "\"a\\nb\"\n", distinctEscape, {{q("a\\nb")}}},
   {"EscapeBeforeALineFeedInQuotes", "\"a\\\nb\"\n", distinctEscape, {{q("a\\\nb")}}},
   {"EscapeOutsideQuotes", "a\\,b\n", distinctEscape2, {{f("a\\"), f("b")}}},
   {"HeaderSkipped", "x,y\na,b\n", header2, {{f("a"), f("b")}}},
   {"HeaderOnly", "a,b", header2, {}},
   {"TextEscapedDelimiter", "a\\\tb\n", text1, {{q("a\\\tb")}}},
   {"TextEscapedLineEnd", "a\\\nb\tc\n", text2, {{q("a\\\nb"), f("c")}}},
   {"TextLoneBackslashAtEnd", "a\\", text1, {{q("a\\")}}},
   {"TextNullMarker", "\\N\tx\n", text2, {{q("\\N"), f("x")}}},
   {"TextQuotesArePlain", "\"a\"\n", text1, {{f("\"a\"")}}},
   {"ZeroColumns", "\n\r\n", none, {{}, {}}},
   {"ZeroColumnsText", "\n", noneText, {{}}},
   {"ZeroColumnsHeaderIsAnEmptyLine", "\r\n\n", noneWithHeader, {{}}},
   {"CrLfRows", "a\r\nb\r\n", csv1, {{f("a")}, {f("b")}}},
   // The input ends right after the last delimiter: that field is empty, whatever the row before held there.
   {"InputEndsAfterTheLastDelimiter", "ab,cd\ne,", csv2, {{f("ab"), f("cd")}, {f("e"), f("")}}},
   {"TextInputEndsAfterTheLastDelimiter", "ab\tcd\ne\t", text2, {{f("ab"), f("cd")}, {f("e"), f("")}}},
};

class CSVScanRows : public CSVScanTest, public ::testing::WithParamInterface<RowCase> {};

// Buffers of one to three bytes split pairs such as a carriage return and its line feed, a doubled
// quote, or a backslash and its byte between two reads. The parser must carry its state across the
// refill and give the same rows as with the default size.
TEST_P(CSVScanRows, GiveTheSameFieldsWithAnyBufferSize) {
   const RowCase& c = GetParam();
   EXPECT_EQ(scan({c.input}, c.options), c.rows);
   for (unsigned size : {1u, 2u, 3u}) {
      ScopedSetting<unsigned> small(readBufferSize, size);
      EXPECT_EQ(scan({c.input}, c.options), c.rows) << "buffer size " << size;
   }
}

// The case names become part of the test names, so they must be unique and contain nothing but
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Inputs, CSVScanRows, ::testing::ValuesIn(rowCases), [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
   const char* name;
   std::string input;
   Options options;
   // Only the first part of the expected text; the test appends the source name and the record
   // number.
   std::string message;
   uint64_t line;
};

// The same input "ab" for two columns fails in two ways. If the quote is also the escape, a quote
// at the end of input ends the field only in the last column, so in the first it counts as
// unterminated. With a distinct escape the quote has closed the field, and what is missing is the
// second column.
const ErrorCase errorCases[] = {
   {"TooFewColumns", "\n", csv2, "too few columns in input", 1},
   {"TooFewAtEnd", "a,b\nc", csv2, "too few columns in input", 2},
   {"ExtraColumn", "a,b\n1,2,3\n", csv2, "extra data after last expected column", 2},
   {"ExtraAfterClosingQuote", "\"a\",b\n", csv1, "extra data after last expected column", 1},
   {"CarriageReturnAtEnd", "a\r", csv1, "unexpected carriage return character without line feed", 1},
   {"LoneCarriageReturn", "a\rb\n", csv1, "unexpected carriage return character without line feed", 1},
   {"UnterminatedQuote", "a\n\"bc\n", csv1, "unterminated CSV quoted field", 2},
   {"ClosingQuoteAtEndOfEarlierColumn", "\"ab\"", csv2, "unterminated CSV quoted field", 1},
   {"DistinctEscapeClosingAtEnd", "\"ab\"", distinctEscape2, "too few columns in input", 1},
   {"InputEndsAfterEscape", "\"ab\\", distinctEscape, "unterminated CSV quoted field", 1},
   {"ZeroByte", std::string("a\0b\n", 4), csv1, "illegal 0-byte", 1},
   {"ZeroByteQuoted", std::string("\"a\0\"\n", 5), csv1, "illegal 0-byte", 1},
   {"ZeroByteAfterBackslash", std::string("a\\\0\n", 4), text1, "illegal 0-byte", 1},
   {"TextBackslashAtEndOfEarlierColumn", "a\\", text2, "too few columns in input", 1},
   {"ZeroColumnsData", "x", none, "extra data after last expected column", 1},
   {"ZeroColumnsCarriageReturn", "\n\r", none, "unexpected carriage return character without line feed", 2},
   {"ShortHeader", "a\n", header2, "too few columns in input", 1},
   {"ZeroColumnsHeaderWithData", "h\n", noneWithHeader, "extra data after last expected column", 1},
   {"ErrorAfterHeader", "a,b\nc\n", header2, "too few columns in input", 2},
};

class CSVScanErrors : public CSVScanTest, public ::testing::WithParamInterface<ErrorCase> {};

// SQLSTATE 22P02 is the code for an invalid text representation. The second run with one-byte
// buffers shows that the record number does not depend on where the input is split.
TEST_P(CSVScanErrors, NameTheSourceAndTheRecord) {
   const ErrorCase& c = GetParam();
   std::string message = c.message + " file:'memory' line:" + std::to_string(c.line);
   test::expectRuntimeError([&] { scan({c.input}, c.options); }, "22P02", message);
   ScopedSetting<unsigned> tiny(readBufferSize, 1u);
   test::expectRuntimeError([&] { scan({c.input}, c.options); }, "22P02", message);
}

INSTANTIATE_TEST_SUITE_P(Inputs, CSVScanErrors, ::testing::ValuesIn(errorCases), [](const auto& info) { return std::string(info.param.name); });

// The first record spans two lines because of its quoted line feed, yet the next one is number 2.
// A header takes number 1, so the data after it starts at 2.
TEST_F(CSVScanTest, RecordNumbersCountRecordsNotLines) {
   scan({"\"a\nb\"\nc\n"}, csv1);
   EXPECT_EQ(collector.lines, (std::vector<uint64_t>{1, 2}));
   scan({"x,y\na,b\nc,d\n"}, header2);
   EXPECT_EQ(collector.lines, (std::vector<uint64_t>{2, 3}));
}

// The headers are records 1 and 3, the rows 2 and 4. The third reader is empty, and its missing
// header is no error.
TEST_F(CSVScanTest, EveryReaderSkipsItsHeaderAndTheCountGoesOn) {
   EXPECT_EQ(scan({"h,h\na,b\n", "h,h\nc,d", ""}, header2), (std::vector<Row>{{f("a"), f("b")}, {f("c"), f("d")}}));
   EXPECT_EQ(collector.lines, (std::vector<uint64_t>{2, 4}));
   // A source without any reader gives no rows, even though a header is expected.
   EXPECT_TRUE(scan({}, header2).empty());
   test::expectRuntimeError([&] { scan({"h,h\na,b\n", "h,h\nc\n"}, header2); }, "22P02", "too few columns in input file:'memory' line:4");
}

// The consumer refuses after the first row, so neither the b in the same reader nor the c in the
// next one may arrive.
TEST_F(CSVScanTest, AConsumerThatReturnsFalseEndsTheScan) {
   collector.stopAfter = 1;
   EXPECT_EQ(scan({"a\nb\n", "c\n"}, csv1), (std::vector<Row>{{f("a")}}));
}

// The second column comes without bytes but with its flag set, so its quotes were parsed. The
// surplus third field is still reported, although the column before it is not stored.
TEST_F(CSVScanTest, FieldsOfColumnsNotRequiredAreScannedButNotStored) {
   EXPECT_EQ(scan({"a,\"b\"\n"}, csv2, {true, false}), (std::vector<Row>{{f("a"), {std::nullopt, true}}}));
   test::expectRuntimeError([&] { scan({"a,b,c\n"}, csv2, {true, false}); }, "22P02",
                            "extra data after last expected column file:'memory' line:1");
}

// The two high bytes are one UTF-8 character in the second column. Row two holds plain ASCII there
// and is marked all the same, while the first column stays unmarked.
TEST_F(CSVScanTest, HighBytesMarkTheirColumnForValidation) {
   EXPECT_EQ(scan({"a,\xC3\xA4\nb,c\n"}, csv2), (std::vector<Row>{{f("a"), f("\xC3\xA4")}, {f("b"), f("c")}}));
   // The mark stays for the rest of the scan.
   EXPECT_EQ(collector.validation, (std::vector<std::vector<bool>>{{false, true}, {false, true}}));
}

// The exclamation mark is passed as the escape but comes out as ordinary, unflagged content; the
// backslash still protects the tab.
TEST_F(CSVScanTest, TextUsesTheBackslashWhateverEscapeIsGiven) {
   Options options = text2;
   options.escape = '!';
   EXPECT_EQ(scan({"a\\\tb\t!\n"}, options), (std::vector<Row>{{q("a\\\tb"), f("!")}}));
}

// The input has to exceed 65536 rows for the check to be reached. The request is made in row 1 and
// noticed at row 65536 before that row is handed over, which leaves 65535 recorded rows. SQLSTATE
// 57014 is the code of a canceled query.
TEST_F(CSVScanTest, CancellationIsCheckedEvery65536Rows) {
   collector.cancelAfterFirst = true;
   std::string input;
   for (int i = 0; i < 70000; ++i) input += "1\n";
   test::expectRuntimeError([&] { scan({input}, csv1); }, "57014", "canceled");
   EXPECT_EQ(collector.rows.size(), 65535u);
}

TEST_F(CSVScanTest, TheBytesReadAreTheWorkOfAnAdaptivelyCompiledConsumer) {
   test::RecordingAdaptiveBackend adaptive(environment.infrastructure.getScheduler());
   // Has to be set before the scan, since scanSource copies it into the consumer's holder.
   owner = &adaptive;
   test::TemporaryFile file("a\nbc\n");
   ExternalFormatFileSource source(file.path.c_str(), false, 0);
   ASSERT_EQ(scanSource(source, csv1).size(), 2u);
   // A file reports its size when it is opened.
   using Report = test::RecordingAdaptiveBackend::Report;
   // The first number is the file's size: a, line feed, b, c and line feed make 5 bytes.
   EXPECT_EQ(adaptive.reports, (std::vector<Report>{{5.0, 1048576.0, 10485760.0}}));
}

// Rows of fields of every length from 0 to 150 bytes, so that fields and rows begin and end at every place
// of the parser's 64-byte blocks and of buffers of several sizes; some fields carry a high byte (at their
// start, middle or end), some a TEXT escape or a CSV quoted part with a delimiter inside. The fields the
// scan gives, their flags and the columns' validation marks are compared with a plain split of the rows
// the input was made from.
struct WideInput {
   std::string text;
   std::vector<Row> rows;
   // Per row, each column's mark: set from the first row whose field in the column holds a high byte on.
   std::vector<std::vector<bool>> validation;
};

// Builds the input text and the expected result side by side, without using the parser. Everything
// derives from a running field number, so the input is the same in each run.
WideInput makeWideInput(bool csv, unsigned columns) {
   WideInput input;
   const char delimiter = csv ? ',' : '|';
   // Lives outside the row loop so that a mark, once set, carries over to the later rows, as it
   // does in the scan.
   std::vector<bool> marked(columns, false);
   unsigned n = 0;
   for (unsigned row = 0; row < 400; ++row) {
      Row fields;
      for (unsigned column = 0; column < columns; ++column, ++n) {
         // 7 and 151 share no factor, so any 151 consecutive fields take every length from 0 to
         // 150 once. The 1200 fields of three columns go through that cycle almost eight times.
         unsigned length = (n * 7) % 151;
         std::string bytes;
         for (unsigned i = 0; i < length; ++i) bytes += static_cast<char>('a' + (n + i) % 26);
         // Empty fields are left out because length - 1 would wrap around to a huge unsigned
         // index.
         bool high = n % 5 == 0 && length > 0;
         // The first factor cycles through 0, 1 and 2, which selects the first, middle or last
         // byte. Field 5 has length 35 and gets it at index 17; field 10 has length 70 and gets it
         // at index 69. The byte alone is not valid UTF-8, so the scan is expected to mark the
         // column, not to reject the field.
         if (high) bytes[(n / 5 % 3) * (length - 1) / 2] = '\xE4';
         if (high) marked[column] = true;
         if (n % 11 == 3) {
            // An escaped or quoted part in the middle of the field.
            std::string middle = csv ? std::string("\"x") + delimiter + "y\"" : "\\n";
            // Field 3 has 21 letters, split 10 and 11. In CSV the raw field is 26 bytes and the
            // expected one 24, as the two quotes vanish; in TEXT both are 23 bytes, as the
            // backslash and the letter n stay.
            std::string raw = bytes.substr(0, length / 2) + middle + bytes.substr(length / 2);
            input.text += raw;
            fields.push_back(q(csv ? bytes.substr(0, length / 2) + "x" + delimiter + "y" + bytes.substr(length / 2) : raw));
         } else {
            input.text += bytes;
            fields.push_back(f(bytes));
         }
         // Every third row, beginning with the first, ends in a carriage return and line feed, so
         // both kinds of line end meet the block and buffer limits.
         input.text += column + 1 == columns ? (row % 3 == 0 ? "\r\n" : "\n") : std::string(1, delimiter);
      }
      input.rows.push_back(std::move(fields));
      // Copied after the row's last field, so the row that holds the first high byte of a column
      // already shows the mark.
      input.validation.push_back(marked);
   }
   return input;
}

TEST_F(CSVScanTest, LongRowsGiveTheFieldsOfAPlainSplitWithAnyBufferSize) {
   for (bool csv : {false, true}) {
      const Options options{3, csv, false, csv ? ',' : '|', '"', csv ? '"' : '\\'};
      const WideInput input = makeWideInput(csv, options.columns);
      // The sizes 63, 64 and 65 shift the buffer ends against the 64-byte blocks, and 1 refills at
      // each byte. The text is about 90 KB, so even the 65536-byte buffer does not hold it whole.
      for (unsigned size : {65536u, 1u, 63u, 64u, 65u, 200u}) {
         ScopedSetting<unsigned> buffers(readBufferSize, size);
         // A mismatch in the fields ends the test here; the marks are compared only for rows that
         // are already known to be equal.
         ASSERT_EQ(scan({input.text}, options), input.rows) << (csv ? "CSV" : "TEXT") << ", buffer size " << size;
         EXPECT_EQ(collector.validation, input.validation) << (csv ? "CSV" : "TEXT") << ", buffer size " << size;
      }
   }
}

TEST(CSVScanUnescape, ResolvesEscapesInPlace) {
   struct Case {
      std::string input;
      std::string output;
   };
   // Octal 101 and hex 41 are both the letter A. With \x4G a single hex digit is taken and G
   // stays; with \xZ there is none, so just the backslash goes. Octal 777 is 511, of which the low
   // eight bits, 255, remain. A backslash at the very end is dropped.
   const Case cases[] = {
      {"\\101\\x41\\t\\\\", "A\x41\t\\"}, {"\\x4G", std::string("\x04G")}, {"\\xZ", "xZ"},      {"\\8", "8"},
      {"\\", ""},                         {"\\777", "\xFF"},                {"a\\nb\\r", "a\nb\r"}, {"\\0", std::string(1, '\0')},
      {"\\x", "x"},                       {"", ""},                         {"\\b\\f\\v", "\b\f\v"}, {"plain", "plain"},
   };
   for (const Case& c : cases) {
      // The function writes into its argument, so it works on a copy and the original input stays
      // available for the failure message.
      std::string bytes = c.input;
      unsigned length = CSVScan::unescapeTextStringInPlace(bytes.data(), static_cast<unsigned>(bytes.size()));
      // The string object keeps its old size, so the result is the prefix of the returned length;
      // what lies behind it is left over from the input.
      EXPECT_EQ(bytes.substr(0, length), c.output) << c.input;
   }
}

}
}
