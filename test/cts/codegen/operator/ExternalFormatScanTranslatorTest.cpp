// Tests of the external-format scans compiled to code and run in the VM: binary COPY files of both
// formats, RCFile data of both SerDes and Arrow files read into the scan's columns (NULLs, several types,
// residuals), below a grouping, over an external stream of two pushed files, and the errors of bad
// input with their states.
#include "cts/codegen/operator/BinaryScanTranslator.hpp"
#include "cts/codegen/operator/RCFileScanTranslator.hpp"

#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "cts/infra/ExternalStream.hpp"
#include "infra/osdep/File.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/osdep/ThreadPool.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "rts/statement/Statement.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"
#include "test/infra/parallel/CurrentTransaction.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/ir/VMTestSupport.hpp"
#include "test/rts/arrow/ArrowTestWriter.hpp"
#include "test/rts/external/ExternalInputTestSupport.hpp"
#include "test/rts/operator/RCFileTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using norda::test::failureOf;

// One row of the test data: k bigint not null, v integer, s text, f boolean.
struct Row {
   int64_t k;
   std::optional<int32_t> v;
   std::optional<std::string> s;
   std::optional<bool> f;
};

const std::string longText = "a text too long to be held inside its value";
const std::vector<Row> rows{{1, 10, "a", true}, {2, std::nullopt, longText, true}, {3, 30, std::nullopt, false}, {4, 10, "d", std::nullopt}};

std::string littleEndian(uint64_t value, int width) {
   std::string bytes;
   for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
   return bytes;
}
std::string bigEndian(uint64_t value, int width) {
   std::string bytes;
   for (int i = width - 1; i >= 0; --i) bytes.push_back(static_cast<char>(value >> (8 * i)));
   return bytes;
}

// The engine's binary COPY format: the header, then per column a NULL byte for nullable columns and
// the value (little-endian, strings after their 32-bit length).
std::string nordaFile(const std::vector<Row>& data) {
   std::string bytes("NRDCPY\0\0\0\0\0\0\0\0\0\0\0\0\0", 19);
   const std::string present(1, '\0'), absent(1, '\1');
   for (const Row& row : data) {
      bytes += littleEndian(static_cast<uint64_t>(row.k), 8);
      bytes += row.v ? present + littleEndian(static_cast<uint32_t>(*row.v), 4) : absent;
      bytes += row.s ? present + littleEndian(row.s->size(), 4) + *row.s : absent;
      bytes += row.f ? present + std::string(1, *row.f ? '\1' : '\0') : absent;
   }
   return bytes;
}

// PostgreSQL's binary COPY format: the header, then per row the field count and every field after
// its big-endian length (-1 for NULL), then the trailer.
std::string pgField(const std::optional<std::string>& value) { return value ? bigEndian(value->size(), 4) + *value : bigEndian(0xFFFFFFFF, 4); }
std::string pgHeader() { return std::string("PGCOPY\n\xFF\r\n\0\0\0\0\0\0\0\0\0", 19); }
std::string pgFile(const std::vector<Row>& data) {
   std::string bytes = pgHeader();
   for (const Row& row : data) {
      bytes += bigEndian(4, 2) + pgField(bigEndian(static_cast<uint64_t>(row.k), 8));
      bytes += pgField(row.v ? std::optional(bigEndian(static_cast<uint32_t>(*row.v), 4)) : std::nullopt);
      bytes += pgField(row.s);
      bytes += pgField(row.f ? std::optional(std::string(1, *row.f ? '\1' : '\0')) : std::nullopt);
   }
   return bytes + bigEndian(0xFFFF, 2);
}

const std::string columns = R"("values": [{"name": "k", "type": ["BigInt"], "iu": ["k", ["BigInt"]]},
   {"name": "v", "type": ["Integer", "nullable"], "iu": ["v", ["Integer", "nullable"]]},
   {"name": "s", "type": ["Varchar", "nullable"], "iu": ["s", ["Varchar", "nullable"]]},
   {"name": "f", "type": ["Bool", "nullable"], "iu": ["f", ["Bool", "nullable"]]}])";

std::string fileSource(const std::string& path) {
   return R"({"kind": "file", "from": ")" + path + R"(", "openShareWrite": false, "offset": 0})";
}

