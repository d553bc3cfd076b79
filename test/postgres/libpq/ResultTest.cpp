// Result objects: accessors and their range notices, the row count of a command tag, memory
// blocks and the data-size accounting; and the character-encoding helpers.
#include "ProtocolTestSupport.hpp"

#include "postgres/libpq/Internal.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <cstring>
#include <string>
#include <vector>

namespace norda::pq::test {

namespace {

// Checks result objects built in the test itself, with no server behind them, and then the
// encoding, Base64 and address helpers called directly. The result tests read values back through
// the public accessors and compare the block, row-array and size fields of the result itself.
// withHooks installs collectNotice as the receiver of a new result, and withColumns adds columns
// on top of that. Notices from results made this way collect in this one vector, which outlives a
// single test, so a test that counts entries has to clear it first.
std::vector<std::string> notices;

void collectNotice(void*, const PGresult* result) { notices.emplace_back(PQresultErrorMessage(result)); }

Result withHooks(ExecStatus status) {
   Result result(PQmakeEmptyPGresult(nullptr, status));
   result->noticeHooks.receiver = collectNotice;
   return result;
}

Result withColumns(int count) {
   Result result = withHooks(PGRES_TUPLES_OK);
   // One descriptor is repeated count times, so the columns all share the name "c". The cast is
   // needed because the name field is not a pointer to const, while a literal is.
   std::vector<PGresColumn> columns(size_t(count), PGresColumn{const_cast<char*>("c"), 0, 0, 0, 25, -1, -1});
   pqSetResultAttrs(result.get(), count, columns.data());
   return result;
}

}

TEST(ResultTest, ANullValueIsAnEmptyTextOfLengthZero) {
   Result result = withColumns(2);
   // The result has no rows yet, so writing to row 0 appends it. Only column 1 is given a value,
   // which leaves column 0 of the new row null.
   ASSERT_TRUE(PQsetvalue(result.get(), 0, 1, "abc", 3));
   EXPECT_STREQ(PQgetvalue(result.get(), 0, 0), "");
   EXPECT_EQ(PQgetlength(result.get(), 0, 0), 0);
   EXPECT_EQ(PQgetisnull(result.get(), 0, 0), 1);
   EXPECT_STREQ(PQgetvalue(result.get(), 0, 1), "abc");
   EXPECT_EQ(PQgetisnull(result.get(), 0, 1), 0);
   EXPECT_EQ(PQgetisnull(nullptr, 0, 0), 1);
   EXPECT_EQ(PQresultStatus(nullptr), PGRES_FATAL_ERROR);
}

TEST(ResultTest, PositionsOutOfRangeRaiseTheirNotice) {
   notices.clear();
   Result result = withColumns(1);
   // One column and no rows: the upper bound in the notice is the count minus one, so zero rows
   // print as 0..-1 and one column as 0..0.
   EXPECT_EQ(PQgetvalue(result.get(), 0, 0), nullptr);
   EXPECT_EQ(PQfname(result.get(), 1), nullptr);
   ASSERT_EQ(notices.size(), 2u);
   EXPECT_EQ(notices[0], "The given row number 0 is not in the range 0..-1.\n");
   EXPECT_EQ(notices[1], "The given column number 1 is not in the range 0..0.\n");
   // A result made without hooks tells nobody.
   Result silent(PQmakeEmptyPGresult(nullptr, PGRES_TUPLES_OK));
   // Row 3 is out of range as well, but the count stays at the two notices raised above.
   EXPECT_EQ(PQgetvalue(silent.get(), 3, 0), nullptr);
   EXPECT_EQ(notices.size(), 2u);
}

struct TagCase {
   const char* tag;
   const char* rows;
   bool notice;
};

void PrintTo(const TagCase& c, std::ostream* os) { *os << c.tag; }

class CommandTagTest : public testing::TestWithParam<TagCase> {};

TEST_P(CommandTagTest, GivesTheRowCountOfTheTag) {
   notices.clear();
   Result result = withHooks(PGRES_COMMAND_OK);
   // The tag is written straight into the result, cut to the size of its array if need be, because
   // no server reply fills it here.
   pqStrlcpy(result->commandTag, GetParam().tag, sizeof(result->commandTag));
   EXPECT_STREQ(PQcmdTuples(result.get()), GetParam().rows);
   EXPECT_EQ(notices.size(), GetParam().notice ? 1u : 0u);
}

// The count is the last number of the tag: "INSERT 0 5" gives 5, not 0. "CREATE TABLE" carries no
// count and gives an empty text silently, while "UPDATE x" and "INSERT 0" begin like tags with a
// count but lack one, so they also raise a notice.
INSTANTIATE_TEST_SUITE_P(Tags, CommandTagTest,
   testing::Values(TagCase{"INSERT 0 5", "5", false}, TagCase{"SELECT 12", "12", false}, TagCase{"COPY 3", "3", false},
      TagCase{"FETCH 7", "7", false}, TagCase{"CREATE TABLE", "", false}, TagCase{"UPDATE x", "", true},
      TagCase{"INSERT 0", "", true}));

TEST(ResultTest, LargeValuesGetBlocksOfTheirOwnAndSmallOnesShareTheCurrentBlock) {
   Result result(PQmakeEmptyPGresult(nullptr, PGRES_TUPLES_OK));
   // Fill a new block to 100 free bytes with pieces below the own-block size.
   ASSERT_NE(pqResultSpace(result.get(), 100, false), nullptr);
   // Remembered to tell later whether a request was served from this block or made another one
   // current. The three requests take 100 + 1000 + 840 = 1940 bytes; with 100 left of 2048, 8
   // bytes of the block are never handed out.
   void* current = result->blocks;
   ASSERT_NE(pqResultSpace(result.get(), 1000, false), nullptr);
   ASSERT_NE(pqResultSpace(result.get(), 840, false), nullptr);
   EXPECT_EQ(result->blocks, current);
   EXPECT_EQ(result->blockSpaceLeft, 100);
   // 1024 bytes reach the own-block size. The block made for them must not become the current one,
   // or the 100 bytes still free here would be lost to later small values.
   ASSERT_NE(pqResultSpace(result.get(), 1024, false), nullptr);
   EXPECT_EQ(result->blocks, current);
   auto* small = static_cast<char*>(pqResultSpace(result.get(), 50, false));
   // The 50 bytes start at offset 1948, exactly where the free part of the old block began.
   EXPECT_EQ(small, static_cast<char*>(current) + 2048 - 100);
   // 1023 is one below the own-block size, so it has to come from a shared block. Only 50 bytes
   // are left in the current one, so a new block takes its place.
   ASSERT_NE(pqResultSpace(result.get(), 1023, false), nullptr);
   EXPECT_NE(result->blocks, current);
}

TEST(ResultTest, TheRowArrayGrowsGeometricallyAndIsAccounted) {
   Result result = withColumns(1);
   for (int row = 0; row < 128; ++row) ASSERT_TRUE(PQsetvalue(result.get(), row, 0, "v", 1));
   EXPECT_EQ(result->rowCapacity, 128);
   // Eight bytes for each of the 128 row slots; the one-byte values stored do not add to it.
   EXPECT_EQ(PQresultDataSize(result.get()), 8 * 128);
   // Row 128 is the first that does not fit, so the capacity doubles to 256 and the size follows
   // the capacity, not the 129 rows in use. A null pointer with length -1 stores a null.
   ASSERT_TRUE(PQsetvalue(result.get(), 128, 0, nullptr, -1));
   EXPECT_EQ(result->rowCapacity, 256);
   EXPECT_EQ(PQresultDataSize(result.get()), 8 * 256);
   EXPECT_EQ(PQntuples(result.get()), 129);
}

TEST(EncodingTest, NamesAndAliasesMapToTheServersEncodings) {
   EXPECT_EQ(pg_char_to_encoding("UTF-8"), 6);
   EXPECT_EQ(pg_char_to_encoding("Unicode"), 6);
   EXPECT_EQ(pg_char_to_encoding("ISO-8859-1"), 8);
   EXPECT_EQ(pg_char_to_encoding("Windows-1252"), 24);
   EXPECT_EQ(pg_char_to_encoding("latin-9"), 16);
   EXPECT_EQ(pg_char_to_encoding(""), -1);
   // A name of 64 characters gets the same -1 as an empty one.
   EXPECT_EQ(pg_char_to_encoding(std::string(64, 'a').c_str()), -1);
   // 41 is the highest number with a name; the next one gives an empty text, not a null pointer.
   EXPECT_STREQ(pg_encoding_to_char(41), "SHIFT_JIS_2004");
   EXPECT_STREQ(pg_encoding_to_char(42), "");
}

TEST(EncodingTest, CharacterLengthsWidthsAndLegality) {
   auto bytes = [](const char* text) { return reinterpret_cast<const unsigned char*>(text); };
   EXPECT_EQ(pg_encoding_char_length(6, bytes("\xE2\x82\xAC")), 3);
   // Width counts terminal columns, not bytes: the euro sign takes 3 bytes but one column, the
   // Chinese character two, the combining accent none, and a control character gives -1.
   EXPECT_EQ(pg_encoding_display_width(6, bytes("\xE2\x82\xAC")), 1);
   EXPECT_EQ(pg_encoding_display_width(6, bytes("\xE4\xB8\xAD")), 2);
   EXPECT_EQ(pg_encoding_display_width(6, bytes("\xCC\x81")), 0);
   EXPECT_EQ(pg_encoding_display_width(6, bytes("\x07")), -1);
   // Both samples begin with 0x81, so the second byte decides the length: 0x30 makes a four-byte
   // character, 0x40 a two-byte one.
   EXPECT_EQ(pg_encoding_char_length(39, bytes("\x81\x30\x81\x30")), 4);
   EXPECT_EQ(pg_encoding_verify(39, bytes("\x81\x30\x81\x30"), 4), 4);
   EXPECT_EQ(pg_encoding_char_length(39, bytes("\x81\x40")), 2);
   // Refused are an overlong form of zero, the surrogate U+D800 and U+110000, one past the end of
   // Unicode; U+10FFFF is the last code accepted.
   EXPECT_FALSE(pg_utf8_is_legal(bytes("\xC0\x80"), 2));
   EXPECT_FALSE(pg_utf8_is_legal(bytes("\xED\xA0\x80"), 3));
   EXPECT_FALSE(pg_utf8_is_legal(bytes("\xF4\x90\x80\x80"), 4));
   EXPECT_TRUE(pg_utf8_is_legal(bytes("\xF4\x8F\xBF\xBF"), 4));
   unsigned char encoded[4];
   // One code for each UTF-8 length, from one byte to four.
   for (uint32_t code : {0x41u, 0xE9u, 0x20ACu, 0x1F600u}) {
      pg_unicode_to_utf8(code, encoded);
      EXPECT_EQ(pg_utf8_to_unicode(encoded), code);
      EXPECT_TRUE(pg_utf8_is_legal(encoded, pg_utf_mblen(encoded)));
   }
}

TEST(EncodingTest, WideCodesRoundTrip) {
   struct Text {
      int encoding;
      const char* bytes;
      std::vector<uint32_t> codes;
   };
   // UTF-8 gives code points, while encodings 1 and 4 pack the bytes of a character into one
   // number, so 8F A1 A2 becomes 0x8FA1A2. In encoding 7 the bytes 9A A0 B1 become 0xA000B1: the
   // 9A is not in the code, and the way back has to restore it.
   for (const Text& t : {Text{6, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {0x61, 0xE9, 0x20AC, 0x1F600}},
           Text{1, "a\x8E\xA1\x8F\xA1\xA2\xB0\xA1", {0x61, 0x8EA1, 0x8FA1A2, 0xB0A1}},
           Text{4, "\x8E\xA2\xA1\xA1", {0x8EA2A1A1}}, Text{7, "\x81\xA1\x9A\xA0\xB1", {0x8100A1, 0xA000B1}},
           Text{8, "\xE9z", {0xE9, 0x7A}}}) {
      SCOPED_TRACE(t.encoding);
      int length = static_cast<int>(std::strlen(t.bytes));
      // There is at most one code per input byte, and the extra element holds the closing zero
      // checked below.
      std::vector<uint32_t> codes(size_t(length) + 1);
      int count = pg_encoding_to_wide(t.encoding, reinterpret_cast<const unsigned char*>(t.bytes), codes.data(), length);
      EXPECT_EQ(std::vector<uint32_t>(codes.begin(), codes.begin() + count), t.codes);
      EXPECT_EQ(codes[size_t(count)], 0u);
      std::vector<unsigned char> bytes(size_t(length) * 2 + 1);
      int written = pg_encoding_from_wide(t.encoding, codes.data(), bytes.data(), count);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), size_t(written)), t.bytes);
   }
   // A UTF-8 sequence cut by the end of the input ends the conversion.
   uint32_t codes[4];
   EXPECT_EQ(pg_encoding_to_wide(6, reinterpret_cast<const unsigned char*>("a\xE2\x82"), codes, 3), 1);
}

