// Byte-exact tests of the backend message builders and the command tags.
#include "tools/nordad/Messages.hpp"

#include "test/tools/nordad/ConnectionTestSupport.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace server::test {
namespace {

using Builder = std::function<void(SerialLock&, WriteBuffer&)>;

// Each number is narrowed to one char, so a layout can mix letters, zeros and values such as 0xff
// without casts. The list carries its own length, so a zero byte does not end the string.
std::string bytes(std::initializer_list<int> values) {
   std::string text;
   for (int value : values) text.push_back(static_cast<char>(value));
   return text;
}

// An idle connection whose write buffer the builders fill; nothing is sent.
class MessagesTest : public testing::Test {
   protected:
   // The client has already connected when this runs, since it is a member. The asserts stop a
   // test here if there is no connection for build to work on.
   void SetUp() override {
      server.registry.mode = StartMode::Idle;
      ASSERT_TRUE(client.connected);
      // A TCP connect can succeed on the client's side before the server has accepted it, and
      // withConnection needs the server's side.
      ASSERT_TRUE(server.waitForOpen(1));
   }

   // What the builder appended to the connection's messages.
   std::string build(const Builder& builder) {
      // Filled inside the callback, while the connection's lock is held, and returned after it. If
      // no connection was found the expectation fails and the string stays empty.
      std::string appended;
      EXPECT_TRUE(server.withConnection([&](ClientConnection& connection, SerialLock& lock) {
         auto& messages = connection.getWriteBuffer().messages.bytes;
         // Drops what was queued before, so that the copy below holds the builder's bytes alone.
         messages.clear();
         builder(lock, connection.getWriteBuffer());
         appended.assign(messages.begin(), messages.end());
         // Takes the test's message out of the live connection's buffer again, so that it is
         // neither left for sending nor seen by a later build.
         messages.clear();
      }));
      return appended;
   }

