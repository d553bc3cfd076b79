// Rules of types a psql user meets, on the VM and as machine code, against PostgreSQL 15: a string literal where
// only a boolean fits reads as one (operands of AND, OR, NOT and the truth tests), booleans convert from and into
// integer only, float4 names double precision, a bigint compared with or cast into an object identifier is
// the identifier it names (22003 when it names none), a cast into a character type of limited length cuts the
// text (storing it refuses what is too long, which the data-change tests check), a CASE takes the common type
// of all its values, and character(n) values of two lengths in one value keep neither length. Where nordad
// names a fault in its own words the answer is its own SQL state; a date and a timestamp with time zone have
// no common type here (a date promotes to a timestamp only), where PostgreSQL takes the date as midnight in the
// session zone.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> typeRuleSchema = {
   "CREATE TABLE flags (k integer, b boolean)",
   "INSERT INTO flags VALUES (1, true), (2, false), (3, NULL)",
   "CREATE TABLE identifiers (k integer, o oid, n bigint)",
   "INSERT INTO identifiers VALUES (1, 1, 1), (2, 4294967295, 4294967295), (3, 7, 99999999999), (4, 8, -1), (5, NULL, NULL), (6, 0, 0)",
   "CREATE TABLE texts (k integer, t text, v varchar(8), c char(8))",
   "INSERT INTO texts VALUES (1, 'abcdefghij', 'abcdefgh', 'abcdefgh'), (2, 'héllo wörld', 'héllo wö', 'héllo wö'), (3, 'ab    ', 'ab    ', 'ab'), "
   "(4, 'a b c d', 'a b c d', 'a b c d'), (5, '', '', ''), (6, NULL, NULL, NULL)",
   "CREATE TABLE widths (k integer, c3 char(3), c5 char(5), v5 varchar(5))",
   "INSERT INTO widths VALUES (1, 'x', 'ab', 'hello'), (2, 'y', NULL, 'ab'), (3, NULL, 'ab', 'ab '), (4, 'abc', 'abcde', NULL), (5, NULL, NULL, NULL)",
};

const std::vector<std::string> literalsAsBooleans = {
   "SELECT true AND 'f', 'f' AND true, 'yes' OR false, NOT 'f', NOT 'true', 't' AND 'on' AND NOT 'off'",
   "SELECT 'f' IS TRUE, 't' IS NOT TRUE, 'no' IS FALSE, 'y' IS NOT FALSE",
   "SELECT k, b AND 't', b OR 'false', NOT (b AND '1') FROM flags ORDER BY k",
   "SELECT k FROM flags WHERE b OR 'f' ORDER BY k",
   // A literal under a test that takes any type keeps its own.
   "SELECT 'apple' IS NOT NULL AND true, NOT ('' IS NULL), true OR 'b%_c' IS NULL, NOT ('x' IS NOT NULL)",
   "SELECT true AND 'x'",
   "SELECT NOT 'maybe'",
   "SELECT k FROM flags WHERE b AND 'perhaps'",
};

const std::vector<std::string> booleanCasts = {
   "SELECT true::integer, false::integer, 3::integer::boolean, 0::boolean, (-1)::boolean, NULL::integer::boolean",
   "SELECT k, b::integer, b::integer::boolean FROM flags ORDER BY k",
};

// nordad names a cast its type logic lacks 42601 "invalid cast".
const std::vector<std::pair<std::string, std::string>> refusedBooleanCasts = {
   {"SELECT 1::smallint::boolean", "ERROR 42601"},
   {"SELECT 1::bigint::boolean", "ERROR 42601"},
   {"SELECT true::smallint", "ERROR 42601"},
   {"SELECT CAST(false AS bigint)", "ERROR 42601"},
   {"SELECT k::smallint::boolean FROM flags", "ERROR 42601"},
};

const std::vector<std::string> floatNames = {
   "SELECT 1.5::float4, float4 '2.5', CAST('3.25' AS float4), '-0.5'::float4 * 2",
};