TEST(EncodingTest, Base64RoundTripsAndRefusesBlanksAndShortGroups) {
   char text[16];
   const unsigned char one[] = {0xFF};
   // 0xFF splits into 111111 and 11 padded to 110000, that is 63 and 48, or "/" and "w"; two "="
   // fill the group. The encoder runs before the string constructor reads the buffer.
   EXPECT_EQ(std::string(text, size_t(pg_base64_encode(one, 1, text))), "/w==");
   unsigned char bytes[16];
   EXPECT_EQ(pg_base64_decode("/w==", 4, bytes), 1);
   EXPECT_EQ(bytes[0], 0xFF);
   // Refused in turn are a blank inside a group, a group of three characters and padding at the
   // start.
   EXPECT_EQ(pg_base64_decode("/w =", 4, bytes), -1);
   EXPECT_EQ(pg_base64_decode("/w=", 3, bytes), -1);
   EXPECT_EQ(pg_base64_decode("=abc", 4, bytes), -1);
}

TEST(EncodingTest, ALocalAddressPrintsAsLocal) {
   addrinfo hints{};
   hints.ai_family = pipeFamily;
   addrinfo* list = nullptr;
   ASSERT_EQ(pg_resolve_address(nullptr, "/tmp/x.sock", &hints, &list), 0);
   char host[8];
   EXPECT_NE(pg_address_to_text(list->ai_addr, list->ai_addrlen, host, 7, nullptr, 0, 0), 0);
   EXPECT_STREQ(host, "???");
   EXPECT_EQ(pg_address_to_text(list->ai_addr, list->ai_addrlen, host, 8, nullptr, 0, 0), 0);
   EXPECT_STREQ(host, "[local]");
   pg_free_address_list(pipeFamily, list);
}

}