   // Declared before the client, which needs its port to connect. On destruction the client goes
   // first and the server after it.
   LiveServer server;
   RawClient client{server.port};
};

struct BuilderCase {
   // Also the suffix of the generated test's name, so it has to be unique in the list and made of
   // letters, digits or underscores.
   const char* name;
   Builder builder;
   // A std::string and not a C string, because the layouts contain zero bytes.
   std::string expected;
};

// GoogleTest finds this overload by the argument's type and prints the name in its reports;
// without it a case would be shown as a dump of its raw bytes.
void PrintTo(const BuilderCase& c, std::ostream* out) { *out << c.name; }

class Builders : public MessagesTest, public testing::WithParamInterface<BuilderCase> {};

// Compares the complete message first and then checks its framing. The smallest message has five
// bytes, the type and a four-byte length, as ParseComplete shows with '1', 0, 0, 0, 4.
TEST_P(Builders, WriteExactlyTheirLayout) {
   std::string built = build(GetParam().builder);
   EXPECT_EQ(built, GetParam().expected);
   // The length field counts everything but the type byte.
   ASSERT_GE(built.size(), 5u);
   EXPECT_EQ(splitMessages(built).size(), 1u);
}

// Builds the error that the error tests share, with a fixed state and message. An empty detail or
// hint leaves that member unset, and position 0 stands for no position: the bare case expects none
// of the three fields. Detail and hint must not be null, since their first character is read.
norda::RuntimeException errorWith(norda::ErrorSeverity severity, const char* detail, const char* hint, uint64_t position) {
   norda::RuntimeException error(norda::makeSqlstate("54S01"), norda::LocalizedString("test", "too big"));
   error.severity = severity;
   if (*detail) error.detail = norda::LocalizedString("test", detail);
   if (*hint) error.hint = norda::LocalizedString("test", hint);
   error.position = position;
   return error;
}

// Puts together the expected ErrorResponse: severity, state, message, the optional fields the
// caller gives, and a closing zero. The length counts itself but not the type byte. For a bare
// ERROR the body is 7 + 16 + 0 + 1 = 24 bytes, so the length field holds 28 and the message takes
// 29 bytes.
std::string errorBody(const char* severity, const std::string& fields) {
   // The explicit 16 is needed because the literal contains zeros: 7 bytes for the state field and
   // 9 for the message. Without it the string would end after "C54S01".
   std::string body = std::string("S") + severity + '\0' + std::string("C54S01\0Mtoo big\0", 16) + fields + '\0';
   return "E" + int32Bytes(static_cast<uint32_t>(body.size() + 4)) + body;
}

// The expected bytes are written out by hand and not computed with the code under test. Each
// starts with the type and a big-endian length that includes its own four bytes: ParameterStatus
// has 4 for the length, 2 for "a" and 3 for "bc", which makes 9. Literals with inner zeros need
// their size given, and that size has to change together with the text.
INSTANTIATE_TEST_SUITE_P(Messages, Builders,
   testing::Values(
      BuilderCase{"AuthenticationOk", [](SerialLock& l, WriteBuffer& b) { appendAuthenticationOk(l, b); },
         bytes({'R', 0, 0, 0, 8, 0, 0, 0, 0})},
      BuilderCase{"AuthenticationMD5Password",
         [](SerialLock& l, WriteBuffer& b) {
            // Copying the bytes into the integer fixes their order in memory on any machine. The
            // message must carry them as 1, 2, 3, 4, so the salt must not be converted to network
            // order.
            uint32_t salt;
            std::memcpy(&salt, "\x01\x02\x03\x04", 4);
            appendAuthenticationMD5Password(l, b, salt);
         },
         bytes({'R', 0, 0, 0, 12, 0, 0, 0, 5, 1, 2, 3, 4})},
      BuilderCase{"AuthenticationSASL",
         [](SerialLock& l, WriteBuffer& b) { appendAuthenticationSASL(l, b, {"SCRAM-SHA-256"}); },
         bytes({'R', 0, 0, 0, 23, 0, 0, 0, 10}) + std::string("SCRAM-SHA-256\0\0", 15)},
      BuilderCase{"AuthenticationSASLContinue",
         [](SerialLock& l, WriteBuffer& b) { appendAuthenticationSASLContinue(l, b, "r=abc", 5); },
         bytes({'R', 0, 0, 0, 13, 0, 0, 0, 11}) + "r=abc"},
      BuilderCase{"AuthenticationSASLFinal",
         [](SerialLock& l, WriteBuffer& b) { appendAuthenticationSASLFinal(l, b, "v=x", 3); },
         bytes({'R', 0, 0, 0, 11, 0, 0, 0, 12}) + "v=x"},
      BuilderCase{"RedirectWithoutTargets", [](SerialLock& l, WriteBuffer& b) { appendRedirect(l, b, "s1", {}); },
         bytes({'@', 0, 0, 0, 11, 's', '1', 0, 0, 0, 0, 0})},
      BuilderCase{"Redirect",
         [](SerialLock& l, WriteBuffer& b) { appendRedirect(l, b, "id", {{0, "h", "5432"}, {0, "", "1"}}); },
         bytes({'@', 0, 0, 0, 23, 'i', 'd', 0, 0, 0, 0, 2, 0, 'h', 0, '5', '4', '3', '2', 0, 0, 0, '1', 0})},
      BuilderCase{"BackendKeyData", [](SerialLock& l, WriteBuffer& b) { appendBackendKeyData(l, b, 7, -2); },
         bytes({'K', 0, 0, 0, 12, 0, 0, 0, 7, 0xff, 0xff, 0xff, 0xfe})},
      BuilderCase{"ParameterStatus", [](SerialLock& l, WriteBuffer& b) { appendParameterStatus(l, b, "a", "bc"); },
         bytes({'S', 0, 0, 0, 9, 'a', 0, 'b', 'c', 0})},
      BuilderCase{"ReadyForQueryIdle", [](SerialLock& l, WriteBuffer& b) { appendReadyForQuery(l, b, 0); },
         bytes({'Z', 0, 0, 0, 5, 'I'})},
      BuilderCase{"ReadyForQueryInBlock", [](SerialLock& l, WriteBuffer& b) { appendReadyForQuery(l, b, 1); },
         bytes({'Z', 0, 0, 0, 5, 'T'})},
      BuilderCase{"ReadyForQueryFailed", [](SerialLock& l, WriteBuffer& b) { appendReadyForQuery(l, b, 5); },
         bytes({'Z', 0, 0, 0, 5, 'E'})},
      BuilderCase{"ParseComplete", [](SerialLock& l, WriteBuffer& b) { appendParseComplete(l, b); },
         bytes({'1', 0, 0, 0, 4})},
      BuilderCase{"BindComplete", [](SerialLock& l, WriteBuffer& b) { appendBindComplete(l, b); },
         bytes({'2', 0, 0, 0, 4})},
      BuilderCase{"CloseComplete", [](SerialLock& l, WriteBuffer& b) { appendCloseComplete(l, b); },
         bytes({'3', 0, 0, 0, 4})},
      BuilderCase{"NoData", [](SerialLock& l, WriteBuffer& b) { appendNoData(l, b); }, bytes({'n', 0, 0, 0, 4})},
      BuilderCase{"EmptyQueryResponse", [](SerialLock& l, WriteBuffer& b) { appendEmptyQueryResponse(l, b); },
         bytes({'I', 0, 0, 0, 4})},
      BuilderCase{"PortalSuspended", [](SerialLock& l, WriteBuffer& b) { appendPortalSuspended(l, b); },
         bytes({'s', 0, 0, 0, 4})},
      BuilderCase{"ParameterDescription",
         [](SerialLock& l, WriteBuffer& b) { appendParameterDescription(l, b, {23, 0x01020304}); },
         bytes({'t', 0, 0, 0, 14, 0, 2, 0, 0, 0, 23, 1, 2, 3, 4})},
      BuilderCase{"RowDescription",
         [](SerialLock& l, WriteBuffer& b) { appendRowDescription(l, b, {{"x", 16384, 2, 23, 4, -1, 1}}); },
         bytes({'T', 0, 0, 0, 26, 0, 1, 'x', 0, 0, 0, 0x40, 0, 0, 2, 0, 0, 0, 23, 0, 4, 0xff, 0xff, 0xff, 0xff, 0, 1})},
      BuilderCase{"CommandCompleteCounting",
         [](SerialLock& l, WriteBuffer& b) { appendCommandComplete(l, b, CommandTagKind::Insert, 3); },
         bytes({'C', 0, 0, 0, 15}) + std::string("INSERT 0 3\0", 11)},
      BuilderCase{"CommandCompletePlain",
         [](SerialLock& l, WriteBuffer& b) { appendCommandComplete(l, b, CommandTagKind::Begin, 99); },
         bytes({'C', 0, 0, 0, 10}) + std::string("BEGIN\0", 6)},
      BuilderCase{"ErrorResponseBare",
         [](SerialLock& l, WriteBuffer& b) { appendErrorResponse(l, b, errorWith(norda::ErrorSeverity::Error, "", "", 0)); },
         errorBody("ERROR", "")},
      BuilderCase{"ErrorResponseFull",
         [](SerialLock& l, WriteBuffer& b) {
            // The severity is Warning, yet ERROR is expected, as an ErrorResponse does not report
            // a warning as such. The fields follow in the order detail, hint, position, and take 5
            // + 5 + 4 = 14 bytes.
            appendErrorResponse(l, b, errorWith(norda::ErrorSeverity::Warning, "why", "how", 42));
         },
         errorBody("ERROR", std::string("Dwhy\0Hhow\0P42\0", 14))},
      BuilderCase{"ErrorResponseNamingItsObject",
         [](SerialLock& l, WriteBuffer& b) {
            auto error = errorWith(norda::ErrorSeverity::Error, "Key (id)=(1) already exists.", "", 0);
            // The four strings map to the fields s, t, c and n in this order. The third is empty
            // and is left out, so n follows t directly. With the 30 bytes of the detail the fields
            // take 30 + 8 + 3 + 8 = 49 bytes.
            error.object = {"public", "t", "", "t_pkey"};
            appendErrorResponse(l, b, error);
         },
         errorBody("ERROR", std::string("DKey (id)=(1) already exists.\0spublic\0tt\0nt_pkey\0", 49))},
      BuilderCase{"ErrorResponseNamingAColumn",
         [](SerialLock& l, WriteBuffer& b) {
            auto error = errorWith(norda::ErrorSeverity::Error, "", "", 0);
            // With the first and last string empty, only t and c remain, 3 bytes each.
            error.object = {"", "t", "c", ""};
            appendErrorResponse(l, b, error);
         },
         errorBody("ERROR", std::string("tt\0cc\0", 6))},
      BuilderCase{"ErrorResponseFatal",
         [](SerialLock& l, WriteBuffer& b) { appendErrorResponse(l, b, errorWith(norda::ErrorSeverity::Fatal, "", "", 0)); },
         errorBody("FATAL", "")},
      BuilderCase{"ErrorResponsePanic",
         [](SerialLock& l, WriteBuffer& b) {
            // The number 9 is cast straight into the severity, and the expected text is PANIC,
            // neither ERROR nor FATAL.
            appendErrorResponse(l, b, errorWith(static_cast<norda::ErrorSeverity>(9), "", "", 0));
         },
         errorBody("PANIC", "")},
      BuilderCase{"NoticeResponse",
         [](SerialLock& l, WriteBuffer& b) {
            // The body has 8 bytes of severity, 7 of state, 4 of text and the closing zero, 20 in
            // all, so the length field holds 24.
            appendNoticeResponse(l, b, norda::makeSqlstate("01000"), norda::LocalizedString("test", "hm"),
               NoticeLevel::Notice);
         },
         bytes({'N', 0, 0, 0, 24}) + std::string("SNOTICE\0C01000\0Mhm\0\0", 20)},
      BuilderCase{"NoticeResponseWithDetail",
         [](SerialLock& l, WriteBuffer& b) {
            // The line break in the detail must arrive unchanged. The detail field adds 5 bytes to
            // the plain notice, which takes the length from 24 to 29.
            appendNoticeResponse(l, b, norda::makeSqlstate("00000"), norda::LocalizedString("test", "hm"),
               NoticeLevel::Notice, norda::LocalizedString("test", "a\nb"));
         },
         bytes({'N', 0, 0, 0, 29}) + std::string("SNOTICE\0C00000\0Mhm\0Da\nb\0\0", 25)},
      BuilderCase{"NoticeResponseLog",
         [](SerialLock& l, WriteBuffer& b) {
            // The level decides the severity text: LOG is three letters shorter than NOTICE, so
            // the length drops from 24 to 21.
            appendNoticeResponse(l, b, norda::makeSqlstate("00000"), norda::LocalizedString("test", "hm"),
               NoticeLevel::Log);
         },
         bytes({'N', 0, 0, 0, 21}) + std::string("SLOG\0C00000\0Mhm\0\0", 17)}),
   [](const auto& info) { return std::string(info.param.name); });

// A caller reserves errorResponseSize bytes and lets writeErrorResponse fill them, so the two must
// agree. Comparing the whole vector shows a size that is too large as surplus bytes at the end.
TEST(ErrorResponse, SizeAndWriterAgreeWithTheAppendedMessage) {
   auto error = errorWith(norda::ErrorSeverity::Error, "detail", "", 7);
   std::vector<norda::byte_t> memory(errorResponseSize(error));
   writeErrorResponse(memory.data(), error);
   EXPECT_EQ(std::string(memory.begin(), memory.end()), errorBody("ERROR", std::string("Ddetail\0P7\0", 11)));
}

// These writers fill memory that the caller has sized. The copy responses need 8 bytes, for type,
// length, format and column count, plus 2 for each column; CopyData needs 5 plus its data.
TEST(CopyMessages, WriteTheirLayouts) {
   std::vector<norda::byte_t> in(8 + 4), out(8 + 2), data(5 + 3);
   writeCopyInResponse(in.data(), 1, {1, 0x0102});
   writeCopyOutResponse(out.data(), 0, {0});
   writeCopyData(data.data(), "abc", 3);
   // The column format 0x0102 has two different bytes, so a writer with the wrong byte order would
   // give 2, 1 at the end.
   EXPECT_EQ(std::string(in.begin(), in.end()), bytes({'G', 0, 0, 0, 11, 1, 0, 2, 0, 1, 1, 2}));
   EXPECT_EQ(std::string(out.begin(), out.end()), bytes({'H', 0, 0, 0, 9, 0, 0, 1, 0, 0}));
   EXPECT_EQ(std::string(data.begin(), data.end()), bytes({'d', 0, 0, 0, 7, 'a', 'b', 'c'}));
}

TEST(RowDescription, SizeCountsEveryField) {
   std::vector<RowDescriptionField> fields{{"ab", 0, 0, 0, 0, 0, 0}, {"", 0, 0, 0, 0, 0, 0}};
   // The 7 bytes are type, length and field count. Each field takes its name, a zero and 18 fixed
   // bytes, so "ab" needs 21 and the empty name 19.
   EXPECT_EQ(rowDescriptionSize(fields), 7u + 21 + 19);
   // Without targets there remain type and length with 5 bytes, the zero that ends the empty
   // string, and a four-byte count of zero.
   EXPECT_EQ(redirectSize("", {}), 10u);
}

struct TagCase {
   // A plain number and not the enum, so that cases can go past the last kind.
   uint8_t kind;
   uint64_t rows;
   const char* tag;
};

// Some kinds print the row count and others ignore it: BEGIN is given 99 rows and stays BEGIN.
// INSERT has a 0 before its count. Kinds past 68 give an empty tag, for which the returned length
// is 1.
TEST(CommandTags, FormatEveryKindAndTheEmptyTagOutside) {
   const TagCase cases[] = {{0, 5, "ALTER DATABASE"}, {11, 99, "BEGIN"}, {18, 0, "COPY 0"}, {34, 2, "DELETE 2"},
      {48, 1, "FETCH 1"}, {50, 3, "INSERT 0 3"}, {51, 4, "MOVE 4"}, {58, 18446744073709551615ull,
      "SELECT 18446744073709551615"}, {62, 7, "UPDATE 7"}, {63, 1, "UNLOAD DATABASE"}, {64, 1, "UNLOAD RELEASE"},
      {65, 8, "SCRIPT 8"}, {66, 9, "STATEMENT 9"}, {67, 1, "VALIDATE DATABASE"}, {68, 3, "CREATE TABLE AS"},
      {69, 1, ""}, {255, 1, ""}};
   for (const auto& c : cases) {
      // The longest case, SELECT with the largest 64-bit count, needs 7 + 20 characters and the
      // closing zero, 28 bytes.
      char tag[50];
      uint32_t length = formatCommandTag(tag, c.kind, c.rows);
      EXPECT_STREQ(tag, c.tag) << int(c.kind);
      // The returned length includes the closing zero, so it is one more than strlen.
      EXPECT_EQ(length, std::strlen(c.tag) + 1) << int(c.kind);
   }
   // Every kind of the table has a non-empty tag.
   for (uint8_t kind = 0; kind <= 68; ++kind) {
      char tag[50];
      // A length of 1 would be the closing zero alone, that is, an empty tag.
      EXPECT_GT(formatCommandTag(tag, kind, 0), 1u) << int(kind);
   }
}

// Sends the state through makeSqlstate and the message writer, then reads it back from the C
// field, so packing and unpacking must keep all five characters and their order.
TEST(Sqlstate, PackedStatesDecodeBackToTheirCharacters) {
   auto error = errorWith(norda::ErrorSeverity::Error, "", "", 0);
   std::vector<norda::byte_t> memory(errorResponseSize(error));
   writeErrorResponse(memory.data(), error);
   auto messages = splitMessages(std::string(memory.begin(), memory.end()));
   ASSERT_EQ(messages.size(), 1u);
   EXPECT_EQ(errorField(messages[0].body, 'C'), "54S01");
}

// DataRows go to a query's own buffer, as result rows do.
class DataRows : public MessagesTest {
   protected:
   // Takes two pointers for each column, the begin and the end of its value; a pair of null
   // pointers is a NULL. The number of pointers must therefore be even.
   std::string row(const std::vector<const norda::byte_t*>& values) {
      std::string built;
      WriteBuffer* buffer = nullptr;
      // The buffer's address is used after the callback has ended, so the fixture's connection has
      // to stay open until the row is built.
      server.withConnection([&](ClientConnection& connection, SerialLock&) { buffer = &connection.getWriteBuffer(); });
      // The query buffer is set up by init and ended by destroy instead of a constructor and
      // destructor, so it lives in raw storage with suitable size and alignment.
      alignas(8) unsigned char storage[sizeof(WriteBuffer::QueryMessageBuffer)];
      auto& query = *reinterpret_cast<WriteBuffer::QueryMessageBuffer*>(storage);
      WriteBuffer::QueryMessageBuffer::init(query, *buffer, 0);
      appendDataRow(query, values.data(), static_cast<uint32_t>(values.size() / 2));
      // The row is copied while the query buffer still exists, because reset and destroy below end
      // it.
      built.assign(query.bytes.begin(), query.bytes.end());
      query.reset();
      WriteBuffer::QueryMessageBuffer::destroy(query);
      return built;
   }
};

TEST_F(DataRows, CarryNullsEmptyValuesAndBytes) {
   const norda::byte_t text[] = {'a', 'b'};
   // A row without columns is still a message: 4 bytes of length and a column count of zero.
   EXPECT_EQ(row({}), bytes({'D', 0, 0, 0, 6, 0, 0}));
   // A NULL has length -1 and no bytes, while an empty value, whose begin equals its end, has
   // length 0. The total is 4 + 2 + 4 + 4 + (4 + 2) = 20.
   EXPECT_EQ(row({nullptr, nullptr, text, text, text, text + 2}),
      bytes({'D', 0, 0, 0, 20, 0, 3, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 2, 'a', 'b'}));
}

TEST_F(DataRows, ARowOverTheLimitIsRefusedAndNothingIsAppended) {
   // The pair only spans the size: a value of 0x60000000 - 11 + 1 bytes makes a row one byte
   // over the limit. Its bytes are never read.
   const uintptr_t begin = 0x10000;
   // The 11 bytes are type, length, column count and the value's own length: 1 + 4 + 2 + 4. The
   // begin must not be null, as that would make the value a NULL without any size.
   const norda::byte_t* values[2] = {reinterpret_cast<const norda::byte_t*>(begin),
      reinterpret_cast<const norda::byte_t*>(begin + 0x60000000 - 11 + 1)};
   WriteBuffer* buffer = nullptr;
   server.withConnection([&](ClientConnection& connection, SerialLock&) { buffer = &connection.getWriteBuffer(); });
   alignas(8) unsigned char storage[sizeof(WriteBuffer::QueryMessageBuffer)];
   auto& query = *reinterpret_cast<WriteBuffer::QueryMessageBuffer*>(storage);
   WriteBuffer::QueryMessageBuffer::init(query, *buffer, 0);
   try {
      // The size has to be checked before any byte is copied, since these addresses do not point
      // to a real value.
      appendDataRow(query, values, 1);
      ADD_FAILURE() << "no error";
   } catch (const norda::RuntimeException& error) {
      EXPECT_EQ(norda::toString(error.state), "54S01");
      EXPECT_STREQ(error.message.original(), "Single result row too large");
   }
   // Looked at before destroy, and it must be empty: a partly written row would break the stream
   // of messages for the client.
   EXPECT_TRUE(query.bytes.empty());
   WriteBuffer::QueryMessageBuffer::destroy(query);
}

}
}