const std::vector<std::string> identifiersAndBigints = {
   "SELECT k FROM identifiers WHERE k <> 3 AND k <> 4 AND o = n ORDER BY k",
   "SELECT k, n::oid FROM identifiers WHERE k IN (1, 2, 5, 6) ORDER BY k",
   "SELECT k, o < n, n <= o, n > o FROM identifiers WHERE k IN (1, 2, 5, 6) ORDER BY k",
   "SELECT 4294967295::oid = 4294967295::bigint, 4294967295::bigint = 4294967295::oid, 5::oid < 7::bigint, 0::oid = 0::bigint",
   "SELECT 4294967295::oid = -1, -1 = 4294967295::oid, 1::oid > -1",
   "SELECT o = n FROM identifiers ORDER BY k",
   "SELECT n = o FROM identifiers WHERE k = 4",
   "SELECT n::oid FROM identifiers ORDER BY k",
   "SELECT 1::oid = 99999999999::bigint",
   "SELECT (-1)::bigint = 1::oid",
   "SELECT count(*) FROM identifiers WHERE o = 99999999999",
   "SELECT count(*) FROM identifiers WHERE 5000000000 > o",
   "SELECT count(*) FROM identifiers WHERE o = 4294967295",
};

// An identifier becomes an integer or a bigint, never a smallint, which holds none of its 32 bits; nordad names the
// missing cast 42601 "invalid cast".
const std::vector<std::string> identifiersIntoIntegers = {
   "SELECT k, o::integer, o::bigint, k::smallint::oid FROM identifiers ORDER BY 1",
};
const std::vector<std::pair<std::string, std::string>> identifiersIntoSmallints = {
   {"SELECT o::smallint FROM identifiers", "ERROR 42601"},
   {"SELECT 7::oid::smallint", "ERROR 42601"},
   {"SELECT CAST(4294967295::oid AS smallint)", "ERROR 42601"},
};

const std::vector<std::string> castsIntoLimitedText = {
   "SELECT 'abcdefghij'::char(6), 'abcdefghij'::varchar(3), CAST('héllo' AS varchar(2)), CAST('héllo' AS char(2)), 'abcdef'::char(6)",
   "SELECT 'ab    '::char(3) || '|', 'ab    '::varchar(3) || '|', 'a b c'::char(4) || '|', 'a b c'::varchar(2) || '|', 'abc'::varchar(5) || '|'",
   "SELECT 12345::varchar(3), 12345::char(3), 12345::text, (-1.5)::varchar(2), true::varchar(2), date '2020-05-17'::varchar(4)",
   "SELECT k, CAST(t AS varchar(3)), CAST(t AS char(6)), CAST(v AS varchar(2)), CAST(c AS char(3)), CAST(c AS varchar(2)), "
   "length(CAST(t AS char(4))), CAST(t AS char(3)) || '|', CAST(t AS varchar(3)) || '|' FROM texts ORDER BY k",
   "SELECT k FROM texts WHERE CAST(t AS varchar(3)) = 'abc' OR CAST(v AS char(5)) = 'héllo' ORDER BY k",
   "SELECT CAST(t AS varchar(2)), count(*) FROM texts GROUP BY 1 ORDER BY 1",
};