// A binary scan of the four columns from the source; the residual tests f.
std::string binaryScanOf(const std::string& source, bool nordaFormat, bool residual = false) {
   return R"({"operator": "binaryscan", )" + columns + R"(, "externalTableName": "t", "source": )" + source +
          (residual ? R"(, "residuals": [{"expression": "iuref", "iu": "f"}])" : "") + R"(, "nordabinary": )" +
          (nordaFormat ? "true" : "false") + R"(, "options": {"sanitize": "false"}})";
}

// count(*), count(DISTINCT v) and sum(v) of the input.
std::string countsOf(const std::string& input) {
   return R"({"operator": "groupby", "input": )" + input +
          R"(, "behavior": "static", "values": [{"value": {"expression": "iuref", "iu": "v"}}], "aggregates": [
             {"source": 4294967295, "operation": {"aggregate": "count"}, "iu": ["rows", ["BigInt"]]},
             {"source": 0, "operation": {"aggregate": "count", "distinct": true}, "iu": ["different", ["BigInt"]]},
             {"source": 0, "operation": {"aggregate": "sum"}, "iu": ["total", ["BigInt", "nullable"]]}]})";
}

std::string textOf(const norda::SqlValue& value) {
   if (value.isNull()) return "NULL";
   if (!value.getType().isDynamicString()) return value.toString(nullptr);
   RuntimeString string = value.getRuntimeString();
   return std::string(string.data(), string.length());
}

// The lines the scan delivers of the rows: k and s joined by " ".
std::vector<std::string> linesOf(const std::vector<Row>& data, bool onlyWithF = false) {
   std::vector<std::string> lines;
   for (const Row& row : data)
      if (!onlyWithF || row.f.value_or(false)) lines.push_back(std::to_string(row.k) + " " + row.s.value_or("NULL"));
   return lines;
}

// An RCFile that its scan refuses with the state.
struct RCFileCase {
   const char* name;
   std::string bytes;
   const char* state;
};

class ExternalFormatScanTranslatorTest : public norda::test::SchemaTest {
   protected:
   // Compiles the plan with a root over the IUs its top operator produces that a callback takes (bigint
   // and text), runs it once in a new transaction and returns the rows, each its values joined by " ".
   std::vector<std::string> run(const std::string& plan, ExecutionInputInfo* given = nullptr) {
      Thread::markStackBase();
      Transaction reader(session);
      norda::test::CurrentTransaction current(reader);
      algebra::PlanReader planReader(&reader);
      std::unique_ptr<algebra::Operator> tree = planReader.readPlan(plan);
      std::vector<std::unique_ptr<algebra::IU>*> slots;
      tree->getProducedIUs(slots);
      std::vector<const algebra::IU*> ius;
      std::vector<std::string> names;
      for (auto* slot : slots) {
         TypeTag tag = (*slot)->getType().getTag();
         if (tag != TypeTag::BigInt && tag != TypeTag::Varchar) continue;
         ius.push_back(slot->get());
         names.push_back("c" + std::to_string(names.size()));
      }
      algebra::ExecutionTarget root(std::move(tree), true, std::move(ius), std::move(names));
      std::vector<std::string> delivered;
      CallbackConsumer consumer([&](std::vector<norda::SqlValue> row) {
         std::string line;
         for (const norda::SqlValue& value : row) line += (line.empty() ? "" : " ") + textOf(value);
         delivered.push_back(line);
      });
      std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
      std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(root, *target);
      norda::test::SmallQueryResources resources{reader};
      ExecutionInputInfo none;
      ExecutionInputInfo& input = given ? *given : none;
      // A parallel pipeline's scan runs a run-time task, which the generated code joins as a job worker (which
      // holds task slot 0) does.
      test::runOnVMThread([&] {
         scheduler::ThreadHandle handle(scheduler::ThreadInformation::Type::Job, 0);
         handle.taskSlot = 0;
         scheduler::CurrentThreadHandleGuard guard(handle);
         query->run(resources, reader, input);
      });
      return delivered;
   }

   // A stream s of the four columns with one file pushed per image, closed; its id in streamId.
   std::string streamOf(const std::vector<std::string>& images, bool buffered) {
      Transaction creator(session);
      std::vector<Column> streamColumns{Column("k", Type(TypeTag::BigInt, false)), Column("v", Type(TypeTag::Integer, true)),
                                        Column("s", Type(TypeTag::Varchar, true)), Column("f", Type(TypeTag::Bool, true))};
      SchemaObjectId id = ddl(creator, [&] {
         return catalog().addExternalStream(creator, Schema::userNamespaceId, "s", ExternalFormatOptions{}, 1, streamColumns, false, false, buffered);
      });
      creator.commit();
      streamId = id;
      Transaction producer(session);
      auto stream = catalog().getLocked<ExternalStream>(producer, id);
      for (const std::string& image : images) {
         files.push_back(std::make_unique<norda::test::TemporaryFile>(image));
         File file;
         file.open(files.back()->path, false);
         stream->pushFile(std::move(file));
      }
      stream->close();
      return R"({"kind": "stream", "from": "s", "stream": )" + std::to_string(id) + R"(, "path": )" +
             Schema::resolveSchemaToSchemaInfo(session, catalog()) + R"(, "cardinalityHint": 4})";
   }

