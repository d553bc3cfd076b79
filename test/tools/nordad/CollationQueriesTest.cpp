// Linguistic collations over psql on nordad against PostgreSQL 15's ICU collations of the same names: ORDER BY,
// comparisons, min/max, BETWEEN, window order and partitions, equality, GROUP BY, DISTINCT and joins under case- and
// accent-insensitive collations, columns declared with a collation, LIKE and ILIKE, the substring searches
// (position, replace, split_part), and the refusals of unknown and conflicting collations. The words mix case,
// accents, punctuation, digits, the empty string, NULL and strings longer than a value's inline bytes, and no
// two of them tie at every level of a collation.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

struct CollationQueries : SharedDifferentialServers<CollationQueries> {
   // PostgreSQL's ICU collations under nordad's names; the insensitive ones are nondeterministic there.
   static inline const std::vector<std::string> postgresPreparation = {
      "CREATE COLLATION en (provider = icu, locale = 'en')",
      "CREATE COLLATION de (provider = icu, locale = 'de')",
      "CREATE COLLATION sv (provider = icu, locale = 'sv')",
      "CREATE COLLATION da (provider = icu, locale = 'da')",
      "CREATE COLLATION cs (provider = icu, locale = 'cs')",
      "CREATE COLLATION es (provider = icu, locale = 'es')",
      "CREATE COLLATION \"de_CI\" (provider = icu, locale = 'de-u-ks-level2', deterministic = false)",
      "CREATE COLLATION \"de_CI_AI\" (provider = icu, locale = 'de-u-ks-level1', deterministic = false)",
      "CREATE COLLATION \"de_AI\" (provider = icu, locale = 'de-u-ks-level1-kc-true', deterministic = false)",
      "CREATE COLLATION ru (provider = icu, locale = 'ru')",
      "CREATE COLLATION el (provider = icu, locale = 'el')",
      "CREATE COLLATION ja (provider = icu, locale = 'ja')",
      "CREATE COLLATION zh (provider = icu, locale = 'zh')",
      "CREATE COLLATION ko (provider = icu, locale = 'ko')",
      "CREATE COLLATION \"ru_CI\" (provider = icu, locale = 'ru-u-ks-level2', deterministic = false)",
      "CREATE COLLATION \"da_CI\" (provider = icu, locale = 'da-u-ks-level2', deterministic = false)",
      // PostgreSQL breaks ties of a deterministic collation by the bytes, which put hiragana before katakana.
      "CREATE COLLATION \"ja_JP_JIS\" (provider = icu, locale = 'ja')",
   };
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE words (k integer, s text)",
      "INSERT INTO words VALUES (1, 'apple'), (2, 'Apple'), (3, 'APPLE'), (4, '\xC3\xA4pfel'), (5, '\xC3\x84pfel'), (6, 'apfel'), "
      "(7, 'zebra'), (8, 'Zebra'), (9, '\xC3\xA9lan'), (10, 'elan'), (11, 'Elan'), (12, 'co-op'), (13, 'coop'), (14, 'co op'), "
      "(15, ''), (16, NULL), (17, repeat('a', 30) || 'b'), (18, repeat('a', 30) || 'B'), (19, 'stra\xC3\x9F" "e'), (20, 'strasse'), "
      "(21, 'Strasse'), (22, '\xC3\xB1" "and\xC3\xBA'), (23, 'nandu'), (24, 'r\xC3\xA9sum\xC3\xA9'), (25, 'resume'), (26, 'Resume'), "
      "(27, '1'), (28, '10'), (29, '9'), (30, 'chata'), (31, 'hrad'), (32, 'czech'), (33, '\xC3\xA5ngstr\xC3\xB6m'), (34, 'aa'), "
      "(35, 'Aa'), (36, '\xC3\xB8l'), (37, 'ol'), (38, repeat('\xC3\xA9', 20)), (39, repeat('e', 20)), (40, 'x_y'), (41, 'x%y')",
      "CREATE TABLE pairs (a text COLLATE de, b text COLLATE sv)",
      "INSERT INTO pairs VALUES ('\xC3\xA4', 'b'), ('z', '\xC3\xB6')",
      // Words of several scripts, which locales order with their own script first.
      "CREATE TABLE scripts (k integer, s text)",
      "INSERT INTO scripts VALUES (1, 'apple'), (2, 'Zebra'), (3, '\xD1\x8F\xD0\xB1\xD0\xBB\xD0\xBE\xD0\xBA\xD0\xBE'), "
      "(4, '\xD0\x96\xD1\x83\xD0\xBA'), (5, '\xD0\xB0\xD1\x80\xD0\xB1\xD1\x83\xD0\xB7'), (6, '\xCE\xB1\xCE\xBB\xCF\x86\xCE\xB1'), "
      "(7, '\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1'), (8, '\xE6\xBC\xA2\xE5\xAD\x97'), (9, '\xE4\xB8\xAD\xE6\x96\x87'), "
      "(10, '\xE3\x81\x82\xE3\x81\x84'), (11, '\xE3\x82\xA2\xE3\x82\xA4'), (12, '\xEA\xB0\x80\xEB\x82\x98'), (13, '42'), "
      "(14, '!x'), (15, 'a\xD0\xB1'), (16, '\xD0\xB1" "a'), (17, 'APPLE'), (18, '\xD0\xAF\xD0\x91\xD0\x9B\xD0\x9E\xD0\x9A\xD0\x9E'), "
      "(19, ''), (20, NULL), (21, 'b\xCE\xB1'), (22, '\xE2\xB2\x81')",
      "CREATE TABLE folded (k integer, s text COLLATE \"de_CI\")",
      "INSERT INTO folded SELECT k, s FROM words",
      // Letters that weigh as two (sharp s, ligatures, joined letters) and two letters that weigh as one (Danish
      // aa), beside their spelled-out forms.
      "CREATE TABLE expansions (k integer, s text)",
      "INSERT INTO expansions VALUES (1, '\xC3\x9F'), (2, 'ss'), (3, 'SS'), (4, '\xE1\xBA\x9E'), (5, 'st'), (6, 'sr'), "
      "(7, 'stra\xC3\x9F" "e'), (8, 'Strasse'), (9, '\xC3\xA6'), (10, 'ae'), (11, '\xC3\x86'), (12, 'ad'), (13, 'af'), "
      "(14, '\xC5\x93'), (15, 'OE'), (16, 'c\xC5\x93ur'), (17, '\xEF\xAC\x81'), (18, 'fi'), (19, 'FI'), (20, 'fj'), (21, 'aa'), "
      "(22, 'Aa'), (23, '\xC3\xA5'), (24, '\xC3\x85'), (25, 'z'), (26, '\xC7\x86'), (27, 'd\xC5\xBE'), (28, 'Aase'), "
      "(29, '\xC3\xA5se'), (30, 'a\xC3\x9F" "b'), (31, 'ch'), (32, 'cz')",
      // Kana words that differ only in hiragana against katakana, which no level of ja tells apart.
      "CREATE TABLE kana (k integer, s text)",
      "INSERT INTO kana VALUES (1, '\xE3\x82\xA2'), (2, '\xE3\x81\x82'), (3, '\xE3\x82\xA2\xE3\x81\x82'), (4, '\xE3\x81\x82\xE3\x82\xA2'), "
      "(5, '\xE3\x82\xAB\xE3\x83\x8A'), (6, '\xE3\x81\x8B\xE3\x81\xAA'), (7, '\xE3\x81\x8B\xE3\x83\x8A'), (8, '\xE3\x82\xAB\xE3\x81\xAA'), "
      "(9, '\xE3\x82\xA2\xE3\x82\xA4'), (10, '\xE3\x81\x82\xE3\x81\x84'), (11, 'a'), (12, 'A'), (13, ''), (14, NULL), "
      "(15, repeat('x', 20) || '\xE3\x82\xAB'), (16, repeat('x', 20) || '\xE3\x81\x8B')",
   };
};