// The result type of a CASE is the common type of every THEN and ELSE value, whichever comes first.
const std::vector<std::string> caseResultTypes = {
   "SELECT pg_typeof(CASE WHEN true THEN 1 WHEN false THEN 2::bigint ELSE 3::smallint END), pg_typeof(CASE WHEN false THEN 1::smallint ELSE 2 END), "
   "pg_typeof(CASE WHEN false THEN 1 ELSE 2.5::float8 END)",
   "SELECT CASE WHEN true THEN 1 ELSE 2147483648 END, CASE WHEN false THEN 1::smallint ELSE 100000 END, CASE WHEN false THEN 1 ELSE 0.5::float8 END",
   "SELECT CASE WHEN false THEN date '2020-01-01' ELSE timestamp '2020-01-02 03:04' END, "
   "CASE WHEN true THEN date '2020-01-01' ELSE timestamp '2020-01-02 03:04' END",
   "SELECT (CASE WHEN false THEN 'a'::varchar(5) ELSE 'b  '::char(3) END) || '|', (CASE WHEN true THEN 'a  '::varchar(5) WHEN false THEN 'b'::char(3) END) || '|'",
   "SELECT k, CASE WHEN k < 3 THEN k::smallint WHEN k < 5 THEN k * 1000000000::bigint ELSE NULL END FROM texts ORDER BY k",
};

// A bare NULL after CASE matches no branch: the CASE is its ELSE value, or NULL without one, whatever the WHEN
// values' types, where PostgreSQL takes the NULL as text and refuses WHEN values of other types (42883). A string
// literal WHEN value has no type to be read as beside it and is refused, where PostgreSQL compares it as text.
const std::vector<std::string> nullCaseOperands = {
   "SELECT CASE NULL WHEN NULL THEN 1 END, CASE NULL WHEN NULL THEN 'a' ELSE 'b' END",
   "SELECT k, CASE NULL WHEN t THEN 'same' ELSE 'other' END FROM texts ORDER BY k",
};
const std::vector<std::pair<std::string, std::string>> nullCaseOperandsOfOtherTypes = {
   {"SELECT CASE NULL WHEN 1 THEN 'a' END IS NULL", "t\n"},
   {"SELECT CASE NULL WHEN 1 THEN 'a' ELSE 'b' END", "b\n"},
   {"SELECT CASE NULL WHEN 1.5 THEN 2 ELSE 3 END, CASE NULL WHEN date '2020-01-01' THEN 'a' ELSE 'c' END", "3|c\n"},
   {"SELECT k, CASE NULL WHEN k THEN 'same' ELSE 'other' END FROM texts WHERE k < 3 ORDER BY k", "1|other\n2|other\n"},
   {"SELECT CASE NULL WHEN 'x' THEN 'a' ELSE 'b' END", "ERROR 42601"},
};

// NULLs of types alone in a COALESCE, CASE, GREATEST or LEAST agree on the type of the value as other values do,
// wherever they stand and beside bare NULLs; types without a common one are refused in nordad's words.
const std::vector<std::string> nullsOfTypes = {
   "SELECT pg_typeof(coalesce(NULL::bigint, NULL::int)), pg_typeof(coalesce(NULL::int, NULL)), pg_typeof(coalesce(NULL, NULL::date, NULL)), "
   "pg_typeof(coalesce(NULL::smallint, NULL, NULL::bigint))",
   "SELECT coalesce(NULL::bigint, NULL::int), coalesce(NULL::date, NULL) IS NULL, coalesce(NULL::int, NULL, NULL::numeric(5,2)) IS NULL",
   "SELECT pg_typeof(CASE WHEN true THEN NULL::int ELSE NULL::bigint END), pg_typeof(CASE WHEN false THEN NULL::smallint WHEN true THEN NULL ELSE NULL::int END), "
   "pg_typeof(CASE 1 WHEN 2 THEN NULL::int ELSE NULL::bigint END), pg_typeof(CASE WHEN true THEN NULL ELSE NULL::date END)",
   "SELECT pg_typeof(greatest(NULL::int, NULL::bigint)), pg_typeof(least(NULL, NULL::smallint, NULL::int)), pg_typeof(greatest(NULL::date, NULL))",
   "SELECT k, coalesce(NULL::bigint, NULL::int) IS NULL, CASE WHEN k > 2 THEN NULL::int ELSE NULL::bigint END FROM flags ORDER BY k",
};
const std::vector<std::pair<std::string, std::string>> nullsOfTypesWithoutCommonType = {
   {"SELECT coalesce(NULL::int, NULL::date)", "ERROR 42601"},
   {"SELECT coalesce(NULL::text, NULL, NULL::int)", "ERROR 42601"},
   {"SELECT CASE WHEN true THEN NULL::int ELSE NULL::date END", "ERROR 42601"},
   {"SELECT greatest(NULL::int, NULL::date)", "ERROR 42601"},
};