   std::string fileOf(const std::string& bytes) {
      files.push_back(std::make_unique<norda::test::TemporaryFile>(bytes));
      return fileSource(files.back()->name());
   }

   // Each file fails in the scan that scanOf makes of it with the case's state, read by the scan's root (k and
   // s) and by a grouping (v).
   template <size_t count>
   void expectFailures(const RCFileCase (&cases)[count], std::string (*scanOf)(const std::string&)) {
      for (const RCFileCase& c : cases) {
         SCOPED_TRACE(c.name);
         std::string scan = scanOf(fileOf(c.bytes));
         EXPECT_EQ(failureOf([&] {
                      run(scan);
                      run(countsOf(scan));
                   }).state,
                   c.state);
      }
   }

   std::vector<std::unique_ptr<norda::test::TemporaryFile>> files;
   SchemaObjectId streamId = noSchemaObjectId;
};

TEST_F(ExternalFormatScanTranslatorTest, BothBinaryFormatsDeliverTheirRowsWithNullsAndResiduals) {
   for (bool nordaFormat : {true, false}) {
      SCOPED_TRACE(nordaFormat ? "the engine's format" : "PostgreSQL's format");
      std::string source = fileOf(nordaFormat ? nordaFile(rows) : pgFile(rows));
      EXPECT_EQ(run(binaryScanOf(source, nordaFormat)), linesOf(rows));
      // NULL in f drops the row like false.
      EXPECT_EQ(run(binaryScanOf(source, nordaFormat, true)), linesOf(rows, true));
      EXPECT_EQ(run(countsOf(binaryScanOf(source, nordaFormat))), std::vector<std::string>{"4 2 50"});
      EXPECT_EQ(run(countsOf(binaryScanOf(source, nordaFormat, true))), std::vector<std::string>{"2 1 10"});
      // An empty file of just the header has no rows.
      EXPECT_EQ(run(countsOf(binaryScanOf(fileOf(nordaFormat ? nordaFile({}) : pgFile({})), nordaFormat))), std::vector<std::string>{"0 0 NULL"});
   }
}

TEST_F(ExternalFormatScanTranslatorTest, AStreamDeliversItsPushedFilesInOrder) {
   const std::vector<Row> first(rows.begin(), rows.begin() + 2), second(rows.begin() + 2, rows.end());
   std::string buffered = streamOf({nordaFile(first), nordaFile(second)}, true);
   EXPECT_EQ(run(binaryScanOf(buffered, true)), linesOf(rows));
   // A buffered stream keeps its files for the next query, which reads them from their start.
   EXPECT_EQ(run(countsOf(binaryScanOf(buffered, true, true))), std::vector<std::string>{"2 1 10"});
}

TEST_F(ExternalFormatScanTranslatorTest, AnUnbufferedStreamIsConsumedOnce) {
   std::string once = streamOf({pgFile(rows), pgFile({rows[0]})}, false);
   EXPECT_EQ(run(countsOf(binaryScanOf(once, false))), std::vector<std::string>{"5 2 60"});
   norda::test::Failure failure = failureOf([&] { run(binaryScanOf(once, false)); });
   EXPECT_EQ(failure.state, "55006");
   EXPECT_EQ(failure.message, "external stream s can only be consumed once");
   // Every file was released once read: its slot is empty.
   ExternalStream& stream = catalog().getExternalStreams()[streamId];
   EXPECT_EQ(stream.files.size(), 2u);
   EXPECT_EQ(stream.files[0], nullptr);
   EXPECT_EQ(stream.files[1], nullptr);
   EXPECT_EQ(stream.totalFileSize, 0u);
}

TEST_F(ExternalFormatScanTranslatorTest, TheClientsCopyInputIsReadOnce) {
   norda::test::MemoryInputInfo input(pgFile(rows));
   const std::string stdinSource = R"({"kind": "stdin", "from": "stdin", "columnCount": 4})";
   EXPECT_EQ(run(binaryScanOf(stdinSource, false, true), &input), linesOf(rows, true));
   EXPECT_EQ(input.columnCount, 4u);
}

