// Tests of the run-time regular expression: which engine a pattern gets, matching, replacing and extracting
// with both engines, the compiled-pattern cache, flag strings and SIMILAR TO patterns, and the string functions
// over an expression object.
#include "rts/runtime/regex/RuntimeRegEx.hpp"

#include "infra/parallel/Transaction.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/runtime/RoleSessionTestSupport.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>

namespace norda {
namespace {

using namespace std::string_literals;

// Copies by length, so comparisons cover the exact bytes, including a zero byte if there is one.
std::string bytesOf(RuntimeString value) { return {value.data(), value.length()}; }

// Tests get expression objects from make or makeEmpty and may hold several at once. The destructor
// body releases them before the members go away, so the session whose allocator they were created
// with is still alive at that point.
class RuntimeRegExTest : public testing::Test {
   protected:
   // A regular expression in storage the test owns, released at the end of the test.
   RuntimeRegEx& make(const std::string& pattern, bool caseInsensitive, bool icuAllowed) {
      // A list keeps its elements in place when it grows, so references returned earlier stay
      // valid; a vector would move the storage under live objects.
      places.emplace_back();
      auto* place = reinterpret_cast<RuntimeRegEx*>(places.back().bytes);
      RuntimeRegEx::create(allocator(), place, text(pattern), caseInsensitive, icuAllowed);
      // Recorded after create has returned: if create throws, the destructor does not try to
      // destroy an object that was never built.
      built.push_back(place);
      return *place;
   }
   // Builds an object that holds no pattern. Tests use it as the starting state of a cache and to
   // check what each operation does without an expression.
   RuntimeRegEx& makeEmpty() {
      places.emplace_back();
      auto* place = reinterpret_cast<RuntimeRegEx*>(places.back().bytes);
      RuntimeRegEx::createEmpty(allocator(), place);
      built.push_back(place);
      return *place;
   }
   ~RuntimeRegExTest() override {
      // The list holds raw bytes and would not run a destructor for the objects placed in them, so
      // each one is destroyed explicitly.
      for (RuntimeRegEx* regex : built) RuntimeRegEx::destroy(regex);
   }
   bool matches(const RuntimeRegEx& regex, const std::string& subject) { return regex.match(subject.data(), subject.size()); }
   StringAllocator& allocator() { return query.resources.stringAllocator; }