TEST_F(CollationQueries, OrderAndComparisonsFollowTheLocale) {
   expectSameAnswers({
      "SELECT k, s FROM words ORDER BY s COLLATE en, k",
      "SELECT k, s FROM words ORDER BY s COLLATE de DESC NULLS FIRST, k",
      "SELECT k FROM words ORDER BY s COLLATE sv, k",
      "SELECT k FROM words ORDER BY s COLLATE da, k",
      "SELECT k FROM words ORDER BY s COLLATE cs, k",
      "SELECT k FROM words ORDER BY s COLLATE es, k",
      "SELECT k FROM words ORDER BY s COLLATE \"C\", k",
      "SELECT min(s COLLATE en), max(s COLLATE en), min(s COLLATE sv), max(s COLLATE sv), min(s), max(s) FROM words",
      "SELECT k, s COLLATE en < 'b', s < 'b' COLLATE sv, s COLLATE de >= 'Apfel', s COLLATE en = 'apple' FROM words ORDER BY k",
      "SELECT 'a' < 'B' COLLATE en, 'a' < 'B' COLLATE \"C\", '\xC3\xA4' < 'b' COLLATE de, '\xC3\xA4' < 'b' COLLATE sv, "
      "'ch' < 'd' COLLATE cs, 'ch' > 'h' COLLATE cs, 'Aa' < 'aa' COLLATE da",
      "SELECT k FROM words WHERE s COLLATE en BETWEEN 'a' AND 'c' ORDER BY k",
      "SELECT k FROM words WHERE s COLLATE sv > 'z' ORDER BY k",
      "SELECT k, rank() OVER (ORDER BY s COLLATE en) FROM words ORDER BY k",
      "SELECT k, CASE WHEN s COLLATE de < 'b' THEN 'low' ELSE 'high' END FROM words ORDER BY k",
      "SELECT greatest(a, 'y'), a < 'b', b < 'c' FROM pairs ORDER BY a",
      "SELECT a FROM pairs ORDER BY a",
      "SELECT b FROM pairs ORDER BY b",
   });
}