TEST_F(ExternalFormatScanTranslatorTest, BadBinaryInputFailsWithItsState) {
   std::string withNullKey = pgHeader() + bigEndian(4, 2) + pgField(std::nullopt) + pgField(std::nullopt) + pgField(std::nullopt) +
                             pgField(std::nullopt) + bigEndian(0xFFFF, 2);
   std::string shortInteger = pgHeader() + bigEndian(4, 2) + pgField(bigEndian(1, 8)) + pgField(std::string("\0\0\1", 3)) +
                              pgField(std::nullopt) + pgField(std::nullopt) + bigEndian(0xFFFF, 2);
   std::string badText = pgHeader() + bigEndian(4, 2) + pgField(bigEndian(1, 8)) + pgField(std::nullopt) + pgField(std::string("\xC3\x28", 2)) +
                         pgField(std::nullopt) + bigEndian(0xFFFF, 2);
   struct Case {
      const char* name;
      std::string bytes;
      bool nordaFormat;
      bool readsV;
      const char* state;
      const char* message;
   };
   const Case cases[] = {
      {"a bad signature", "NRDCPX" + nordaFile(rows).substr(6), true, false, "22P04", "unrecognized Norda binary signature in file:'"},
      {"PostgreSQL's data read as the engine's", pgFile(rows), true, false, "22P04", "unrecognized Norda binary signature in file:'"},
      {"a NULL in a NOT NULL column", withNullKey, false, false, "23502", "not nullable field is null in file:'"},
      {"an integer of three bytes", shortInteger, false, true, "22P03", "incorrect binary data format"},
      {"text that is not UTF-8", badText, false, false, "22021", "invalid UTF-8 sequence (hex 'C328')"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The scan's root reads k and s, the grouping v.
      std::string scan = binaryScanOf(fileOf(c.bytes), c.nordaFormat);
      norda::test::Failure failure = failureOf([&] { run(c.readsV ? countsOf(scan) : scan); });
      EXPECT_EQ(failure.state, c.state);
      EXPECT_EQ(failure.message.substr(0, std::string(c.message).size()), c.message);
   }
   // A column nobody reads is not converted: its bad field raises nothing.
   std::string onlyK = R"({"operator": "groupby", "input": )" + binaryScanOf(fileOf(shortInteger), false) +
                       R"(, "behavior": "static", "values": [], "aggregates": [{"source": 4294967295, "operation": {"aggregate": "count"}, "iu": ["rows", ["BigInt"]]}]})";
   EXPECT_EQ(run(onlyK), std::vector<std::string>{"1"});
}

// An RCFile scan of text-serialised values of k, v and s.
std::string rcfileScanOf(const std::string& source) {
   return R"({"operator": "rcfilescan", "values": [{"name": "k", "type": ["BigInt"], "iu": ["k", ["BigInt"]]},
      {"name": "v", "type": ["Integer", "nullable"], "iu": ["v", ["Integer", "nullable"]]},
      {"name": "s", "type": ["Varchar", "nullable"], "iu": ["s", ["Varchar", "nullable"]]}], "externalTableName": "t", "source": )" +
          source + R"(, "textserde": true})";
}

std::string rcfileOf(const std::vector<std::string>& k, const std::vector<std::string>& v, const std::vector<std::string>& s) {
   const std::string sync = norda::test::syncOf('s');
   norda::test::FileImage image = norda::test::recordColumnarHeader(3, sync);
   norda::test::appendGroup(image, static_cast<uint32_t>(k.size()), {{k}, {v}, {s}}, nullptr);
   return image.data;
}

TEST_F(ExternalFormatScanTranslatorTest, RCFileTextFieldsAreReadByTheirTypesTextInput) {
   std::string source = fileOf(rcfileOf({"1", "2", "3"}, {"10", "\\N", "-7"}, {"a", "\\N", longText}));
   EXPECT_EQ(run(rcfileScanOf(source)), (std::vector<std::string>{"1 a", "2 NULL", "3 " + longText}));
   EXPECT_EQ(run(countsOf(rcfileScanOf(source))), std::vector<std::string>{"3 2 3"});
   const RCFileCase cases[] = {
      // The marker means NULL only in a nullable column.
      {"the NULL marker in a NOT NULL column", rcfileOf({"\\N"}, {"1"}, {"x"}), "22P02"},
      {"a letter in an integer column", rcfileOf({"1"}, {"N"}, {"x"}), "22P02"},
      {"text that is not UTF-8", rcfileOf({"1"}, {"1"}, {"\xC3\x28"}), "22021"},
   };
   expectFailures(cases, rcfileScanOf);
}

