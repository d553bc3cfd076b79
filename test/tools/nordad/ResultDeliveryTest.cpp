// Tests of result delivery: the output callback's scratch buffers, the DataRow of a row, constant
// results in the session's result format, and the rows of generated code sent through the wire
// protocol's execution target.
#include "tools/nordad/LibpqConsumer.hpp"
#include "tools/nordad/LibpqExecutionInputInfo.hpp"
#include "tools/nordad/LibpqRuntime.hpp"
#include "tools/nordad/LibpqTarget.hpp"

#include "test/cts/codegen/querycompilation/QueryRunSupport.hpp"
#include "test/infra/parallel/CurrentTransaction.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "test/tools/nordad/ConnectionTestSupport.hpp"
#include "test/tools/nordad/QueryTestClient.hpp"

#include "cts/algebra/SqlValue.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/statement/Statement.hpp"
#include "tools/nordad/QueryRecord.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace server::test {
namespace {

// One idle connection of a live server and its client; a query message buffer over its write buffer.
class ResultDelivery : public testing::Test {
   protected:
   // ASSERT_TRUE leaves only this function when no connection opens, so a derived fixture has to
   // check for the fatal failure itself before it touches connection.
   void SetUp() override {
      client = openIdleConnection(server, connection);
      ASSERT_TRUE(client);
   }

   // The bytes handed over so far, sent to the client and read back as messages.
   std::vector<Message> sent(size_t bytes) {
      // forceSending wants the connection's serial lock, which withConnection passes to the
      // callback together with the connection. The read asks for a number of bytes, not of
      // messages, so each test computes the exact wire size of the rows it expects. A failed read
      // becomes an empty list, which the callers' size assertions then report.
      EXPECT_TRUE(server.withConnection([](ClientConnection& held, SerialLock& lock) { held.getWriteBuffer().forceSending(lock); }));
      auto received = client->read(bytes);
      return received ? splitMessages(*received) : std::vector<Message>{};
   }

   // Members are destroyed in reverse order, so the client goes away before the server it talks
   // to. The connection pointer is a plain observer, filled in by SetUp.
   LiveServer server;
   std::unique_ptr<RawClient> client;
   ClientConnection* connection = nullptr;
};

// A query message buffer with scratch buffers, filled by the test thread without the serial lock.
class QueryBuffer {
   public:
   // The buffer is built in place by the static init and torn down by the matching destroy, so the
   // wrapper ties the two calls to a scope. The owner has to outlive it.
   QueryBuffer(WriteBuffer& owner, uint32_t columns) { WriteBuffer::QueryMessageBuffer::init(buffer(), owner, columns); }
   ~QueryBuffer() { WriteBuffer::QueryMessageBuffer::destroy(buffer()); }
   QueryBuffer(const QueryBuffer&) = delete;
   QueryBuffer& operator=(const QueryBuffer&) = delete;
   // The cast is valid only between init and destroy, which is the lifetime of the wrapper.
   WriteBuffer::QueryMessageBuffer& buffer() { return *reinterpret_cast<WriteBuffer::QueryMessageBuffer*>(storage); }