TEST_F(CollationQueries, InsensitiveCollationsEqualGroupAndJoinAsPostgres) {
   expectSameAnswers({
      "SELECT k FROM words WHERE s = 'APPLE' COLLATE \"de_CI\" ORDER BY k",
      "SELECT k FROM words WHERE s COLLATE \"de_CI_AI\" = 'apfel' ORDER BY k",
      "SELECT k FROM words WHERE s COLLATE \"de_AI\" = 'Apfel' ORDER BY k",
      "SELECT k FROM words WHERE s COLLATE \"de_CI\" IN ('ELAN', 'resume') ORDER BY k",
      "SELECT count(*), min(k) FROM words GROUP BY s COLLATE \"de_CI\" ORDER BY 2",
      "SELECT count(*), min(k) FROM words GROUP BY s COLLATE \"de_CI_AI\" ORDER BY 2",
      "SELECT count(*) FROM (SELECT DISTINCT s COLLATE \"de_CI_AI\" FROM words) d",
      "SELECT count(DISTINCT s COLLATE \"de_CI\"), count(DISTINCT s) FROM words",
      "SELECT a.k, b.k FROM words a JOIN words b ON a.s = b.s COLLATE \"de_CI\" WHERE a.k < b.k ORDER BY 1, 2",
      "SELECT a.k, b.k FROM words a JOIN words b ON a.s COLLATE \"de_CI_AI\" = b.s WHERE a.k < b.k ORDER BY 1, 2",
      "SELECT k FROM folded WHERE s = '\xC3\x84PFEL' ORDER BY k",
      "SELECT count(*), min(k) FROM folded GROUP BY s ORDER BY 2",
      "SELECT k FROM folded ORDER BY s COLLATE en, k",
   });
}