TEST_F(ExternalFormatScanTranslatorTest, SanitizingRepairsInvalidTextAndLogsTheFirstRepair) {
   std::vector<Row> broken{{1, 1, std::string("\xC3\x28", 2), true}, {2, 2, std::string("ok\xFF", 3), true}, {3, 3, "fine", true}};
   std::string sanitizing = binaryScanOf(fileOf(pgFile(broken)), false);
   sanitizing.replace(sanitizing.find(R"("sanitize": "false")"), 19, R"("sanitize": "true")");
   norda::test::LogCapture capture;
   EXPECT_EQ(run(sanitizing), (std::vector<std::string>{"1 \xEF\xBF\xBD(", "2 ok\xEF\xBF\xBD", "3 fine"}));
   auto records = capture.records("correct-invalid-utf8");
   ASSERT_EQ(records.size(), 1u) << "one record per scan";
   JSONNode& values = records[0]->findChild("v");
   EXPECT_EQ(values.findChild("in-hex").readString(), "C328");
   EXPECT_EQ(values.findChild("out-hex").readString(), "EFBFBD28");
   EXPECT_EQ(values.findChild("out-length").readInt(), 4);
}

// The same scan of values stored by the binary SerDe.
std::string binarySerDeScanOf(const std::string& source) {
   std::string scan = rcfileScanOf(source);
   return scan.replace(scan.find(R"("textserde": true)"), 17, R"("textserde": false)");
}

// The Hive binary form of an integer: one byte from -112 to 127, else a byte for the count and sign and
// the big-endian bytes of the value (of its complement when negative).
std::string hiveInteger(int64_t value) {
   if (value >= -112 && value <= 127) return std::string(1, static_cast<char>(value));
   uint64_t bits = static_cast<uint64_t>(value < 0 ? ~value : value);
   int count = 0;
   for (uint64_t rest = bits; rest != 0; rest >>= 8) ++count;
   return std::string(1, static_cast<char>((value < 0 ? -120 : -112) - count)) + bigEndian(bits, count);
}

TEST_F(ExternalFormatScanTranslatorTest, RCFileBinaryFieldsAreReadByTheirTypesHiveBinaryInput) {
   // An empty field is NULL.
   const std::string accented = "\xC3\xA9t\xC3\xA9";
   std::string source = fileOf(rcfileOf({hiveInteger(1), hiveInteger(2), hiveInteger(3), hiveInteger(300), hiveInteger(-5000000000)},
                                        {hiveInteger(10), "", hiveInteger(-200), hiveInteger(2147483647), hiveInteger(-2147483648)},
                                        {"a", longText, "", accented, "\\N"}));
   EXPECT_EQ(run(binarySerDeScanOf(source)), (std::vector<std::string>{"1 a", "2 " + longText, "3 NULL", "300 " + accented, "-5000000000 \\N"}));
   EXPECT_EQ(run(countsOf(binarySerDeScanOf(source))), std::vector<std::string>{"5 4 " + std::to_string(10 - 200 + 2147483647LL - 2147483648LL)});
   const RCFileCase cases[] = {
      {"an empty field in a NOT NULL column", rcfileOf({""}, {hiveInteger(1)}, {"x"}), "23502"},
      {"an integer with a byte left over", rcfileOf({hiveInteger(1)}, {std::string("\x05\x00", 2)}, {"x"}), "22P04"},
      {"an integer of six bytes", rcfileOf({hiveInteger(1)}, {std::string("\x8B\0\0\0\0\1", 6)}, {"x"}), "22P04"},
      {"a bigint cut short", rcfileOf({std::string("\x8E\x01", 2)}, {hiveInteger(1)}, {"x"}), "22P04"},
      {"text that is not UTF-8", rcfileOf({hiveInteger(1)}, {hiveInteger(1)}, {"\xC3\x28"}), "22021"},
   };
   expectFailures(cases, binarySerDeScanOf);
}

// An Arrow scan of the four columns from the source; the residual tests f.
std::string arrowScanOf(const std::string& source, bool residual = false) {
   return R"({"operator": "apachearrowscan", )" + columns + R"(, "externalTableName": "t", "source": )" + source +
          (residual ? R"(, "residuals": [{"expression": "iuref", "iu": "f"}])" : "") + R"(, "options": {"sanitize": "false"}})";
}

