// Tests of the runtime exception: position, source excerpt, context, debug text, system errors, stack guard.
#include "infra/util/RuntimeException.hpp"

#include "infra/osdep/Thread.hpp"
#include "infra/util/LocalizedException.hpp"
#include "infra/util/OpenSSLErrorCategory.hpp"

#include "TranslationTestSupport.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

using norda::LocalizedString;
using norda::makeSqlstate;
using norda::RuntimeException;

namespace {

// Names the origin of the test messages. Equality rests on the text alone: DefaultsAndEquality
// finds a message of this module equal to one made by fromText.
constexpr char module[] = "norda/test";

// An exception raised for the error span [errorOffset, errorOffset + errorLength) of the text.
RuntimeException raiseAt(const std::string& text, size_t errorOffset, size_t errorLength) {
   // The pointers lead into the caller's string, which may be a temporary:
   // DebugStringHasDetailAndHint reads the detail after that string is gone, so the excerpt has to
   // be a copy.
   const char* begin = text.c_str();
   return RuntimeException(makeSqlstate("42601"), LocalizedString(module, "syntax error"),
                           {begin, begin + text.size(), begin + errorOffset, begin + errorOffset + errorLength});
}

// Offsets and lengths going in are bytes, the position coming out is characters. In
// MultiByteBeforeError 17 bytes precede the error, two of them forming one character, so 16
// characters precede it and the position is 17.
struct ExcerptCase {
   const char* name;
   std::string text;
   size_t errorOffset;
   size_t errorLength;
   // Counts from 1 over the whole text and not over the line, so ThirdLine has position 18 but
   // column 3. Zero means that no position could be given.
   uint64_t position;
   std::string detail;
};

class Excerpt : public testing::TestWithParam<ExcerptCase> {};

TEST_P(Excerpt, SetsPositionAndDetail) {
   const ExcerptCase& c = GetParam();
   RuntimeException e = raiseAt(c.text, c.errorOffset, c.errorLength);
   EXPECT_EQ(e.position, c.position);
   EXPECT_EQ(std::string(e.detail.original()), c.detail);
   EXPECT_EQ(e.detail.localized(), c.detail);
   EXPECT_EQ(e.detail.empty(), c.detail.empty());
   EXPECT_STREQ(e.message.original(), "syntax error");
}

std::string blanks(size_t n) { return std::string(n, ' '); }

// Runs of different letters show from which part of the 300 characters an excerpt was cut; the
// error is the middle run, offsets 100 to 199.
const std::string longLine = std::string(100, 'a') + std::string(100, 'E') + std::string(100, 'z');

// An excerpt of a long line holds 60 characters including each "...": 3 + 12 + 42 + 3 in mid-line,
// 3 + 54 + 3 when the error is at either end. Tabs and returns are replaced one for one, so that
// the marker stays under the error. The last three cases, an error starting inside a character,
// broken UTF-8 before it and an error past the end, give position 0 and no detail.
INSTANTIATE_TEST_SUITE_P(
   Cases, Excerpt,
   testing::Values(
      ExcerptCase{"WholeStatement", "SELECT * FROM foo WHERE x = 'abc'", 14, 3, 15,
                  "\nline 1, column 15: SELECT * FROM foo WHERE x = 'abc'\n" + blanks(33) + "^~~"},
      ExcerptCase{"EmptySpan", "SELECT 1", 7, 0, 8, "\nline 1, column 8: SELECT 1\n" + blanks(25) + "^"},
      ExcerptCase{"ThirdLine", "SELECT a,\n  b,\n  cc FROM t", 17, 2, 18,
                  "\nline 3, column 3:   cc FROM t\n" + blanks(20) + "^~"},
      ExcerptCase{"CutAtLineEnd", "SELECT x\nFROM t", 7, 1, 8, "\nline 1, column 8: SELECT x\n" + blanks(25) + "^"},
      // 12 characters before the error, the first 42 of it, and a marker reaching over the "...".
      ExcerptCase{"LongErrorMidLine", longLine, 100, 100, 101,
                  "\nline 1, column 101: ..." + std::string(12, 'a') + std::string(42, 'E') + "...\n" +
                     blanks(20 + 3 + 12) + "^" + std::string(44, '~')},
      // Nothing to elide after the error: the window widens to the left.
      ExcerptCase{"ErrorAtLineEnd", std::string(100, 'a') + "foo", 100, 3, 101,
                  "\nline 1, column 101: ..." + std::string(54, 'a') + "foo\n" + blanks(20 + 3 + 54) + "^~~"},
      ExcerptCase{"ErrorAtLineStartOfLongLine", "foo" + std::string(100, 'b'), 0, 3, 1,
                  "\nline 1, column 1: foo" + std::string(54, 'b') + "...\n" + blanks(18) + "^~~"},
      ExcerptCase{"MultiByteBeforeError", "SELECT '\xC3\xA9' FROM foo", 17, 3, 17,
                  "\nline 1, column 17: SELECT '\xC3\xA9' FROM foo\n" + blanks(19 + 16) + "^~~"},
      ExcerptCase{"TabsAndReturnsBecomeBlanks", "SELECT\t1,\r2 x", 12, 1, 13,
                  "\nline 1, column 13: SELECT 1, 2 x\n" + blanks(31) + "^"},
      ExcerptCase{"ErrorBeginInsideCharacter", "SELECT '\xC3\xA9'", 9, 1, 0, ""},
      ExcerptCase{"InvalidUtf8", "SELECT '\xC3' FROM foo", 14, 3, 0, ""},
      ExcerptCase{"ErrorBeyondText", "SELECT 1", 9, 0, 0, ""}),
   [](const testing::TestParamInfo<ExcerptCase>& info) { return std::string(info.param.name); });

TEST(ExcerptEdges, NullOrReversedPointersGiveEmptyMessage) {
   const char* text = "SELECT 1";
   EXPECT_TRUE(RuntimeException::buildExcerpt(nullptr, nullptr, nullptr, nullptr).empty());
   // The arguments are text begin, text end, error begin, error end. A missing error end is
   // refused even though the error begin is valid.
   EXPECT_TRUE(RuntimeException::buildExcerpt(text, text + 8, text + 7, nullptr).empty());
   EXPECT_TRUE(RuntimeException::buildExcerpt(text, text + 8, text + 7, text + 6).empty());
   EXPECT_TRUE(RuntimeException::buildExcerpt(text + 8, text, text + 2, text + 3).empty());
   // An error span starting before the text is clipped to it.
   LocalizedString clipped = RuntimeException::buildExcerpt(text + 7, text + 8, text, text + 8);
   // Only the final character is text, so the seven bytes in front of it count neither for the
   // column nor for the marker. A bare excerpt has no leading line feed.
   EXPECT_EQ(std::string(clipped.original()), "line 1, column 1: 1\n" + blanks(18) + "^");
}

TEST(ExcerptEdges, PositionIgnoresTextWithoutError) {
   RuntimeException e(makeSqlstate("42601"), LocalizedString(module, "syntax error"),
                      {nullptr, nullptr, nullptr, nullptr});
   EXPECT_EQ(e.position, 0u);
   EXPECT_TRUE(e.detail.empty());
}

TEST(ExcerptEdges, LocalizedExcerptUsesTranslatedPrefix) {
   norda::test::ScopedTranslationProvider provider(norda::i18n::findTranslation("de_DE"));
   std::string text = "SELECT * FROM foo";
   RuntimeException e = raiseAt(text, 14, 3);
   EXPECT_EQ(std::string(e.detail.original()), "\nline 1, column 15: SELECT * FROM foo\n" + blanks(33) + "^~~");
   // The marker is indented per language: "Zeile 1, Spalte 15: " is 20 columns wide, one more than
   // the English prefix, so 20 + 14 = 34 blanks are needed.
   EXPECT_EQ(std::string(e.detail.localized()), "\nZeile 1, Spalte 15: SELECT * FROM foo\n" + blanks(34) + "^~~");
}

TEST(RuntimeExceptionParts, AddExcerptAppendsAfterLineFeed) {
   RuntimeException e(makeSqlstate("22P02"), LocalizedString(module, "bad"));
   e.detail = LocalizedString::fromText("the detail");
   LocalizedString excerpt = LocalizedString::fromText("EXCERPT");
   e.addExcerpt(excerpt);
   EXPECT_STREQ(e.detail.original(), "the detail\nEXCERPT");
}

TEST(RuntimeExceptionParts, AddContextDropsOneFinalDot) {
   RuntimeException e(makeSqlstate("58030"), LocalizedString(module, "invalid input"));
   e.addContext(LocalizedString(std::string("while reading file x."), std::string("beim Lesen der Datei x.")));
   EXPECT_STREQ(e.message.original(), "while reading file x: invalid input");
   EXPECT_STREQ(e.message.localized(), "beim Lesen der Datei x: invalid input");
   e.addContext(LocalizedString::fromText("outer.."));
   // A later context goes in front of the earlier one, and just one of its two dots is removed.
   EXPECT_STREQ(e.message.original(), "outer.: while reading file x: invalid input");
}

TEST(RuntimeExceptionParts, DebugStringHasDetailAndHint) {
   RuntimeException plain(makeSqlstate("XX000"), LocalizedString(module, "broken"));
   EXPECT_EQ(plain.getDebugStringRepresentation(), "broken");

   plain.detail = LocalizedString::fromText("some detail");
   plain.hint = LocalizedString::fromText("try again");
   EXPECT_EQ(plain.getDebugStringRepresentation(), "broken\nDETAIL: some detail\nHINT: try again");

   RuntimeException withExcerpt = raiseAt("SELECT 1", 7, 1);
   // A detail that begins with a line feed follows "DETAIL:" directly, without the blank that
   // "some detail" gets above.
   EXPECT_EQ(withExcerpt.getDebugStringRepresentation(),
             "syntax error\nDETAIL:\nline 1, column 8: SELECT 1\n" + blanks(25) + "^");
}

TEST(RuntimeExceptionParts, DefaultsAndEquality) {
   RuntimeException e;
   EXPECT_EQ(e.severity, norda::ErrorSeverity::Error);
   EXPECT_TRUE(e.message.empty());
   EXPECT_EQ(e.position, 0u);

   RuntimeException a(makeSqlstate("22012"), LocalizedString(module, "division by zero"));
   RuntimeException b(makeSqlstate("22012"), LocalizedString::fromText("division by zero"));
   // The severity differs on purpose: it takes no part in the comparison, while hint and state do.
   b.severity = norda::ErrorSeverity::Notice;
   EXPECT_TRUE(a == b);
   b.hint = LocalizedString::fromText("h");
   EXPECT_FALSE(a == b);
   RuntimeException c(makeSqlstate("22003"), LocalizedString(module, "division by zero"));
   EXPECT_FALSE(a == c);
}

TEST(SystemErrors, FromSystemErrorMapsStateAndKeepsText) {
   std::system_error missing(std::make_error_code(std::errc::no_such_file_or_directory), "open(\"x\")");
   RuntimeException e = RuntimeException::fromSystemError(missing, makeSqlstate("58030"));
   EXPECT_EQ(norda::toString(e.state), "58P01");
   EXPECT_STREQ(e.message.original(), missing.what());
   EXPECT_STREQ(e.message.localized(), missing.what());
   EXPECT_EQ(e.severity, norda::ErrorSeverity::Error);
   EXPECT_TRUE(e.detail.empty());

   // Error numbers have a meaning only within their category: 1 is EPERM for the system, but here
   // it belongs to OpenSSL, so the fallback state is expected.
   std::system_error foreign(1, norda::internal::openssl_category(), "RAND_bytes()");
   EXPECT_EQ(norda::toString(RuntimeException::fromSystemError(foreign, makeSqlstate("58030")).state), "58030");
}

TEST(StackGuard, ThrowsOnlyWhenStackIsNearlyExhausted) {
   norda::Thread::markStackBase();
   EXPECT_NO_THROW(RuntimeException::throwIfStackOverflowImminent(0));
   try {
      // Asks for 8 << 20 = 8388608 bytes, more than is expected to be left on the stack, whereas
      // the call with 0 has to pass at the same depth.
      RuntimeException::throwIfStackOverflowImminent(8u << 20);
      FAIL() << "did not throw";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(norda::toString(e.state), "54001");
      EXPECT_STREQ(e.message.original(), "statement too complex, stack depth limit exceeded");
   }
}

TEST(LocalizedException, WhatIsTheSourceText) {
   norda::test::ScopedTranslationProvider provider(norda::i18n::findTranslation("de_DE"));
   norda::LocalizedException e(LocalizedString("norda/infra/util/RuntimeException", "division by zero"));
   norda::LocalizedException copy = e;
   // Called through the base class, as a handler for std::exception would do, and on a copy, since
   // exceptions may be copied when thrown. The text stays untranslated even with the German
   // provider in force.
   const std::exception& base = copy;
   EXPECT_STREQ(base.what(), "division by zero");
   EXPECT_STREQ(copy.message.localized(), "Division durch Null");
}

}