   // Raw storage for one expression object. RuntimeRegEx has to fit in 72 bytes at an alignment of
   // 8, so a change to its layout must be followed here.
   struct alignas(8) Place {
      unsigned char bytes[72];
   };
   // Declared first and therefore destroyed last, after the texts and the storage declared below
   // it.
   test::RoleSession query{{"postgres"}};
   test::LogCapture capture;
   test::KeptTexts text;
   std::list<Place> places;
   std::vector<RuntimeRegEx*> built;
};

enum class Engine { Re2, Icu, None };

// ICU is found by elimination: an object without an RE2 expression that is not empty must hold an
// ICU one. For a pattern neither engine takes, such as "(", getRe2 gives null and isEmpty decides
// for None.
Engine engineOf(const RuntimeRegEx& regex) { return regex.getRe2() ? Engine::Re2 : regex.isEmpty() ? Engine::None : Engine::Icu; }

TEST_F(RuntimeRegExTest, ThePatternFlagsAndTheSettingChooseTheEngine) {
   // The field logged says whether compiling must leave a fallback record. That happens when ICU
   // is chosen because of the pattern, not when the setting forces it.
   struct Case {
      std::string pattern;
      bool icuAllowed;
      bool forceIcu;
      Engine engine;
      bool logged;
   };
   // The setting has an effect only where ICU is allowed: "a.c" with the setting on but ICU not
   // allowed stays with RE2. The inline flags s and m lead to ICU while i does not. In
   // "[(?s)]x\\(?m" the same characters stand inside a bracket or after an escaped parenthesis, so
   // they are no flags and RE2 keeps the pattern.
   const Case cases[] = {
      {"a.c", true, true, Engine::Icu, false},
      {"a.c", true, false, Engine::Re2, false},
      {"a.c", false, true, Engine::Re2, false},
      {"(?s)a.c", true, false, Engine::Icu, true},
      {"(?m)^b", true, false, Engine::Icu, true},
      {"a(?s:.)c", true, false, Engine::Icu, true},
      {"(?i)abc", true, false, Engine::Re2, false},
      {"[(?s)]x\\(?m", true, false, Engine::Re2, false},
      // A back-reference: RE2 rejects it and ICU takes it, where allowed.
      {"(a)\\1", true, false, Engine::Icu, true},
      {"(a)\\1", false, false, Engine::None, false},
      {"(", true, false, Engine::None, false},
      {"", true, true, Engine::None, false},
      {"", false, true, Engine::Re2, false},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.pattern + (c.icuAllowed ? " icu" : "") + (c.forceIcu ? " forced" : ""));
      // The capture keeps the records of earlier rows, so each row compares the growth of the
      // count, by one or by zero, and not the count itself.
      size_t logged = capture.records("regex-icu-fallback").size();
      test::ScopedSetting<bool> force(forceIcuRegexEvaluation, c.forceIcu);
      RuntimeRegEx& regex = make(c.pattern, false, c.icuAllowed);
      EXPECT_EQ(engineOf(regex), c.engine);
      auto records = capture.records("regex-icu-fallback");
      // Asserted, not just expected, because the next check takes the last record, which exists
      // only if the count has grown.
      ASSERT_EQ(records.size(), logged + (c.logged ? 1 : 0));
      if (c.logged) {
         EXPECT_EQ(records.back()->findChild("v").findChild("pattern").readString(), c.pattern);
      }
   }
   test::ScopedSetting<bool> force(forceIcuRegexEvaluation, false);
   EXPECT_TRUE(matches(make("", false, false), "anything"));
   // Without ICU the back-reference leaves the object empty, and an empty object matches nothing,
   // not even "aa", which the pattern describes. With ICU allowed, the same pattern finds "aa"
   // inside "xaa".
   EXPECT_FALSE(matches(make("(a)\\1", false, false), "aa"));
   EXPECT_TRUE(matches(make("(a)\\1", false, true), "xaa"));
}

TEST_F(RuntimeRegExTest, BothEnginesMatchAnywhereUnlessThePatternAnchors) {
   struct Case {
      const char* pattern;
      bool caseInsensitive;
      std::string subject;
      bool matches;
   };
   // Subjects are searched, not matched as a whole: "b.d" is found in the middle of "abcde", and
   // "^b" fails on "abc" because the anchor ties it to the start. The last row puts its match at
   // the end of 3001 bytes.
   const Case cases[] = {
      {"b.d", false, "abcde", true},
      {"^b", false, "abc", false},
      {"ABC", true, "xabcx", true},
      {"ABC", false, "xabcx", false},
      {"é+$", false, "caféé", true},
      {"z", false, std::string(3000, 'y') + "z", true},
   };
   // ICU is allowed in both rounds, so the setting alone decides the engine, and one table of
   // expectations has to hold for both.
   for (bool forceIcu : {false, true}) {
      test::ScopedSetting<bool> force(forceIcuRegexEvaluation, forceIcu);
      for (const Case& c : cases) {
         RuntimeRegEx& regex = make(c.pattern, c.caseInsensitive, true);
         EXPECT_EQ(engineOf(regex), forceIcu ? Engine::Icu : Engine::Re2);
         EXPECT_EQ(matches(regex, c.subject), c.matches) << c.pattern << (forceIcu ? " icu" : " re2");
      }
   }
   // An object without a pattern does not match even an empty subject.
   EXPECT_FALSE(matches(makeEmpty(), ""));
}

TEST_F(RuntimeRegExTest, ReplacingUsesEachEnginesRewriteSyntax) {
   struct Case {
      bool forceIcu;
      const char* replacement;
      bool global;
      const char* result;
   };
   // The pattern has one group and matches three times in "a-b-c". RE2 writes the group as \1 and
   // ICU as $1. The third row names a group 2 that the pattern lacks, and the subject comes back
   // unchanged.
   const Case cases[] = {
      {false, "<\\1>", true, "<a>-<b>-<c>"},
      {false, "<\\1>", false, "<a>-b-c"},
      {false, "<\\2>", true, "a-b-c"},
      {true, "<$1>", true, "<a>-<b>-<c>"},
      {true, "<$1>", false, "<a>-b-c"},
   };
   for (const Case& c : cases) {
      test::ScopedSetting<bool> force(forceIcuRegexEvaluation, c.forceIcu);
      RuntimeRegEx& regex = make("([a-z])", false, true);
      // The 5 is the length of the subject. The last argument decides whether the result is marked
      // temporary, which the 29-byte subject below checks.
      RuntimeString replaced = regex.replace("a-b-c", 5, c.replacement, static_cast<uint32_t>(std::strlen(c.replacement)), c.global, false);
      EXPECT_EQ(bytesOf(replaced), c.result) << c.replacement;
   }
   const std::string subject = "a long string with an x in it";
   RuntimeString temporary = make("x", false, false).replace(subject.data(), static_cast<uint32_t>(subject.size()), "y", 1, true, true);
   EXPECT_EQ(bytesOf(temporary), "a long string with an y in it");
   // The mark is a bit in the second word of the string, so it is tested there and not in the
   // text.
   EXPECT_NE(temporary.words[1] & RuntimeString::temporaryBit, 0u);
   // With no expression to apply, replacing returns the subject's bytes as they were.
   EXPECT_EQ(bytesOf(makeEmpty().replace("unchanged", 9, "z", 1, true, false)), "unchanged");
}

TEST_F(RuntimeRegExTest, ExtractingAGroupOfTheFirstMatch) {
   const StringLifetime query = StringLifetime::Query;
   for (bool forceIcu : {false, true}) {
      SCOPED_TRACE(forceIcu ? "icu" : "re2");
      test::ScopedSetting<bool> force(forceIcuRegexEvaluation, forceIcu);
      // The first match is "12-x", so group 0 is all of it and group 1 is "12"; the later "34-x"
      // plays no part. Group 4 does not exist and gives the null marker, as does a subject without
      // a match. The leading é takes two bytes, so a match position counted in characters would
      // cut one byte early.
      RuntimeRegEx& regex = make("(\\d+)-(x)|(y)", false, true);
      RuntimeString subject = text("é12-x 34-x");
      EXPECT_EQ(bytesOf(regex.extractNth(subject, 0, query)), "12-x");
      EXPECT_EQ(bytesOf(regex.extractNth(subject, 1, query)), "12");
      EXPECT_TRUE(regex.extractNth(subject, 4, query).isNullMarker());
      EXPECT_TRUE(regex.extractNth(text("none"), 1, query).isNullMarker());
      // The third group takes no part in the match.
      RuntimeString absent = regex.extractNth(subject, 3, query);
      // The engines differ here and callers can see it: ICU reports a group that took no part as
      // null, RE2 as an empty string.
      EXPECT_EQ(absent.isNullMarker(), forceIcu);
      if (!forceIcu) {
         EXPECT_EQ(absent.length(), 0u);
      }
   }
   test::ScopedSetting<bool> force(forceIcuRegexEvaluation, true);
   RuntimeString subject = text("ééé a group of more than twelve bytes");
   subject.words[1] |= RuntimeString::temporaryBit;
   RuntimeString piece = make("a (.*) bytes", false, true).extractNth(subject, 1, query);
   EXPECT_EQ(bytesOf(piece), "group of more than twelve");
   // The piece points into the subject instead of being a copy. Three é of two bytes each, a blank
   // and "a " make 9 bytes before the group; counted in characters it would be 6.
   EXPECT_EQ(piece.data(), subject.data() + 9);
   // Because the piece shares the subject's bytes, it has to carry the subject's temporary mark,
   // although the call passed the query lifetime.
   EXPECT_NE(piece.words[1] & RuntimeString::temporaryBit, 0u);
}

TEST_F(RuntimeRegExTest, ACancelledTransactionStopsABacktrackingMatch) {
   // ICU backtracks through 2^40 ways of splitting the a's before it gives up on the '!'.
   test::ScopedSetting<bool> force(forceIcuRegexEvaluation, true);
   // Nested repetition followed by an anchor forces the backtracking: each split of the a's fails
   // at the '!', and the next one is tried.
   RuntimeRegEx& regex = make("(a+)+$", false, true);
   const std::string subject = std::string(40, 'a') + "!";
   TransactionBase transaction(nullptr);
   // Cancelled before a match starts, so the first time the engine asks during the long search, it
   // must stop.
   transaction.setCanceledState(1);
   // Puts the previous transaction back when the test leaves its scope by any path. It is declared
   // after the transaction and so runs before that is destroyed, which keeps the current
   // transaction from pointing at a dead object.
   struct Current {
      TransactionBase* previous;
      ~Current() { TransactionBase::setCurrentTransaction(previous); }
   } current{TransactionBase::setCurrentTransaction(&transaction)};
   // Matching, replacing and extracting each run the same costly search, and each must turn the
   // stop into SQLSTATE 57014 instead of reporting no match.
   EXPECT_EQ(test::sqlstateOf([&] { matches(regex, subject); }), "57014");
   EXPECT_EQ(test::sqlstateOf([&] { regex.replace(subject.data(), uint32_t(subject.size()), "x", 1, true, false); }), "57014");
   EXPECT_EQ(test::sqlstateOf([&] { regex.extractNth(text(subject), 1, StringLifetime::Query); }), "57014");
   // A match that needs few steps ends before the callback is asked.
   EXPECT_TRUE(matches(make("a!", false, true), subject));
}

TEST_F(RuntimeRegExTest, TheCacheRecompilesOnlyForAnotherPatternOrFlag) {
   test::ScopedSetting<bool> force(forceIcuRegexEvaluation, false);
   RuntimeRegEx& regex = makeEmpty();
   // Compilations are counted through the fallback log, so the count sees patterns that go to ICU
   // for their content; one that RE2 takes, or that is rejected, leaves no trace in it.
   auto compilations = [&] { return capture.records("regex-icu-fallback").size(); };
   regex.updateIfNecessary(text("(?s)a.b"), false, true);
   // Same pattern and same flags: the count stays at 1, which shows that the compiled expression
   // was kept.
   regex.updateIfNecessary(text("(?s)a.b"), false, true);
   EXPECT_EQ(compilations(), 1u);
   EXPECT_TRUE(matches(regex, "a\nb"));
   // The case flag alone changes, and this must compile again; otherwise "A\nB" would be matched
   // with the case-sensitive expression.
   regex.updateIfNecessary(text("(?s)a.b"), true, true);
   EXPECT_EQ(compilations(), 2u);
   EXPECT_TRUE(matches(regex, "A\nB"));
   regex.updateIfNecessary(text("x"), true, false);
   // The object changes engine in place: the ICU expression gives way to an RE2 one, and the old
   // pattern no longer matches.
   EXPECT_EQ(engineOf(regex), Engine::Re2);
   EXPECT_FALSE(matches(regex, "a\nb"));
   regex.updateIfNecessary(text("(a)\\1"), false, false);
   // A rejected pattern must also drop the expression before it, or the object would go on
   // matching "x".
   EXPECT_TRUE(regex.isEmpty());
   // A rejected pattern is tried again, and now ICU may take it.
   regex.updateIfNecessary(text("(a)\\1"), false, true);
   EXPECT_EQ(engineOf(regex), Engine::Icu);
   // Two records for the two case flags of "(?s)a.b" and one for the back-reference. The pattern
   // "x" and the rejected attempt added none.
   EXPECT_EQ(compilations(), 3u);
}

TEST_F(RuntimeRegExTest, FlagStringsKnowCaseInsensitiveAndGlobal) {
   struct Case {
      const char* flags;
      bool caseInsensitive, global;
   };
   for (Case c : {Case{"gi", true, true}, Case{"", false, false}, Case{"ii", true, false}, Case{"g", false, true}}) {
      // Both outputs start as true, so the rows that expect false show that interpretFlags writes
      // them and does not merely set them: "g" must clear the first and "ii" the second. A
      // repeated flag is accepted.
      bool caseInsensitive = true, global = true;
      RuntimeRegEx::interpretFlags(text(c.flags), caseInsensitive, global);
      EXPECT_EQ(caseInsensitive, c.caseInsensitive) << c.flags;
      EXPECT_EQ(global, c.global) << c.flags;
   }
   // Left without values because the call must throw and nothing reads them. The "g" before the
   // unknown "x" does not save the string.
   bool caseInsensitive, global;
   EXPECT_EQ(test::sqlstateOf([&] { RuntimeRegEx::interpretFlags(text("gx"), caseInsensitive, global); }), "22023");
}

TEST_F(RuntimeRegExTest, SimilarToPatternsBecomeRegularExpressions) {
   struct Case {
      std::string pattern, escape, expression;
   };
   // The wildcards % and _ become .* and a dot, except inside brackets, where they stay ordinary
   // characters. A dot, ^ or $ outside brackets gets a backslash because SIMILAR TO gives it no
   // special meaning, while groups, | and the repetition signs pass through. With # as escape,
   // "#%" becomes "\\%", and a backslash is then plain text and is doubled.
   const Case cases[] = {
      {"a%b_", "", "a.*b."},
      {"[%_^]x", "", "[%_^]x"},
      {"a.b$", "", "a\\.b\\$"},
      {"^(a|b)*+?{2}", "", "\\^(a|b)*+?{2}"},
      {"#%a", "#", "\\%a"},
      {"a\\b", "#", "a\\\\b"},
      {"ab\\", "", "ab\\"},
      {"\\%", "", "\\%"},
   };
   for (const Case& c : cases)
      EXPECT_EQ(RuntimeRegEx::translateSimilarTo2RegEx(c.pattern.data(), static_cast<uint32_t>(c.pattern.size()), c.escape.data(),
                   static_cast<uint32_t>(c.escape.size())),
         c.expression)
         << c.pattern;
   // An escape of more than one character is refused with SQLSTATE 22025 before any expression is
   // built.
   EXPECT_EQ(test::sqlstateOf([] { RuntimeRegEx::translateSimilarTo2RegEx("a", 1, "##", 2); }), "22025");
   // A lone trailing backslash is no pattern RE2 accepts.
   EXPECT_TRUE(make("ab\\", false, false).isEmpty());
}

// The string functions over an expression object: the group of the first match or NULL, the pattern compiled into
// the object on first use and again when it changes, and replacement that leaves a subject without a match as it is.
TEST_F(RuntimeRegExTest, StringFunctionsOverAnExpressionObjectExtractAndReplace) {
   auto isNull = [](RuntimeString value) { return value.isNullMarker(); };
   RuntimeRegEx& cache = makeEmpty();
   const RuntimeString subject = text("key=alpha, key=beta"), pattern = text("key=([a-z]+)");
   // The calls that follow share one cache object. Group 1 of the first match "key=alpha" is
   // "alpha"; "beta" belongs to the second match and is not looked at.
   EXPECT_EQ(bytesOf(StringRuntime::regexpExtractNth(subject, pattern, cache, 1, false)), "alpha");
   EXPECT_EQ(bytesOf(StringRuntime::regexpExtractNth(subject, pattern, cache, 0, true)), "key=alpha");
   // The pattern has one group, so 2 lies past the end and -1 before the start; both give NULL and
   // not an error.
   EXPECT_TRUE(isNull(StringRuntime::regexpExtractNth(subject, pattern, cache, 2, false)));
   EXPECT_TRUE(isNull(StringRuntime::regexpExtractNth(subject, pattern, cache, -1, false)));
   EXPECT_TRUE(isNull(StringRuntime::regexpExtractNth(text(""), pattern, cache, 0, false)));
   EXPECT_TRUE(isNull(StringRuntime::regexpExtractNth(subject, text(""), cache, 0, false)));
   // Another pattern in the same object.
   EXPECT_EQ(bytesOf(StringRuntime::regexpExtractNth(subject, text("b(e)ta"), cache, 1, false)), "e");
   EXPECT_TRUE(isNull(StringRuntime::regexpExtractNth(subject, text("gamma"), cache, 0, false)));

   // Compiled by RE2, whose rewrite syntax the replacement uses.
   const RuntimeRegEx& compiled = make("([0-9]+)-([0-9]+)", false, false);
   const RuntimeString range = text("from 10-20 to 30-40");
   // The first match is "10-20", whose second group is "20". The compiled form takes the object as
   // const, so it works with the pattern it was given and cannot replace it.
   EXPECT_EQ(bytesOf(StringRuntime::regexpExtractNthCompiled(range, compiled, 2, false)), "20");
   EXPECT_TRUE(isNull(StringRuntime::regexpExtractNthCompiled(range, compiled, -3, false)));
   EXPECT_TRUE(isNull(StringRuntime::regexpExtractNthCompiled(text(""), compiled, 0, false)));
   EXPECT_TRUE(isNull(StringRuntime::regexpExtractNthCompiled(range, makeEmpty(), 0, false)));

   // Swaps the two numbers: "10-20" becomes "<20:10>". The fourth argument of the calls below
   // selects global replacement, so "30-40" changes only in the second call.
   const RuntimeString replacement = text("<\\2:\\1>");
   EXPECT_EQ(bytesOf(StringRuntime::regexpReplaceCompiled(range, compiled, replacement, false, true, false)), "from <20:10> to 30-40");
   EXPECT_EQ(bytesOf(StringRuntime::regexpReplaceCompiled(range, compiled, replacement, true, true, true)), "from <20:10> to <40:30>");
   // Without a match the subject comes back itself, its bytes and its mark.
   RuntimeString unmatched = text("no digits in this longer subject");
   // Marked by hand, so that comparing both words below can tell the subject itself from an equal
   // copy or one that lost its mark.
   unmatched.words[1] |= RuntimeString::temporaryBit;
   // The subject has no digits for the compiled pattern to find, and the second object has no
   // pattern at all. The cast gives both entries the same pointer type, which a braced list in a
   // loop needs.
   for (const RuntimeRegEx* regex : {&compiled, static_cast<const RuntimeRegEx*>(&makeEmpty())}) {
      const RuntimeString same = StringRuntime::regexpReplaceCompiled(unmatched, *regex, replacement, true, false, false);
      EXPECT_EQ(same.words[0], unmatched.words[0]);
      EXPECT_EQ(same.words[1], unmatched.words[1]);
   }
   EXPECT_EQ(StringRuntime::regexpReplaceCompiled(text(""), make("^$", false, true), text("x"), false, true, false).words[0], 0u);
   EXPECT_EQ(bytesOf(StringRuntime::regexpReplaceCompiled(text(""), make("^$", false, false), text("x"), false, false, false)), "x");
}

// SIMILAR TO matches the whole value, a search anywhere in it, and SUBSTRING takes the first group or the match.
TEST_F(RuntimeRegExTest, StringFunctionsOverAnExpressionObjectMatchAndCut) {
   RuntimeRegEx& similar = makeEmpty();
   struct Similar {
      std::string value, pattern, escape;
      bool matches;
   };
   // The value must match from end to end: "b" fails on "abc" where "%b%" succeeds. With # as
   // escape, "a#%c" stands for the literal text "a%c" and no longer matches "abc".
   const Similar similarCases[] = {{"abc", "b", "", false}, {"abc", "%b%", "", true}, {"abc", "a_c", "", true}, {"abc", "(a|x)bc", "", true},
                                   {"a%c", "a#%c", "#", true}, {"abc", "a#%c", "#", false}, {"", "%", "", true}, {"abc", "ABC", "", false}};
   for (const Similar& c : similarCases) {
      EXPECT_EQ(StringRuntime::similarTo(text(c.value), text(c.pattern), text(c.escape), similar), c.matches) << c.value << " / " << c.pattern;
      // Each row also runs through the compiled path, which must agree. The translation adds no
      // anchors, "b" stays "b", so matching the whole value is the work of similarToCompiled.
      RuntimeRegEx& compiled = make(RuntimeRegEx::translateSimilarTo2RegEx(c.pattern.data(), static_cast<uint32_t>(c.pattern.size()), c.escape.data(),
                                                                           static_cast<uint32_t>(c.escape.size())),
                                    false, false);
      EXPECT_EQ(StringRuntime::similarToCompiled(text(c.value), compiled), c.matches) << c.value << " / " << c.pattern;
   }
   EXPECT_EQ(test::sqlstateOf([&] { StringRuntime::similarTo(text("abc"), text("a"), text("##"), similar); }), "22025");
   EXPECT_FALSE(StringRuntime::similarToCompiled(text("abc"), makeEmpty()));

   RuntimeRegEx& found = makeEmpty();
   EXPECT_TRUE(StringRuntime::regExFind(text("abc"), text("b"), found, false, false));
   // The same object serves the calls around this one. "B" fails here and succeeds in the next
   // call, where only the case flag differs, so a stale expression would show.
   EXPECT_FALSE(StringRuntime::regExFind(text("abc"), text("B"), found, false, false));
   EXPECT_TRUE(StringRuntime::regExFind(text("abc"), text("B"), found, true, false));
   // With ICU allowed an empty pattern matches nothing; without it the empty expression matches everywhere.
   EXPECT_FALSE(StringRuntime::regExFind(text("abc"), text(""), found, false, true));
   EXPECT_TRUE(StringRuntime::regExFind(text("abc"), text(""), found, false, false));
   EXPECT_TRUE(StringRuntime::regExFindCompiled(text("x1y"), make("[0-9]", false, false)));
   EXPECT_FALSE(StringRuntime::regExFindCompiled(text("xy"), make("[0-9]", false, false)));
   // An object without a pattern finds nothing, and this is an ordinary false and not an error.
   EXPECT_FALSE(StringRuntime::regExFindCompiled(text("xy"), makeEmpty()));

   struct Cut {
      std::string value, pattern, piece;
   };
   // With no group, "o.b" yields the whole match "oob"; with one, "o(.)b" yields just its middle
   // "o". In "(x)?bar" the match succeeds but the group takes no part, and the result is empty,
   // not "bar".
   const Cut cuts[] = {{"foobar", "o.b", "oob"}, {"foobar", "o(.)b", "o"}, {"foobar", "x(.)", ""}, {"foobar", "(x)?bar", ""}, {"a long subject 12345 here", "[0-9]+", "12345"}};
   for (const Cut& c : cuts) {
      const RuntimeString value = text(c.value);
      const RuntimeString piece = StringRuntime::substringRegexpCompiled(value, make(c.pattern, false, false));
      EXPECT_EQ(bytesOf(piece), c.piece) << c.value << " / " << c.pattern;
   }
   // Without an expression the result is an empty text, the same as for a pattern that does not
   // match.
   EXPECT_EQ(bytesOf(StringRuntime::substringRegexpCompiled(text("abc"), makeEmpty())), "");
}

}
}