   private:
   // Raw bytes with the type's size and alignment, because init does the construction and a member
   // of the real type would be constructed by the compiler first.
   alignas(WriteBuffer::QueryMessageBuffer) unsigned char storage[sizeof(WriteBuffer::QueryMessageBuffer)];
};

// The allocator argument is not used by the callback.
constexpr norda::StringAllocator* unusedAllocator = nullptr;

TEST_F(ResultDelivery, ValuesGoThroughScratchBuffersIntoOneDataRow) {
   {
      QueryBuffer query(connection->getWriteBuffer(), 3);
      const norda::byte_t* pairs[6] = {};
      // The last member is the slot. Slot s owns pairs[2 * s], the start of its value, and pairs[2
      // * s + 1], the end, so slot 1 fills pairs[2] and pairs[3] of the six pointers for three
      // columns.
      LibpqRuntime::OutputDescription description{&query.buffer(), pairs, 1};
      // An output function reserves the whole value, then writes it in pieces.
      char* position = LibpqRuntime::serverOutput(unusedAllocator, description, nullptr, nullptr, 5);
      // A call with neither position nor data is the reservation: it returns the start of the
      // scratch space and sets both pointers before a single byte is written.
      EXPECT_EQ(reinterpret_cast<const norda::byte_t*>(position), pairs[2]);
      EXPECT_EQ(pairs[3], pairs[2] + 5);
      position = LibpqRuntime::serverOutput(unusedAllocator, description, position, "ab", 2);
      position = LibpqRuntime::serverOutput(unusedAllocator, description, position, "cde", 3);
      // The pieces of 2 and 3 bytes add up to the 5 reserved, so the last write ends exactly at
      // the end pointer.
      EXPECT_EQ(reinterpret_cast<const norda::byte_t*>(position), pairs[3]);
      // A write of nothing leaves the position.
      EXPECT_EQ(LibpqRuntime::serverOutput(unusedAllocator, description, position, "x", 0), position);
      // Column 2 is empty, not NULL; column 0 stays NULL.
      description.slot = 2;
      // A reservation of zero bytes still stores a start pointer. A null start is what marks NULL,
      // so equal but non-null pointers are the only sign of an empty string.
      LibpqRuntime::serverOutput(unusedAllocator, description, nullptr, nullptr, 0);
      EXPECT_NE(pairs[4], nullptr);
      EXPECT_EQ(pairs[4], pairs[5]);
      LibpqRuntime::sendTuple(query.buffer(), pairs, 3);
      // The flush has to come before the block ends, since the destructor destroys the message
      // buffer that holds the row.
      query.buffer().finalFlushQueryEnd();
   }
   // A DataRow starts with 7 bytes: type (1), length (4) and column count (2). Each column adds a
   // 4-byte length, and NULL and the empty string add nothing more, so this row takes 7 + 4 + 9 +
   // 4 = 24 bytes.
   auto messages = sent(7 + 4 + 4 + 5 + 4);
   ASSERT_EQ(messages.size(), 1u);
   EXPECT_EQ(messages[0].type, 'D');
   EXPECT_EQ(columnsOf(messages[0]), (std::vector<std::optional<std::string>>{std::nullopt, "abcde", ""}));
}

TEST_F(ResultDelivery, AScratchBufferKeepsItsLargestCapacityForTheNextRows) {
   QueryBuffer query(connection->getWriteBuffer(), 1);
   const norda::byte_t* pairs[2] = {};
   LibpqRuntime::OutputDescription description{&query.buffer(), pairs, 0};
   char* large = LibpqRuntime::serverOutput(unusedAllocator, description, nullptr, nullptr, 100);
   std::memset(large, 'x', 100);
   char* small = LibpqRuntime::serverOutput(unusedAllocator, description, nullptr, nullptr, 3);
   // The same address shows that the shorter value reuses the block of the 100-byte one.
   EXPECT_EQ(small, large);
   // The end pointer follows the value's length, not the capacity. Otherwise the 3-byte value
   // would be sent with 97 stale bytes behind it.
   EXPECT_EQ(pairs[1] - pairs[0], 3);
   EXPECT_GE(query.buffer().scratch[0].capacity(), 100u);
   char* again = LibpqRuntime::serverOutput(unusedAllocator, description, nullptr, nullptr, 100);
   // Going back to 100 bytes needs no new block, because the short value did not shrink the
   // buffer.
   EXPECT_EQ(again, large);
}

TEST_F(ResultDelivery, AValueOfFourGibibytesIsTooLarge) {
   QueryBuffer query(connection->getWriteBuffer(), 1);
   const norda::byte_t* pairs[2] = {};
   LibpqRuntime::OutputDescription description{&query.buffer(), pairs, 0};
   // Both lengths have 32 zero low bits, so a length cut to 32 bits would pass for an empty value
   // instead of raising the error.
   for (uint64_t length : {uint64_t{1} << 32, uint64_t{1} << 40}) {
      try {
         LibpqRuntime::serverOutput(unusedAllocator, description, nullptr, nullptr, length);
         ADD_FAILURE() << "no error for " << length;
      } catch (const norda::RuntimeException& error) {
         EXPECT_EQ(error.state, norda::makeSqlstate("54S01"));
         EXPECT_STREQ(error.message.original(), "string value too large");
      }
   }
   // The error comes before the pair is written, so the column is left as NULL and not with a
   // dangling or half-set range.
   EXPECT_EQ(pairs[0], nullptr);
}

// The format doubles as the test's name suffix, so it may hold only characters that are valid
// there. The third column must have a value, because the test reads its size.
struct ConstantCase {
   const char* format;
   std::vector<std::optional<std::string>> columns;
};

class ConstantResults : public ResultDelivery, public testing::WithParamInterface<ConstantCase> {};

TEST_P(ConstantResults, SendTheirRowInTheSessionsFormatOnEveryExecution) {
   norda::Session& session = connection->getSession();
   // The format is set only while the statement is created and reset before it runs, so the rows
   // show that the choice is made at creation.
   session.setParameter("result_format_code", {GetParam().format});
   norda::TransactionBase transaction(&session);
   std::unique_ptr<norda::Statement> statement;
   {
      norda::test::CurrentTransaction current(transaction);
      // The three values cover NULL, an empty string and a number whose byte order is visible: 258
      // is 0x0102, so its big-endian form is 0 0 1 2.
      std::vector<norda::SqlValue> values{norda::SqlValue::fromData({}, true, norda::Type(norda::TypeTag::Integer, true)),
         norda::SqlValue::fromString("", false, norda::Type(norda::TypeTag::Varchar, false)),
         norda::SqlValue::fromInteger(258, norda::Type(norda::TypeTag::Integer, false))};
      statement = LibpqConsumer().createConstantResult(norda::StatementKind::Select, {}, values, nullptr);
   }
   session.resetParameter("result_format_code");
   Query record{std::string("SELECT NULL, '', 258")};
   LibpqExecutionInputInfo input(connection->getWriteBuffer(), nullptr, *connection, record);
   // The same statement runs twice to show that sending does not use up its stored row; each run
   // reports one row.
   EXPECT_EQ(statement->execute(transaction, input), 1u);
   EXPECT_EQ(statement->execute(transaction, input), 1u);
   EXPECT_EQ(statement->getKindCode(), norda::StatementKind::Select);
   // The third column is the only one with content, so a row takes 19 bytes plus 3 for the text
   // "258" or 4 for the binary integer.
   size_t rowBytes = 7 + 4 + 4 + 4 + GetParam().columns[2]->size();
   auto messages = sent(2 * rowBytes);
   ASSERT_EQ(messages.size(), 2u);
   for (const Message& message : messages) {
      EXPECT_EQ(message.type, 'D');
      EXPECT_EQ(columnsOf(message), GetParam().columns);
   }
}

// The binary string is given its length, 4, because the literal starts with a zero byte and would
// otherwise be read as empty.
INSTANTIATE_TEST_SUITE_P(ResultDelivery, ConstantResults,
   testing::Values(ConstantCase{"text", {std::nullopt, "", "258"}},
      ConstantCase{"pgbinary", {std::nullopt, "", std::string("\0\0\1\2", 4)}}),
   [](const auto& info) { return std::string(info.param.format); });

TEST_F(ResultDelivery, AConstantResultNeedsAClientToSendTo) {
   norda::Session& session = connection->getSession();
   norda::TransactionBase transaction(&session);
   norda::test::CurrentTransaction current(transaction);
   auto statement = LibpqConsumer().createConstantResult(norda::StatementKind::Select, {},
      {norda::SqlValue::fromInteger(1, norda::Type(norda::TypeTag::Integer, false))}, nullptr);
   // The base class's input carries no write buffer or connection, so the statement has to report
   // an error instead of treating it as the wire protocol's input.
   norda::ExecutionInputInfo plain;
   try {
      statement->execute(transaction, plain);
      ADD_FAILURE() << "no error";
   } catch (const norda::RuntimeException& error) {
      EXPECT_EQ(error.state, norda::makeSqlstate("XX000"));
   }
}

TEST(LibpqConsumer, ACloneIsANewConsumer) {
   LibpqConsumer consumer;
   norda::TransactionBase transaction(nullptr);
   std::unique_ptr<norda::Consumer> clone = consumer.clone(transaction);
   ASSERT_NE(clone, nullptr);
   EXPECT_NE(clone.get(), &consumer);
   // The cast checks the dynamic type, as the clone is returned through the base class.
   EXPECT_NE(dynamic_cast<LibpqConsumer*>(clone.get()), nullptr);
}


// A plan of a bigint, a text and a nullable text column with three rows; the third row's c is
// NULL and its b empty.
std::unique_ptr<norda::algebra::ExecutionTarget> threeColumnPlan(bool producesRows = true) {
   // The value is pasted into the JSON without escaping, so it must not contain quotes or
   // backslashes.
   auto text = [](const char* value) {
      return std::string(R"({"expression": "const", "value": {"type": ["Varchar"], "value": ")") + value + R"("}})";
   };
   namespace q = norda::codegen::test;
   // The bigints are chosen for their bytes: 258 has two different non-zero bytes, which shows the
   // order, and -2 shows that the sign fills all eight.
   std::string rows = "[" + q::bigint(1) + ", " + text("x") + ", " + q::text("y") + "], [" + q::bigint(258) + ", " + text("z") + ", " +
      q::text("") + "], [" + q::bigint(-2) + ", " + text("") + ", " + q::nullText() + "]";
   return q::planOf(R"({"operator": "tableconstruction", "output": [["a", ["BigInt"]], ["b", ["Varchar"]], ["c", ["Varchar", "nullable"]]], "values": [)" +
         rows + "]}",
      {"a", "b", "c"}, producesRows);
}

// The size of the DataRows of the rows' columns on the wire.
size_t rowBytes(const std::vector<std::vector<std::optional<std::string>>>& rows) {
   // For example, the text rows (1, x, y), (258, z, empty) and (-2, empty, NULL) take 22 + 23 + 21
   // = 66 bytes.
   size_t total = 0;
   for (const auto& row : rows) {
      total += 7;
      for (const auto& column : row) total += 4 + (column ? column->size() : 0);
   }
   return total;
}

std::string bigEndian(int64_t value) {
   std::string bytes(8, '\0');
   // The highest byte comes first: i = 0 shifts by 56, i = 7 by 0, so 258 ends in the bytes 1 and
   // 2. The unsigned cast keeps the sign out of the shift.
   for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(static_cast<uint64_t>(value) >> (56 - 8 * i));
   return bytes;
}

std::string littleEndian(int64_t value) {
   std::string bytes(8, '\0');
   // The mirror image of bigEndian: the shift grows with i, so 258 starts with the bytes 2 and 1.
   for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(static_cast<uint64_t>(value) >> (8 * i));
   return bytes;
}

// A query compiled with the wire protocol's target in the connection's session, whose
// default_result_format_code is the given one while it compiles, then run against the
// connection's write buffer.
class GeneratedRows : public ResultDelivery {
   protected:
   void SetUp() override {
      ResultDelivery::SetUp();
      // Without this check, session() would dereference a null connection after a failed base
      // SetUp.
      if (HasFatalFailure()) return;
      // Both are optional members because they can be built only once the connection exists, and
      // in this order, since the resources take the transaction.
      transaction.emplace(session());
      resources.emplace(*transaction);
   }

   norda::Session& session() { return connection->getSession(); }

   void compile(const norda::algebra::ExecutionTarget& plan, const char* defaultFormat) {
      session().setParameter("result_format_code", {defaultFormat});
      {
         norda::test::CurrentTransaction current(*transaction);
         // The target is made while the parameter is set and the transaction is current, and it is
         // kept in a member because the compiled query is built from it.
         target = LibpqConsumer().createExecutionTarget({});
         query = norda::codegen::CompiledQuery::compile(plan, *target);
      }
      // Only the compiling session's setting counts.
      session().resetParameter("result_format_code");
   }

   // Runs once with the codes (null for none); the session's last-pipeline flag is set on the way.
   void execute(const int16_t* codes) {
      Query record{std::string("SELECT a, b, c")};
      LibpqExecutionInputInfo input(connection->getWriteBuffer(), codes, *connection, record);
      // Cleared first, so that a set flag afterwards can only come from this run.
      session().setLastPipelineReached(false);
      // The transaction is made current inside the lambda, on the thread that runs the generated
      // code. The lambda captures locals by reference, so the run has to be over before this
      // function returns.
      norda::codegen::test::runOnVMThread([&] {
         norda::test::CurrentTransaction current(*transaction);
         query->run(*resources, *transaction, input);
      });
   }

   // The order of declaration matters: the resources are destroyed before the transaction, and the
   // query before its target.
   std::unique_ptr<norda::codegen::ExecutionTarget> target;
   std::unique_ptr<norda::codegen::CompiledQuery> query;
   std::optional<norda::Transaction> transaction;
   std::optional<norda::test::SmallQueryResources> resources;
};

// Absent codes reach the execution as a null pointer, which leaves the choice to defaultFormat.
// Given codes need one entry per column, as only the pointer is passed on, without a length.
struct RowsCase {
   const char* name;
   const char* defaultFormat;
   std::optional<std::vector<int16_t>> codes;
   std::vector<std::vector<std::optional<std::string>>> rows;
};

class GeneratedRowFormats : public GeneratedRows, public testing::WithParamInterface<RowsCase> {};

TEST_P(GeneratedRowFormats, AreSentAsOneDataRowPerTupleAndCounted) {
   auto plan = threeColumnPlan();
   compile(*plan, GetParam().defaultFormat);
   execute(GetParam().codes ? GetParam().codes->data() : nullptr);
   EXPECT_EQ(query->getResultCount(), 3u);
   EXPECT_TRUE(session().getLastPipelineReached());
   // The byte count comes from the expected rows, so it differs between formats: a bigint takes 8
   // bytes in binary but 1 to 3 as text here.
   auto messages = sent(rowBytes(GetParam().rows));
   ASSERT_EQ(messages.size(), GetParam().rows.size());
   for (size_t i = 0; i < messages.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(messages[i].type, 'D');
      EXPECT_EQ(columnsOf(messages[i]), GetParam().rows[i]);
   }
}

using Row = std::vector<std::optional<std::string>>;
INSTANTIATE_TEST_SUITE_P(ResultDelivery, GeneratedRowFormats,
   testing::Values(
      RowsCase{"defaultText", "text", std::nullopt, {Row{"1", "x", "y"}, Row{"258", "z", ""}, Row{"-2", "", std::nullopt}}},
      RowsCase{"defaultPGBinary", "pgbinary", std::nullopt,
         {Row{bigEndian(1), "x", "y"}, Row{bigEndian(258), "z", ""}, Row{bigEndian(-2), "", std::nullopt}}},
      // Codes given win over the default; a code other than 1 and 2 is text.
      RowsCase{"codesOverTheDefault", "pgbinary", std::vector<int16_t>{0, 7, 1},
         {Row{"1", "x", "y"}, Row{"258", "z", ""}, Row{"-2", "", std::nullopt}}},
      RowsCase{"pgBinaryByCode", "text", std::vector<int16_t>{1, 0, 0},
         {Row{bigEndian(1), "x", "y"}, Row{bigEndian(258), "z", ""}, Row{bigEndian(-2), "", std::nullopt}}},
      // The engine's binary form of a bigint is its 8 bytes, little-endian.
      RowsCase{"engineBinaryByCode", "text", std::vector<int16_t>{2, 0, 0},
         {Row{littleEndian(1), "x", "y"}, Row{littleEndian(258), "z", ""}, Row{littleEndian(-2), "", std::nullopt}}},
      // A string's engine binary form is its bytes.
      RowsCase{"defaultEngineBinary", "nordabinary", std::nullopt,
         {Row{littleEndian(1), "x", "y"}, Row{littleEndian(258), "z", ""}, Row{littleEndian(-2), "", std::nullopt}}}),
   [](const auto& info) { return std::string(info.param.name); });

TEST_F(GeneratedRows, AColumnWhoseTypeHasNoTextFormIsSentWhileItHoldsOnlyNull) {
   auto plan = norda::codegen::test::planOf(
      R"({"operator": "tableconstruction", "output": [["t", ["UUID", "nullable"]]], "values": [[{"expression": "const", "value": {"type": ["UUID", "nullable"], "null": true}}]]})",
      {"t"});
   compile(*plan, "text");
   execute(nullptr);
   // One NULL column makes 7 + 4 = 11 bytes; no value has to be converted, so the missing text
   // form does not matter.
   auto messages = sent(rowBytes({Row{std::nullopt}}));
   ASSERT_EQ(messages.size(), 1u);
   EXPECT_EQ(columnsOf(messages[0]), (Row{std::nullopt}));
   session().resetParameter("result_format_code");
}

TEST_F(GeneratedRows, ARootWithoutRowsCountsTheTuplesWithoutSending) {
   auto plan = threeColumnPlan(false);
   compile(*plan, "text");
   execute(nullptr);
   EXPECT_EQ(query->getResultCount(), 3u);
   // Nothing but what the test sends itself reaches the client.
   {
      // The marker is an empty row of 7 bytes sent after the run. Rows sent by the query would
      // stand before it in the stream, and the first 7 bytes would then not form a row without
      // columns. The null pairs are fine because there is no column to read.
      QueryBuffer marker(connection->getWriteBuffer(), 0);
      LibpqRuntime::sendTuple(marker.buffer(), nullptr, 0);
      marker.buffer().finalFlushQueryEnd();
   }
   auto messages = sent(7);
   ASSERT_EQ(messages.size(), 1u);
   EXPECT_EQ(columnsOf(messages[0]), Row{});
}

TEST_F(GeneratedRows, ZeroColumnsSendAnEmptyDataRowPerTuple) {
   auto plan = norda::codegen::test::planOf(
      R"({"operator": "tableconstruction", "output": [], "values": [[], []]})", {});
   compile(*plan, "text");
   execute(nullptr);
   EXPECT_EQ(query->getResultCount(), 2u);
   auto messages = sent(2 * 7);
   ASSERT_EQ(messages.size(), 2u);
   for (const Message& message : messages) {
      EXPECT_EQ(message.type, 'D');
      // The body leaves out the type and the length, so only the two-byte column count remains,
      // and it is zero.
      EXPECT_EQ(message.body, std::string(2, '\0'));
   }
}

}
}