// The rows of a window partition are found by hash as well: strings equal under the collation share one.
TEST_F(CollationQueries, InsensitiveWindowPartitionsHoldEqualStringsAsPostgres) {
   expectSameAnswers({
      "SELECT k, count(*) OVER (PARTITION BY s COLLATE \"de_CI\"), min(k) OVER (PARTITION BY s COLLATE \"de_CI_AI\") FROM words ORDER BY k",
      "SELECT k, row_number() OVER (PARTITION BY s COLLATE \"de_CI\" ORDER BY k), sum(k) OVER (PARTITION BY s COLLATE \"de_CI_AI\" "
      "ORDER BY k ROWS BETWEEN 1 PRECEDING AND CURRENT ROW) FROM words ORDER BY k",
      "SELECT k, first_value(k) OVER (PARTITION BY upper(s) COLLATE \"de_CI\" ORDER BY k DESC) FROM words ORDER BY k",
      "SELECT k, count(*) OVER (PARTITION BY s) FROM folded ORDER BY k",
   });
}

TEST_F(CollationQueries, ExpansionsAndContractionsCompareAsPostgres) {
   expectSameAnswers({
      "SELECT '\xC3\x9F' = 'ss' COLLATE \"de_CI\", '\xC3\x9F' = 'ss' COLLATE \"de_CI_AI\", '\xC3\x9F' = 'SS' COLLATE \"de_AI\", "
      "'\xC3\xA6' = 'ae' COLLATE \"de_CI\", '\xC3\x86' = 'ae' COLLATE \"de_CI_AI\", '\xC5\x93' = 'OE' COLLATE \"de_CI_AI\", "
      "'\xEF\xAC\x81' = 'FI' COLLATE \"de_CI\", '\xC3\x9F' = '\xE1\xBA\x9E' COLLATE \"de_CI\", 'aa' = '\xC3\xA5' COLLATE \"da_CI\", "
      "'AA' = '\xC3\x85' COLLATE da, '\xC3\x9F' < 'st' COLLATE de, 'ss' < '\xC3\x9F' COLLATE de",
      "SELECT k, s FROM expansions ORDER BY s COLLATE de, k",
      "SELECT k FROM expansions ORDER BY s COLLATE da, k",
      "SELECT k FROM expansions ORDER BY s COLLATE sv DESC, k",
      "SELECT k FROM expansions ORDER BY s COLLATE \"de_CI\", s COLLATE \"C\", k",
      "SELECT k FROM expansions ORDER BY s COLLATE \"da_CI\", s COLLATE \"C\", k",
      "SELECT count(*), min(k) FROM expansions GROUP BY s COLLATE \"de_CI\" ORDER BY 2",
      "SELECT count(*), min(k) FROM expansions GROUP BY s COLLATE \"de_CI_AI\" ORDER BY 2",
      "SELECT count(*), min(k) FROM expansions GROUP BY s COLLATE \"de_AI\" ORDER BY 2",
      "SELECT count(*), min(k) FROM expansions GROUP BY s COLLATE \"da_CI\" ORDER BY 2",
      "SELECT a.k, b.k FROM expansions a JOIN expansions b ON a.s = b.s COLLATE \"de_CI_AI\" WHERE a.k < b.k ORDER BY 1, 2",
      "SELECT k FROM expansions WHERE s COLLATE \"de_CI\" IN ('SS', 'ae', 'fi') ORDER BY k",
      "SELECT count(DISTINCT s COLLATE \"de_CI_AI\"), count(DISTINCT s COLLATE \"da_CI\") FROM expansions",
   });
   // PostgreSQL refuses substring searches and LIKE under nondeterministic collations. Here a letter that weighs
   // as two matches its spelled-out form as a whole, and one of its halves matches nothing.
   expectAnswers({
      {"SELECT strpos('stra\xC3\x9F" "e' COLLATE \"de_CI_AI\", 'SS'), strpos('\xC3\x9F' COLLATE \"de_CI_AI\", 's'), "
       "position('e' IN ('\xC3\xA6' COLLATE \"de_CI_AI\")), position('ae' IN ('x\xC3\xA6' COLLATE \"de_AI\")), "
       "replace('Stra\xC3\x9F" "e' COLLATE \"de_CI_AI\", 'ss', 'SS'), replace('\xC3\x9F' COLLATE \"de_CI_AI\", 's', 'x'), "
       "split_part('a\xC3\x9F" "b' COLLATE \"de_CI_AI\", 'SS', 2), split_part('a\xC3\x9F" "b' COLLATE \"de_CI_AI\", 's', 2), "
       "strpos('Aase' COLLATE \"da_CI\", 'a'), strpos('x\xC3\xA5se' COLLATE \"da_CI\", 'AA')",
       "5|0|0|2|StraSSe|\xC3\x9F|b||0|2\n"},
      {"SELECT '\xC3\x9F' COLLATE \"de_CI_AI\" LIKE 'ss', '\xC3\x9F' COLLATE \"de_CI_AI\" LIKE 's%', "
       "'\xC3\x9F' COLLATE \"de_CI_AI\" LIKE '%s', '\xC3\x9F' COLLATE \"de_CI_AI\" LIKE '_', 'a\xC3\x9F" "b' COLLATE \"de_CI_AI\" LIKE '%SS%', "
       "'\xC3\x9F' COLLATE \"de_AI\" ILIKE 'SS', '\xC3\xA6' COLLATE \"de_AI\" ILIKE 'a%', 'Aase' COLLATE \"da_CI\" LIKE '\xC3\xA5%'",
       "t|f|f|t|t|t|f|t\n"},
      // Several containment tests of one value in one scan of its elements: none starts or ends inside a letter.
      {"SELECT k FROM expansions WHERE s COLLATE \"de_CI_AI\" LIKE '%s%' OR s COLLATE \"de_CI_AI\" LIKE '%e%' "
       "OR s COLLATE \"de_CI_AI\" LIKE '%i%' ORDER BY k",
       "2\n3\n5\n6\n7\n8\n10\n15\n18\n19\n28\n29\n"},
      {"SELECT k FROM expansions WHERE s COLLATE \"de_CI_AI\" LIKE '%ss%' OR s COLLATE \"de_CI_AI\" LIKE '%oe%' ORDER BY k",
       "1\n2\n3\n4\n7\n8\n14\n15\n16\n30\n"},
   });
}