// NULLIF is of the type its comparison computes in: an integer beside a numeric or a double becomes that type,
// integers of two widths keep the first one's.
const std::vector<std::string> nullifTypes = {
   "SELECT pg_typeof(nullif(1, 2.5)), pg_typeof(nullif(1, 2::float8)), pg_typeof(nullif(1.5, 2::float8)), pg_typeof(nullif(1::smallint, 2))",
   "SELECT pg_typeof(nullif(2.5, 1)), pg_typeof(nullif(1::bigint, 1)), nullif(1, 1.0), nullif(2::float8, 2), nullif(3, '3')",
   "SELECT k, nullif(k, 2.5), pg_typeof(nullif(k, 2.5)), nullif(k, 2::float8), nullif(k::smallint, 3), nullif(k * 1.5, k) FROM texts ORDER BY k",
};

// A typed literal reads as the cast of its text: NUMERIC without a precision keeps the literal's digits, as
// '1.5'::numeric does; a text the type does not take is refused as an invalid constant (42601), where
// PostgreSQL raises the input error of the type.
const std::vector<std::string> typedLiterals = {
   "SELECT numeric '1.5', pg_typeof(numeric '1.5'), decimal '2.50', numeric '-0.125' + 1, numeric '1e3', numeric ' 7 '",
   "SELECT numeric '1.5' = '1.5'::numeric, numeric '1.5' = CAST('1.5' AS numeric), numeric '2.50'::text, numeric(5,2) '1.5'",
   "SELECT smallint '5', integer '3', bigint '7', double precision '2.5', boolean 'yes', text 'x', varchar(2) 'abc', char(2) 'abc'",
   "SELECT k, k = numeric '2', k < numeric '2.5', length(t) + numeric '0.005' FROM texts ORDER BY k",
   // The type's name quoted or qualified is the same NUMERIC.
   "SELECT \"numeric\" '1.5', pg_catalog.numeric '2.50', '1.25'::\"numeric\", '-0.125'::pg_catalog.numeric, CAST('7.5' AS pg_catalog.\"numeric\")",
};
const std::vector<std::pair<std::string, std::string>> refusedTypedLiterals = {
   {"SELECT numeric 'abc'", "ERROR 42601"},
   {"SELECT int '2147483648'", "ERROR 42601"},
};

// A call of a name that no function has but a type has, with one argument, is the cast of the argument.
const std::vector<std::string> typeNamesCalled = {
   "SELECT int4('5'), int8('-7'), text(5), float8(2), date('2020-02-29'), bool('t'), pg_catalog.int4('3'), \"numeric\"('1.25')",
   "SELECT k, int4(length(t)), text(k) || '|', int2(k) + 1 FROM texts ORDER BY k",
   "SELECT k FROM texts WHERE int8(k) > 3 ORDER BY k",
   // Without one argument, or without such a type, no function of that name exists.
   "SELECT int4()", "SELECT int4(1, 2)", "SELECT int4(x => 1)", "SELECT nosuchtype('1')",
   "SELECT int4('x')", "SELECT int2(70000)",
};

