// Tests of result delivery without generated code: the output callback's scratch buffers, the
// DataRow of a row, and constant results in the session's result format.
#include "tools/nordad/LibpqConsumer.hpp"
#include "tools/nordad/LibpqExecutionInputInfo.hpp"
#include "tools/nordad/LibpqRuntime.hpp"

#include "test/infra/parallel/CurrentTransaction.hpp"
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
   void SetUp() override {
      client = openIdleConnection(server, connection);
      ASSERT_TRUE(client);
   }

   // The bytes handed over so far, sent to the client and read back as messages.
   std::vector<Message> sent(size_t bytes) {
      EXPECT_TRUE(server.withConnection([](ClientConnection& held, SerialLock& lock) { held.getWriteBuffer().forceSending(lock); }));
      auto received = client->read(bytes);
      return received ? splitMessages(*received) : std::vector<Message>{};
   }

   LiveServer server;
   std::unique_ptr<RawClient> client;
   ClientConnection* connection = nullptr;
};

// A query message buffer with scratch buffers, filled by the test thread without the serial lock.
class QueryBuffer {
   public:
   QueryBuffer(WriteBuffer& owner, uint32_t columns) { WriteBuffer::QueryMessageBuffer::init(buffer(), owner, columns); }
   ~QueryBuffer() { WriteBuffer::QueryMessageBuffer::destroy(buffer()); }
   QueryBuffer(const QueryBuffer&) = delete;
   QueryBuffer& operator=(const QueryBuffer&) = delete;
   WriteBuffer::QueryMessageBuffer& buffer() { return *reinterpret_cast<WriteBuffer::QueryMessageBuffer*>(storage); }

   private:
   alignas(WriteBuffer::QueryMessageBuffer) unsigned char storage[sizeof(WriteBuffer::QueryMessageBuffer)];
};

// The allocator argument is not used by the callback.
constexpr norda::StringAllocator* unusedAllocator = nullptr;

TEST_F(ResultDelivery, ValuesGoThroughScratchBuffersIntoOneDataRow) {
   {
      QueryBuffer query(connection->getWriteBuffer(), 3);
      const norda::byte_t* pairs[6] = {};
      LibpqRuntime::OutputDescription description{&query.buffer(), pairs, 1};
      // An output function reserves the whole value, then writes it in pieces.
      char* position = LibpqRuntime::serverOutput(unusedAllocator, description, nullptr, nullptr, 5);
      EXPECT_EQ(reinterpret_cast<const norda::byte_t*>(position), pairs[2]);
      EXPECT_EQ(pairs[3], pairs[2] + 5);
      position = LibpqRuntime::serverOutput(unusedAllocator, description, position, "ab", 2);
      position = LibpqRuntime::serverOutput(unusedAllocator, description, position, "cde", 3);
      EXPECT_EQ(reinterpret_cast<const norda::byte_t*>(position), pairs[3]);
      // A write of nothing leaves the position.
      EXPECT_EQ(LibpqRuntime::serverOutput(unusedAllocator, description, position, "x", 0), position);
      // Column 2 is empty, not NULL; column 0 stays NULL.
      description.slot = 2;
      LibpqRuntime::serverOutput(unusedAllocator, description, nullptr, nullptr, 0);
      EXPECT_NE(pairs[4], nullptr);
      EXPECT_EQ(pairs[4], pairs[5]);
      LibpqRuntime::sendTuple(query.buffer(), pairs, 3);
      query.buffer().finalFlushQueryEnd();
   }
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
   EXPECT_EQ(small, large);
   EXPECT_EQ(pairs[1] - pairs[0], 3);
   EXPECT_GE(query.buffer().scratch[0].capacity(), 100u);
   char* again = LibpqRuntime::serverOutput(unusedAllocator, description, nullptr, nullptr, 100);
   EXPECT_EQ(again, large);
}

TEST_F(ResultDelivery, AValueOfFourGibibytesIsTooLarge) {
   QueryBuffer query(connection->getWriteBuffer(), 1);
   const norda::byte_t* pairs[2] = {};
   LibpqRuntime::OutputDescription description{&query.buffer(), pairs, 0};
   for (uint64_t length : {uint64_t{1} << 32, uint64_t{1} << 40}) {
      try {
         LibpqRuntime::serverOutput(unusedAllocator, description, nullptr, nullptr, length);
         ADD_FAILURE() << "no error for " << length;
      } catch (const norda::RuntimeException& error) {
         EXPECT_EQ(error.state, norda::makeSqlstate("54S01"));
         EXPECT_STREQ(error.message.original(), "string value too large");
      }
   }
   EXPECT_EQ(pairs[0], nullptr);
}

struct ConstantCase {
   const char* format;
   std::vector<std::optional<std::string>> columns;
};

class ConstantResults : public ResultDelivery, public testing::WithParamInterface<ConstantCase> {};

TEST_P(ConstantResults, SendTheirRowInTheSessionsFormatOnEveryExecution) {
   norda::Session& session = connection->getSession();
   session.setParameter("result_format_code", {GetParam().format});
   norda::TransactionBase transaction(&session);
   std::unique_ptr<norda::Statement> statement;
   {
      norda::test::CurrentTransaction current(transaction);
      std::vector<norda::SqlValue> values{norda::SqlValue::fromData({}, true, norda::Type(norda::TypeTag::Integer, true)),
         norda::SqlValue::fromString("", false, norda::Type(norda::TypeTag::Varchar, false)),
         norda::SqlValue::fromInteger(258, norda::Type(norda::TypeTag::Integer, false))};
      statement = LibpqConsumer().createConstantResult(norda::StatementKind::Select, {}, values, nullptr);
   }
   session.resetParameter("result_format_code");
   Query record{std::string("SELECT NULL, '', 258")};
   LibpqExecutionInputInfo input(connection->getWriteBuffer(), nullptr, *connection, record);
   EXPECT_EQ(statement->execute(transaction, input), 1u);
   EXPECT_EQ(statement->execute(transaction, input), 1u);
   EXPECT_EQ(statement->getKindCode(), norda::StatementKind::Select);
   size_t rowBytes = 7 + 4 + 4 + 4 + GetParam().columns[2]->size();
   auto messages = sent(2 * rowBytes);
   ASSERT_EQ(messages.size(), 2u);
   for (const Message& message : messages) {
      EXPECT_EQ(message.type, 'D');
      EXPECT_EQ(columnsOf(message), GetParam().columns);
   }
}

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
   EXPECT_NE(dynamic_cast<LibpqConsumer*>(clone.get()), nullptr);
}

}
}