TEST_F(CollationQueries, LikeUnderACollationMatchesWholeCharacters) {
   // A deterministic collation matches as the bytes do for these words.
   expectSameAnswers({
      "SELECT k FROM words WHERE s COLLATE en LIKE 'a%' ORDER BY k",
      "SELECT k FROM words WHERE s COLLATE en LIKE '%e' ORDER BY k",
      "SELECT k FROM words WHERE s COLLATE de LIKE '_pfel' ORDER BY k",
      "SELECT k FROM words WHERE s COLLATE de LIKE 'x\\_y' ORDER BY k",
      "SELECT k FROM words WHERE s COLLATE de NOT LIKE '%a%' ORDER BY k",
   });
   // PostgreSQL refuses LIKE under a nondeterministic collation; nordad matches case-insensitively as ILIKE does
   // for words that differ in case only.
   const std::vector<std::pair<std::string, std::string>> likes = {
      {"SELECT k FROM words WHERE s COLLATE \"de_CI\" LIKE 'APP%' ORDER BY k", "SELECT k FROM words WHERE s ILIKE 'APP%' ORDER BY k"},
      {"SELECT k FROM words WHERE s COLLATE \"de_CI\" LIKE '%E' ORDER BY k", "SELECT k FROM words WHERE s ILIKE '%E' ORDER BY k"},
      {"SELECT k FROM folded WHERE s LIKE 'co_op' ORDER BY k", "SELECT k FROM words WHERE s ILIKE 'co_op' ORDER BY k"},
   };
   for (const auto& [query, equivalent] : likes)
      EXPECT_EQ(answerOf(nordad->connectionInfo(), {query}), answerOf(postgres->connectionInfo(), {equivalent})) << query;
   expectAnswers({{"SELECT k FROM words WHERE s COLLATE \"de_CI_AI\" LIKE '%PFEL' ORDER BY k", "4\n5\n6\n"}});
}