// character(n) values of two lengths, or with character varying ones, in one value: character without a
// length, so that no value prints wider than it is; equal lengths are kept.
const std::vector<std::string> characterLengthsInOneValue = {
   "SELECT k, CASE WHEN k > 1 THEN c3 ELSE v5 END FROM widths ORDER BY k",
   "SELECT k, coalesce(c3, v5) = 'ab', length(coalesce(c3, v5)), coalesce(c3, v5) || '|', coalesce(c3, c5) || '|', greatest(c3, c5) || '|' "
   "FROM widths ORDER BY k",
   "SELECT k, coalesce(c3, 'zz'::char(3)), coalesce(c5, 'q'::char(5)) FROM widths ORDER BY k",
   "SELECT x || '|', count(*) FROM (SELECT c3 AS x FROM widths UNION ALL SELECT c5 FROM widths) s GROUP BY x ORDER BY 1",
};

// PostgreSQL pads each character(n) value of such a column to its own length; nordad's values do not carry
// their padding, so they print without it.
const std::vector<std::pair<std::string, std::string>> characterLengthsPrinted = {
   {"SELECT k, coalesce(c3, v5), coalesce(c5, c3), greatest(c3, c5), least(c3, v5) FROM widths ORDER BY k",
    "1|x|ab|x|hello\n2|y|y|y|ab\n3|ab|ab|ab|ab\n4|abc|abcde|abcde|abc\n5||||\n"},
   {"SELECT k, ARRAY[c3, c5]::text FROM widths ORDER BY k", "1|{x,ab}\n2|{y,NULL}\n3|{NULL,ab}\n4|{abc,abcde}\n5|{NULL,NULL}\n"},
};

// COALESCE of a character(n) value and a string that fits in n characters is character(n), as GREATEST is: the
// values of the column keep their padding as in PostgreSQL (it was lost in a type without a length).
const std::vector<std::string> characterBesideStrings = {
   "SELECT k, coalesce(c5, 'zz'), octet_length(coalesce(c5, 'q')), coalesce(c5, 'q') = 'ab', coalesce(c3, 'abc') || '|', "
   "least(c5, 'zzzzz'), octet_length(least(c3, 'zzz')) FROM widths WHERE c5 IS NOT NULL ORDER BY k",
   "SELECT k, coalesce(c5, 'q', c3) = 'q', coalesce(c3, 'zz') < 'y' FROM widths ORDER BY k",
};

// The string itself is padded to n (PostgreSQL: each value as it came); a longer one leaves no length.
const std::vector<std::pair<std::string, std::string>> stringsBesideCharacterPrinted = {
   {"SELECT k, coalesce(c5, 'zz') || '|' || octet_length(coalesce(c5, 'zz')), coalesce(c5, 'toolong') FROM widths ORDER BY k",
    "1|ab|5|ab\n2|zz|5|toolong\n3|ab|5|ab\n4|abcde|5|abcde\n5|zz|5|toolong\n"},
};

const std::vector<std::pair<std::string, std::string>> dateAgainstZonedTimestamp = {
   {"SELECT coalesce(date '2020-05-17', timestamptz '2020-05-17 10:00+00')", "ERROR 42601"},
   {"SELECT CASE WHEN true THEN date '2020-05-17' ELSE timestamptz '2020-05-17 10:00+00' END", "ERROR 42601"},
   {"SELECT date '2020-05-17' UNION SELECT timestamptz '2020-05-17 10:00+00'", "ERROR 42804"},
   {"SELECT date '2020-05-17' IN (timestamptz '2020-05-17 00:00+00', date '2020-05-18')", "ERROR 42601"},
};

struct TypeRuleQueries : SharedDifferentialServers<TypeRuleQueries> {
   static inline const std::vector<std::string> schema = typeRuleSchema;
};

TEST_F(TypeRuleQueries, StringLiteralsWhereABooleanIsExpectedReadAsBooleans) { expectSameAnswers(literalsAsBooleans); }

TEST_F(TypeRuleQueries, BooleansConvertFromAndIntoIntegerOnly) {
   expectSameAnswers(booleanCasts);
   expectAnswers(refusedBooleanCasts);
}

TEST_F(TypeRuleQueries, Float4NamesDoublePrecision) { expectSameAnswers(floatNames); }