// The rows as an Arrow file of batches of batchRows rows: k and v as 64- and 32-bit integers, s and f as text.
std::string arrowOf(const std::vector<Row>& data, size_t batchRows) {
   namespace ta = norda::test::arrow;
   std::vector<ta::Column> fields{ta::Column::integers({}), ta::Column::integers({}, 32), ta::Column::texts({}), ta::Column::texts({})};
   fields[0].nullable = false;
   std::vector<ta::Batch> batches;
   for (size_t start = 0; start < data.size(); start += batchRows) {
      ta::Batch batch = fields;
      for (size_t i = start; i < std::min(data.size(), start + batchRows); ++i) {
         batch[0].ints.push_back(data[i].k);
         batch[1].ints.push_back(data[i].v ? std::optional<int64_t>(*data[i].v) : std::nullopt);
         batch[2].strings.push_back(data[i].s);
         batch[3].strings.push_back(data[i].f ? std::optional<std::string>(*data[i].f ? "true" : "false") : std::nullopt);
      }
      batches.push_back(batch);
   }
   std::vector<uint8_t> bytes = ta::writeFile(fields, batches);
   return std::string(bytes.begin(), bytes.end());
}

// Many batches, so that the grouping's pipeline runs them on several workers.
TEST_F(ExternalFormatScanTranslatorTest, ArrowValuesAreReadAsTheColumnsTypesOnEveryWorker) {
   std::vector<Row> many;
   for (int i = 0; i < 3000; ++i)
      many.push_back({i, i % 7 ? std::optional<int32_t>(i % 50 - 25) : std::nullopt, i % 5 ? std::optional<std::string>("s" + std::to_string(i)) : std::nullopt,
                      i % 3 ? std::optional<bool>(i % 2 == 0) : std::nullopt});
   std::string source = fileOf(arrowOf(many, 64));
   int64_t total = 0;
   std::set<int32_t> different;
   for (const Row& row : many)
      if (row.v) total += *row.v, different.insert(*row.v);
   EXPECT_EQ(run(countsOf(arrowScanOf(source))), std::vector<std::string>{"3000 " + std::to_string(different.size()) + " " + std::to_string(total)});
   std::vector<std::string> lines = run(arrowScanOf(source, true));
   std::vector<std::string> expected = linesOf(many, true);
   std::sort(lines.begin(), lines.end());
   std::sort(expected.begin(), expected.end());
   EXPECT_EQ(lines, expected);
   EXPECT_EQ(run(arrowScanOf(fileOf(arrowOf(rows, 3)))), linesOf(rows));
}

TEST_F(ExternalFormatScanTranslatorTest, ArrowValuesThatDoNotFitTheColumnsAreRefused) {
   namespace ta = norda::test::arrow;
   auto fileWith = [&](ta::Column k, ta::Column v, ta::Column s, ta::Column f) {
      std::vector<uint8_t> bytes = ta::writeFile({k, v, s, f}, {{k, v, s, f}});
      return fileOf(std::string(bytes.begin(), bytes.end()));
   };
   const ta::Column one = ta::Column::integers({1});
   const ta::Column text = ta::Column::texts({"x"});
   const ta::Column flag = ta::Column::texts({"true"});
   // The root reads k and s, the grouping v, the residual f.
   struct Case {
      const char* name;
      std::string plan;
      const char* state;
   };
   const Case cases[] = {
      {"an integer beyond the integer column", countsOf(arrowScanOf(fileWith(one, ta::Column::integers({3000000000LL}), text, flag))), "22003"},
      {"a NULL in the NOT NULL column", arrowScanOf(fileWith(ta::Column::integers({std::nullopt}), one, text, flag)), "23502"},
      {"text that is not UTF-8", arrowScanOf(fileWith(one, one, ta::Column::texts({std::string("\xC3\x28", 2)}), flag)), "22021"},
      {"text that is no boolean", arrowScanOf(fileWith(one, one, text, text), true), "22P02"},
      {"text where an integer belongs", arrowScanOf(fileWith(text, one, text, flag)), "22P04"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(failureOf([&] { run(c.plan); }).state, c.state);
   }
   // A column the query does not read is not converted, whatever it holds.
   EXPECT_EQ(run(arrowScanOf(fileWith(one, ta::Column::integers({3000000000LL}), text, text))), std::vector<std::string>{"1 x"});
}

}
}