TEST_F(CollationQueries, SearchesUnderACollationMatchWholeCharacters) {
   // Deterministic collations find what the bytes find for these words; an accented letter is not its base
   // letter followed by nothing.
   expectSameAnswers({
      "SELECT k, strpos(s COLLATE en, 'e'), position('pf' IN s COLLATE de), replace(s COLLATE en, 'a', '_'), "
      "split_part(s COLLATE de, 'e', 2) FROM words ORDER BY k",
      "SELECT k FROM words WHERE s COLLATE en ILIKE 'APP%' ORDER BY k",
      "SELECT k FROM words WHERE s COLLATE de ILIKE '%a%' ORDER BY k",
      "SELECT k FROM words WHERE s COLLATE en NOT ILIKE '_L%' ORDER BY k",
   });
   // PostgreSQL refuses substring searches under nondeterministic collations; for words that differ in case
   // only, nordad finds what a search of the lower-cased words finds.
   const std::vector<std::pair<std::string, std::string>> searches = {
      {"SELECT k, strpos(s COLLATE \"de_CI\", 'APP'), strpos(s COLLATE \"de_CI\", 'E') FROM words ORDER BY k",
       "SELECT k, strpos(lower(s), 'app'), strpos(lower(s), 'e') FROM words ORDER BY k"},
      {"SELECT k, replace(s COLLATE \"de_CI\", 'E', '#') FROM words ORDER BY k", "SELECT k, regexp_replace(s, 'e', '#', 'gi') FROM words ORDER BY k"},
      {"SELECT k, lower(split_part(s COLLATE \"de_CI\", 'A', 2)), lower(split_part(s, 'P' COLLATE \"de_CI\", 1)) FROM words ORDER BY k",
       "SELECT k, split_part(lower(s), 'a', 2), split_part(lower(s), 'p', 1) FROM words ORDER BY k"},
      {"SELECT k FROM folded WHERE s ILIKE 'CO_OP' ORDER BY k", "SELECT k FROM words WHERE s ILIKE 'co_op' ORDER BY k"},
      // Several containment tests of one value are decided in one scan of its collation elements.
      {"SELECT k FROM words WHERE s COLLATE \"de_CI\" LIKE '%APP%' OR s COLLATE \"de_CI\" LIKE '%ZEB%' OR s COLLATE \"de_CI\" LIKE '%SUM%' "
       "ORDER BY k",
       "SELECT k FROM words WHERE s ILIKE '%app%' OR s ILIKE '%zeb%' OR s ILIKE '%sum%' ORDER BY k"},
      {"SELECT k, CASE WHEN s LIKE '%PL%' THEN 1 WHEN s LIKE '%A%' THEN 2 WHEN s LIKE '%E%' THEN 3 ELSE 0 END FROM folded ORDER BY k",
       "SELECT k, CASE WHEN s ILIKE '%pl%' THEN 1 WHEN s ILIKE '%a%' THEN 2 WHEN s ILIKE '%e%' THEN 3 ELSE 0 END FROM words ORDER BY k"},
   };
   for (const auto& [query, equivalent] : searches)
      EXPECT_EQ(answerOf(nordad->connectionInfo(), {query}), answerOf(postgres->connectionInfo(), {equivalent})) << query;
   expectAnswers({
      {"SELECT k FROM words WHERE s COLLATE \"de_AI\" ILIKE 'APFEL' ORDER BY k", "4\n5\n6\n"},
      {"SELECT strpos(s COLLATE \"de_CI_AI\", 'E'), replace(s COLLATE \"de_CI_AI\", 'E', '#') FROM words WHERE k IN (9, 24) ORDER BY k",
       "1|#lan\n2|r#sum#\n"},
      {"SELECT strpos('aAbA' COLLATE \"de_CI\", 'ba'), replace('aAa' COLLATE \"de_CI\", 'a', 'b'), split_part('aXbxc' COLLATE \"de_CI\", 'x', 2), "
       "'ABC' COLLATE \"de_CI\" ILIKE 'a_c', '\xC3\x84" "bc' COLLATE \"de_AI\" ILIKE 'a%'",
       "3|bbb|b|t|t\n"},
   });
}