TEST_F(TypeRuleQueries, BigintsAgainstIdentifiersAreTheIdentifiersTheyName) { expectSameAnswers(identifiersAndBigints); }

TEST_F(TypeRuleQueries, IdentifiersBecomeIntegersButNoSmallints) {
   expectSameAnswers(identifiersIntoIntegers);
   expectAnswers(identifiersIntoSmallints);
}

TEST_F(TypeRuleQueries, CastsIntoLimitedCharacterTypesCutTheText) { expectSameAnswers(castsIntoLimitedText); }

TEST_F(TypeRuleQueries, CaseResultTypeIsCommonToEveryBranch) { expectSameAnswers(caseResultTypes); }

TEST_F(TypeRuleQueries, NullifIsOfTheTypeItComparesIn) { expectSameAnswers(nullifTypes); }

TEST_F(TypeRuleQueries, NullsOfTypesAloneAgreeOnTheirCommonType) {
   expectSameAnswers(nullsOfTypes);
   expectAnswers(nullsOfTypesWithoutCommonType);
}

TEST_F(TypeRuleQueries, TypedLiteralsReadAsTheCastsOfTheirText) {
   expectSameAnswers(typedLiterals);
   expectAnswers(refusedTypedLiterals);
}

TEST_F(TypeRuleQueries, TypeNamesCalledAsFunctionsCastTheirArgument) {
   expectSameAnswers(typeNamesCalled);
}

TEST_F(TypeRuleQueries, BareNullCaseOperandMatchesNoBranch) {
   expectSameAnswers(nullCaseOperands);
   expectAnswers(nullCaseOperandsOfOtherTypes);
}

TEST_F(TypeRuleQueries, CharacterValuesOfTwoLengthsKeepNoneOfThem) {
   expectSameAnswers(characterLengthsInOneValue);
   expectAnswers(characterLengthsPrinted);
}

TEST_F(TypeRuleQueries, CoalesceOfACharacterAndAStringKeepsTheLength) {
   expectSameAnswers(characterBesideStrings);
   expectAnswers(stringsBesideCharacterPrinted);
}

TEST_F(TypeRuleQueries, DatesAndZonedTimestampsHaveNoCommonType) { expectAnswers(dateAgainstZonedTimestamp); }

struct MachineCodeTypeRuleQueries : SharedDifferentialServers<MachineCodeTypeRuleQueries> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
   static inline const std::vector<std::string> schema = typeRuleSchema;
};

TEST_F(MachineCodeTypeRuleQueries, StringLiteralsWhereABooleanIsExpectedReadAsBooleans) { expectSameAnswers(literalsAsBooleans); }

TEST_F(MachineCodeTypeRuleQueries, BigintsAgainstIdentifiersAreTheIdentifiersTheyName) { expectSameAnswers(identifiersAndBigints); }

TEST_F(MachineCodeTypeRuleQueries, CastsIntoLimitedCharacterTypesCutTheText) { expectSameAnswers(castsIntoLimitedText); }

TEST_F(MachineCodeTypeRuleQueries, CaseResultTypeIsCommonToEveryBranch) { expectSameAnswers(caseResultTypes); }

TEST_F(MachineCodeTypeRuleQueries, NullifIsOfTheTypeItComparesIn) { expectSameAnswers(nullifTypes); }

TEST_F(MachineCodeTypeRuleQueries, NullsOfTypesAloneAgreeOnTheirCommonType) { expectSameAnswers(nullsOfTypes); }

TEST_F(MachineCodeTypeRuleQueries, CharacterValuesOfTwoLengthsKeepNoneOfThem) {
   expectSameAnswers(characterLengthsInOneValue);
   expectAnswers(characterLengthsPrinted);
}

TEST_F(MachineCodeTypeRuleQueries, CoalesceOfACharacterAndAStringKeepsTheLength) {
   expectSameAnswers(characterBesideStrings);
   expectAnswers(stringsBesideCharacterPrinted);
}

}
}