TEST_F(CollationQueries, LocalesOrderTheirOwnScriptFirst) {
   expectSameAnswers({
      "SELECT k, s FROM scripts ORDER BY s COLLATE ru, k",
      "SELECT k FROM scripts ORDER BY s COLLATE el DESC, k",
      "SELECT k FROM scripts ORDER BY s COLLATE ja, k",
      "SELECT k FROM scripts ORDER BY s COLLATE zh, k",
      "SELECT k FROM scripts ORDER BY s COLLATE ko, k",
      "SELECT k FROM scripts ORDER BY s COLLATE en, k",
      "SELECT k, s COLLATE ru < 'a', s COLLATE el < 'a', s COLLATE en < '\xD0\xB0' FROM scripts ORDER BY k",
      "SELECT min(s COLLATE ru), max(s COLLATE ru), min(s COLLATE zh), max(s COLLATE ja) FROM scripts",
      "SELECT k, rank() OVER (ORDER BY s COLLATE ru) FROM scripts ORDER BY k",
      "SELECT k FROM scripts WHERE s COLLATE ru BETWEEN '\xD0\xB0' AND 'b' ORDER BY k",
      "SELECT count(*), min(k) FROM scripts GROUP BY s COLLATE \"ru_CI\" ORDER BY min(s COLLATE \"ru_CI\"), 2",
   });
}

TEST_F(CollationQueries, JisOrderPutsHiraganaBeforeKatakana) {
   expectSameAnswers({
      "SELECT k, s FROM kana ORDER BY s COLLATE \"ja_JP_JIS\", k",
      "SELECT k FROM kana ORDER BY s COLLATE \"ja_JP_JIS\" DESC, k",
      "SELECT k, s COLLATE \"ja_JP_JIS\" < '\xE3\x82\xA2\xE3\x81\x82', s = '\xE3\x81\x8B\xE3\x81\xAA' COLLATE \"ja_JP_JIS\" FROM kana ORDER BY k",
      "SELECT min(s COLLATE \"ja_JP_JIS\"), max(s COLLATE \"ja_JP_JIS\"), count(DISTINCT s COLLATE \"ja_JP_JIS\") FROM kana",
      "SELECT count(*), min(k) FROM kana GROUP BY s COLLATE \"ja_JP_JIS\" ORDER BY 2",
      "SELECT k, rank() OVER (ORDER BY s COLLATE \"ja_JP_JIS\") FROM kana ORDER BY k",
   });
}

TEST_F(CollationQueries, UnknownAndConflictingCollationsAreRefused) {
   expectSameAnswers({
      "SELECT 'a' COLLATE \"xx_nowhere\"",
      "SELECT 1 COLLATE en",
      "SELECT a COLLATE de < b COLLATE sv FROM pairs",
      "SELECT a < b COLLATE en FROM pairs ORDER BY 1",
      "SELECT a || b FROM pairs ORDER BY a",
   });
   // PostgreSQL names a conflict of implied collations 42P22; nordad gives every conflict 42P21.
   expectAnswers({
      {"SELECT a < b FROM pairs", "ERROR 42P21"},
      {"SELECT a || b FROM pairs ORDER BY 1", "ERROR 42P21"},
   });
}

TEST_F(CollationQueries, CanonicalEquivalenceChoosesHowSpellingsCompare) {
   // A precomposed letter and its decomposed spelling are equal under a collation with canonical equivalence,
   // and differ by their bytes without it, as in PostgreSQL's deterministic collations.
   const std::string query = "SELECT '\xC3\xA9' = 'e\xCC\x81' COLLATE de, '\xC3\xA9' < 'e\xCC\x81' COLLATE de";
   expectAnswers({{query, "t|f\n"}});
   EXPECT_EQ(answerOf(nordad->connectionInfo(), {"SET canonical_equivalence = off", query}), answerOf(postgres->connectionInfo(), {query}));
}


TEST_F(CollationQueries, EqualStringsHashTogetherOnTheVmAndAsMachineCode) {
   // Spellings equal under an insensitive collation (case, accents, precomposed or decomposed letters, fullwidth
   // letters, kana) past an ASCII start of 8 bytes and more, in Latin, Cyrillic and Greek: grouping, DISTINCT and
   // hash joins put them together on the VM (the shared server) and as machine code, as PostgreSQL does. (Its
   // deterministic collations tell decomposed letters from precomposed ones by their bytes.)
   const std::string rows =
      "(VALUES (1, 'ABCDEFGH\xC3\x84rger'), (2, 'abcdefgh\xC3\xA4rger'), (3, 'abcdefgha\xCC\x88rger'), (4, 'abcdefghargerx'), "
      "(5, 'abcdefgharger'), (6, 'Stra\xC3\x9F" "enbahnhaltestelle'), (7, 'STRASSENBAHNHALTESTELLE'), (8, '\xEF\xBC\xA1\xEF\xBC\xA2" "c'), "
      "(9, 'abC'), (10, '\xD0\x99\xD0\xBE\xD0\xB3\xD1\x83\xD1\x80\xD1\x82'), (11, '\xD0\xB9\xD0\xBE\xD0\xB3\xD1\x83\xD1\x80\xD1\x82'), "
      "(12, '\xD0\xB8\xCC\x86\xD0\xBE\xD0\xB3\xD1\x83\xD1\x80\xD1\x82'), (13, '\xD0\xB8\xD0\xBE\xD0\xB3\xD1\x83\xD1\x80\xD1\x82'), "
      "(14, '\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1'), (15, '\xCE\xB1\xCE\xB8\xCE\xB7\xCC\x81\xCE\xBD\xCE\xB1'), (16, '\xCE\xB1\xCE\xB8\xCE\xB7\xCE\xBD\xCE\xB1'), "
      "(17, 'x\xE3\x81\x82\xE3\x81\x84'), (18, 'X\xE3\x82\xA2\xE3\x82\xA4'), (19, repeat('ab', 20) || '\xC3\xA9'), "
      "(20, repeat('AB', 20) || 'E\xCC\x81'), (21, ''), (22, NULL))";
   const std::string spellings = rows + " AS v(k, s)";
   const std::vector<std::string> statements = {
      "SELECT count(*), min(k), max(k) FROM " + spellings + " GROUP BY s COLLATE \"de_CI\" ORDER BY 2",
      "SELECT count(*), min(k), max(k) FROM " + spellings + " GROUP BY s COLLATE \"de_CI_AI\" ORDER BY 2",
      "SELECT count(*), min(k), max(k) FROM " + spellings + " GROUP BY s COLLATE \"de_AI\" ORDER BY 2",
      "SELECT count(*), min(k), max(k) FROM " + spellings + " GROUP BY s COLLATE \"ru_CI\" ORDER BY 2",
      "SELECT count(DISTINCT s COLLATE \"de_CI\"), count(DISTINCT s COLLATE \"de_CI_AI\"), count(DISTINCT s COLLATE \"de_AI\") FROM " + spellings,
      "SELECT v.k, w.k FROM " + spellings + " JOIN " + rows + " AS w(k, s) ON v.s = w.s COLLATE \"de_CI_AI\" WHERE v.k < w.k ORDER BY 1, 2",
      "SELECT v.k, w.k FROM " + spellings + " JOIN " + rows + " AS w(k, s) ON v.s COLLATE \"ru_CI\" = w.s WHERE v.k < w.k ORDER BY 1, 2",
   };
   ServedNordad compiled({"--initial-compilation-mode=o"});
   ASSERT_TRUE(compiled.ready()) << compiled.failure();
   for (const std::string& statement : statements) {
      const std::string expected = answerOf(postgres->connectionInfo(), {statement});
      EXPECT_EQ(answerOf(nordad->connectionInfo(), {statement}), expected) << "VM: " << statement;
      EXPECT_EQ(answerOf(compiled.connectionInfo(), {statement}), expected) << "machine code: " << statement;
   }
}

}
}
