// Tests of CREATE AGGREGATE and CREATE TYPE compiled from SQL text: the fields the statements carry, their
// refusals in the order the compilation meets them, the definitions refused outright, and the catalog entries
// the statements make and replay; COMMENT ON COLUMN with its ownership check, and the PUBLIC pseudo-role as the
// target of role statements.
#include "cts/compiler/CommentStatement.hpp"
#include "cts/compiler/ObjectStatements.hpp"
#include "cts/infra/SchemaSettings.hpp"
#include "cts/script/UDFLanguages.hpp"
#include "rts/runtime/session/SessionFeatures.hpp"
#include "test/cts/compiler/DdlCompilerTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

// Checks how CREATE AGGREGATE, CREATE TYPE, COMMENT ON COLUMN and role statements go from SQL text
// to statement objects and on into the catalog. The constructor creates SQL functions whose
// signatures differ in one respect at a time, and the tests use them as step, final and combine
// functions that fit or just miss. Some tests compile and read the statement's fields, others
// compile only to meet a refusal, and the rest execute and look at the catalog. The feature
// settings are fixture members, so they are in force during the constructor body as well as in the
// tests. What succeeds leaves a record that can be replayed onto the replica database.
class DefineCompiler : public test::DdlCompilerTest {
   protected:
   DefineCompiler() {
      // Comes before the CREATE FUNCTION statements below, each of which names LANGUAGE sql.
      script::installUDFLanguages();
      // The matching step function for an integer state over integer input. With two integer
      // arguments and an integer result it also serves as the combine function for that state.
      execute("CREATE FUNCTION addup(s integer, v integer) RETURNS integer AS $$ SELECT s + v $$ LANGUAGE sql");
      // Has one argument, so it fits as a final function over an integer state and has the wrong
      // argument count as a step or combine function.
      execute("CREATE FUNCTION widen(s integer) RETURNS bigint AS $$ SELECT CAST(s AS bigint) $$ LANGUAGE sql");
      // A valid step for a bigint state over integer input, which lets a refusal case get past the
      // step checks to the final or combine function. As a combine function it fails, since its
      // second argument is not the state type.
      execute("CREATE FUNCTION bigsum(s bigint, v integer) RETURNS bigint AS $$ SELECT s + v $$ LANGUAGE sql");
      // Differs from addup in signature only by the NOT NULL on its first argument, so a refusal
      // of it comes down to nullability.
      execute("CREATE FUNCTION strictadd(s integer NOT NULL, v integer) RETURNS integer AS $$ SELECT s + v $$ LANGUAGE sql");
      // The valid step for bigint input and bigint state, needed to reach the combine function's
      // return type check.
      execute("CREATE FUNCTION bigstep(s bigint, v bigint) RETURNS bigint AS $$ SELECT s + v $$ LANGUAGE sql");
      // Takes bigint but returns integer. As a step for an integer state its return type matches
      // and its first argument does not; as a combine function for a bigint state its arguments
      // match and its return type does not.
      execute("CREATE FUNCTION bigadd(s bigint, v bigint) RETURNS integer AS $$ SELECT CAST(s + v AS integer) $$ LANGUAGE sql");
   }
   // The cast is made on a pointer so that a statement of another class gives null and an error
   // naming the SQL text, where a reference cast would throw a bare std::bad_cast. The result
   // refers to the object compile returned, not to a copy.
   template <typename T>
   T& compileAs(const std::string& text) {
      auto* statement = dynamic_cast<T*>(&compile(text));
      if (!statement) throw std::logic_error("unexpected statement for " + text);
      return *statement;
   }
   // Looks in the user namespace only and gives noSchemaObjectId for a name not found there.
   // Aggregates are found under the same name class, so the name alone does not tell a function
   // from an aggregate.
   SchemaObjectId functionId(const std::string& name) {
      NamespaceEntryRef entry = catalog().getNamespaces()[Schema::userNamespaceId].lookup(name, NameClass::Function);
      return entry.found() ? static_cast<SchemaObjectId>(entry.id) : noSchemaObjectId;
   }

   // Members are initialized before the constructor body runs, so these settings are already on
   // when the body creates its functions.
   test::ScopedSetting<bool> functions{udfCreationFeature, true}, persistedFunctions{persistedUdfCreationFeature, true};
   test::ScopedSetting<bool> aggregates{udaCreationFeature, true}, persistedAggregates{persistedUdaCreationFeature, true};
   test::ScopedSetting<bool> types{udtCreationFeature, true}, persistedTypes{persistedUdtCreationFeature, true};
};

// The true marks the type as nullable, which is what SQL text without NOT NULL yields. Type
// equality includes this flag, so these constants do not equal a NOT NULL column or argument type.
const Type integer(TypeTag::Integer, true), bigint(TypeTag::BigInt, true);

TEST_F(DefineCompiler, AnAggregateCarriesItsTypesFunctionsAndInitialState) {
   auto& plain = compileAs<CreateAggregate>("CREATE AGGREGATE total(integer) (sfunc = addup, stype = integer)");
   EXPECT_EQ(plain.name, "total");
   EXPECT_EQ(plain.argumentTypes, std::vector<Type>{integer});
   EXPECT_EQ(plain.stateType, integer);
   // Without a final function the state type is also the result type.
   EXPECT_EQ(plain.resultType, integer);
   // A missing initcond means a NULL state: the text is empty and the flag is set, so the flag has
   // to be read to learn whether the state is NULL.
   EXPECT_TRUE(plain.initialValue.empty());
   EXPECT_TRUE(plain.initialValueNull);
   EXPECT_EQ(plain.stepFunction.id, functionId("addup"));
   EXPECT_EQ(plain.finalFunction.id, noSchemaObjectId);
   EXPECT_EQ(plain.combineFunction.id, noSchemaObjectId);
   EXPECT_TRUE(plain.dependencies.contains({SchemaEntryKind::Function, functionId("addup")}));

   // The final function gives the result type; 'null' in lower case alone is the NULL state.
   auto& full = compileAs<CreateAggregate>(
      "CREATE AGGREGATE public.total2(integer) (stype = integer, sfunc = addup, finalfunc = widen, combinefunc = addup, initcond = '0')");
   EXPECT_EQ(full.resultType, bigint);
   EXPECT_EQ(full.initialValue, "0");
   EXPECT_FALSE(full.initialValueNull);
   EXPECT_EQ(full.finalFunction.id, functionId("widen"));
   EXPECT_EQ(full.combineFunction.id, functionId("addup"));
   // Three function references give two dependencies, because addup is both step and combine
   // function and the set holds it once; widen is the other.
   EXPECT_EQ(full.dependencies.size(), 2u);
   auto& nullState = compileAs<CreateAggregate>("CREATE AGGREGATE n(integer) (sfunc = addup, stype = integer, initcond = 'null')");
   EXPECT_TRUE(nullState.initialValueNull);
   EXPECT_TRUE(nullState.initialValue.empty());
   auto& textState = compileAs<CreateAggregate>("CREATE AGGREGATE n(integer) (sfunc = addup, stype = integer, initcond = 'NULL')");
   EXPECT_FALSE(textState.initialValueNull);
   EXPECT_EQ(textState.initialValue, "NULL");
}

TEST_F(DefineCompiler, AggregatesAreRefusedAtTheFirstMismatch) {
   // Each row holds the text, the SQLSTATE and the message. Some rows carry two faults and so fix
   // the order of checks. With only initcond given, stype is reported before sfunc. widen with
   // stype bigint has the wrong count and a wrong argument type, and the count is reported. addup
   // with stype bigint returns integer and takes integer, and the return type is reported before
   // the argument.
   const std::vector<test::Refusal> refusals = {
      {"CREATE AGGREGATE a(integer, integer) (sfunc = addup, stype = integer)", "42601", "aggregates cannot have more than 1 argument"},
      {"CREATE AGGREGATE a(nosuchtype) (sfunc = addup, stype = integer)", "42704", "type \"nosuchtype\" does not exist"},
      // An unknown attribute fails where it stands, before the missing ones are noticed.
      {"CREATE AGGREGATE a(integer) (basetype = integer)", "42601", "aggregate attribute \"basetype\" not recognized"},
      {"CREATE AGGREGATE a(integer) (sfunc = addup, sfunc = addup, stype = integer)", "42601", "aggregate attribute 'sfunc' was set twice"},
      {"CREATE AGGREGATE a(integer) (initcond = '1')", "42601", "aggregate stype must be specified"},
      {"CREATE AGGREGATE a(integer) (stype = integer)", "42601", "aggregate sfunc must be specified"},
      {"CREATE AGGREGATE a(integer) (sfunc = nosuch, stype = integer)", "42601", "function \"nosuch\" does not exist"},
      {"CREATE AGGREGATE a(integer) (sfunc = widen, stype = bigint)", "42601", "incorrect number of direct args for aggregate"},
      {"CREATE AGGREGATE a(integer) (sfunc = addup, stype = bigint)", "42601", "return type of transition function addup is not bigint"},
      {"CREATE AGGREGATE a(integer) (sfunc = bigadd, stype = integer)", "42601", "argument 1 of transition function is not integer"},
      // NOT NULL makes another type: nothing is coerced.
      {"CREATE AGGREGATE a(integer) (sfunc = strictadd, stype = integer)", "42601", "argument 1 of transition function is not integer"},
      {"CREATE AGGREGATE a(bigint) (sfunc = bigsum, stype = bigint)", "42601", "argument 2 of the transition function is not bigint"},
      {"CREATE AGGREGATE a(integer) (sfunc = addup, stype = integer, finalfunc = addup)", "42601", "final function must have exactly 1 argument"},
      {"CREATE AGGREGATE a(integer) (sfunc = bigsum, stype = bigint, finalfunc = widen)", "42601", "argument 1 of the final function is not bigint"},
      {"CREATE AGGREGATE a(integer) (sfunc = addup, stype = integer, combinefunc = widen)", "42601", "combine function must have exactly two arguments"},
      {"CREATE AGGREGATE a(integer) (sfunc = bigsum, stype = bigint, combinefunc = bigsum)", "42601", "combine function argument is not bigint"},
      {"CREATE AGGREGATE a(bigint) (sfunc = bigstep, stype = bigint, combinefunc = bigadd)", "42601", "return type of combine function bigadd is not bigint"},
      // A function name is one word.
      {"CREATE AGGREGATE a(integer) (sfunc = public.addup, stype = integer)", "42601", "invalid option argument"},
   };
   expectCompileRefusals(refusals);
}

TEST_F(DefineCompiler, OtherDefinitionsAreRefusedBeforeAnyNameIsResolved) {
   // The schema nosuch is not created here, so resolving it first would produce another error than
   // 0A000. The last row has no argument list before the options, which marks the old syntax; with
   // a list present, as in the test above, basetype is merely an unrecognized attribute.
   const std::vector<test::Refusal> refusals = {
      {"CREATE OPERATOR nosuch.=== (leftarg = integer, rightarg = integer, function = addup)", "0A000", "user-defined operators not implemented yet"},
      {"CREATE TYPE nosuch.shell", "0A000", "user-defined data types not implemented yet"},
      {"CREATE TYPE nosuch.base (input = f, output = g)", "0A000", "user-defined data types not implemented yet"},
      {"CREATE TYPE nosuch.r AS RANGE (subtype = integer)", "0A000", "range types not implemented yet"},
      {"CREATE TEXT SEARCH DICTIONARY nosuch.d (template = simple)", "0A000", "text search not implemented yet"},
      {"CREATE COLLATION nosuch.c (locale = 'de')", "0A000", "COLLATION not implemented yet"},
      {"CREATE AGGREGATE nosuch.a (basetype = integer, sfunc = addup, stype = integer)", "0A000",
       "old syntax for user-defined aggregates not supported"},
   };
   expectCompileRefusals(refusals);
}

TEST_F(DefineCompiler, CompositeAndEnumTypesCarryTheirEntriesInOrder) {
   auto& composite = compileAs<CreateType>("CREATE TYPE pair AS (a integer, b text NOT NULL)");
   EXPECT_EQ(composite.kind, UDTType::Struct);
   // Asserted rather than expected, because the lines below index into the entries.
   ASSERT_EQ(composite.entries.size(), 2u);
   EXPECT_EQ(composite.entries[0].name, "a");
   EXPECT_EQ(composite.entries[0].type, integer);
   EXPECT_EQ(composite.entries[1].name, "b");
   EXPECT_FALSE(composite.entries[1].type.isNullable());
   // Labels that differ only in case are distinct, so this is no duplicate.
   auto& labels = compileAs<CreateType>("CREATE TYPE mood AS ENUM ('x', 'X')");
   EXPECT_EQ(labels.kind, UDTType::Enum);
   ASSERT_EQ(labels.entries.size(), 2u);
   EXPECT_EQ(labels.entries[0].name, "x");
   EXPECT_EQ(labels.entries[1].name, "X");
   EXPECT_TRUE(labels.dependencies.empty());
   // An enum without labels is accepted and has no entries.
   EXPECT_TRUE(compileAs<CreateType>("CREATE TYPE none AS ENUM ()").entries.empty());

   // The COLLATE row also names an unknown type, yet reports COLLATE, so that is refused before
   // the type is resolved. The last name has four parts, one more than allowed, and the message
   // quotes the first three.
   const std::vector<test::Refusal> refusals = {
      {"CREATE TYPE p AS (a integer, a text)", "42601", "duplicate element 'a'"},
      // The type is analysed before the name is compared.
      {"CREATE TYPE p AS (a integer, a nosuchtype)", "42704", "type \"nosuchtype\" does not exist"},
      {"CREATE TYPE p AS (a nosuchtype COLLATE \"C\")", "0A000", "COLLATE not implemented yet"},
      {"CREATE TYPE e AS ENUM ('x', 'y', 'x')", "42601", "duplicate enum entry 'x'"},
      {"CREATE TYPE a.b.c.d AS ENUM ('x')", "42601", "invalid qualified name, too many dots after \"a\".\"b\".\"c\""},
   };
   expectCompileRefusals(refusals);
}

TEST_F(DefineCompiler, TheStatementsMakeTheirEntriesAndReplayAsMade) {
   execute("CREATE TYPE pair AS (a integer, b text)");
   execute("CREATE TYPE mood AS ENUM ('sad', 'happy')");
   execute("CREATE AGGREGATE total(integer) (sfunc = addup, stype = integer, initcond = '0')");
   // Takes the schema as a parameter so that the same lookup serves the catalog and its replica.
   auto lookup = [](Schema& schema, const std::string& name, NameClass names) {
      return schema.getNamespaces()[Schema::userNamespaceId].lookup(name, names);
   };
   EXPECT_EQ(lookup(catalog(), "total", NameClass::Function).kind, SchemaEntryKind::UserDefinedAggregate);
   EXPECT_EQ(lookup(catalog(), "pair", NameClass::Type).kind, SchemaEntryKind::Type);
   // The step function is what the aggregate uses: it cannot go alone.
   EXPECT_EQ(failureOfExecuting("DROP FUNCTION addup(integer, integer)").state, "2BP01");
   // The name alone decides: the new type has a different element and is still a duplicate.
   EXPECT_EQ(failureOfExecuting("CREATE TYPE pair AS (c integer)").state, "42710");
   // Records are replayed in the order they were kept, so an entry's dependencies are made before
   // it. The two refused statements above add nothing, since a record is kept only after its
   // statement succeeds.
   for (const std::string& record : records) replay(record);
   EXPECT_EQ(lookup(replicaCatalog(), "total", NameClass::Function).kind, SchemaEntryKind::UserDefinedAggregate);
   EXPECT_EQ(lookup(replicaCatalog(), "mood", NameClass::Type).kind, SchemaEntryKind::Type);
}

TEST_F(DefineCompiler, TheGatesAndTheCreatePrivilegeComeFirst) {
   {
      // Overrides the fixture's setting until the end of this block, so the next block starts with
      // aggregates enabled again.
      test::ScopedSetting<bool> off{udaCreationFeature, false};
      EXPECT_EQ(failureOfExecuting("CREATE AGGREGATE total(integer) (sfunc = addup, stype = integer)").state, "0A000");
   }
   {
      test::ScopedSetting<bool> off{udtCreationFeature, false};
      EXPECT_EQ(failureOfExecuting("CREATE TYPE mood AS ENUM ('sad')").state, "0A000");
   }
   // Must precede the role change, since the cases need an existing schema that bob does not own.
   execute("CREATE SCHEMA kept");
   actAsNewRole("bob");
   // Both texts carry a second fault, an unknown step function and a repeated label. Getting 42501
   // shows that the privilege is checked before either is noticed.
   const std::vector<test::Refusal> refusals = {
      {"CREATE AGGREGATE kept.total(integer) (sfunc = nosuch, stype = integer)", "42501",
       "Permission denied to create user-defined aggregate \"kept\".\"total\""},
      {"CREATE TYPE kept.mood AS ENUM ('sad', 'sad')", "42501", "permission denied to create type \"kept\".\"mood\""},
   };
   expectCompileRefusals(refusals);
}

TEST_F(DefineCompiler, CommentsNeedTheColumnAndTheOwner) {
   execute("CREATE TABLE t (a integer, b text)");
   auto& comment = compileAs<CommentStatement>("COMMENT ON COLUMN t.b IS 'the b'");
   // The column is held as a zero-based position: a is 0 and b is 1.
   EXPECT_EQ(comment.column, 1u);
   EXPECT_EQ(comment.description, std::optional<std::string>("the b"));
   run(comment);
   EXPECT_EQ(catalog().getRelations()[tableId(catalog(), Schema::userNamespaceId, "t")].attributes[1].description,
      std::optional<std::string>("the b"));
   // IS NULL compiles to an empty optional, which is distinct from an empty text.
   EXPECT_FALSE(compileAs<CommentStatement>("COMMENT ON COLUMN public.t.a IS NULL").description);
   // The last part of the name is the column and the rest is the table. So x alone is a missing
   // column, nosuch.c a missing table, and a.b.c.d.e leaves the four-part table name a.b.c.d,
   // which is one part too long.
   const std::vector<test::Refusal> refusals = {
      {"COMMENT ON COLUMN x IS 'a'", "42601", "column 'x' does not exist"},
      {"COMMENT ON COLUMN t.nosuch IS 'a'", "42601", "column 'nosuch' does not exist"},
      {"COMMENT ON COLUMN nosuch.c IS 'a'", "42601", "table \"nosuch\" does not exist"},
      {"COMMENT ON COLUMN a.b.c.d.e IS 'x'", "42601", "invalid qualified name, too many dots after \"a\".\"b\".\"c\""},
   };
   expectCompileRefusals(refusals);
   // Table t and its column a exist by now, so ownership is the only thing left to refuse, and it
   // is refused at compilation.
   actAsNewRole("bob");
   expectCompileRefusals({{"COMMENT ON COLUMN t.a IS 'mine'", "42501", "must be owner of relation \"t\""}});
}

TEST_F(DefineCompiler, ThePublicPseudoRoleIsNoTargetOfRoleStatements) {
   test::ScopedSetting<bool> authorization{authorizationSupport, true};
   // IF EXISTS does not soften the refusal: public is rejected as a name, not skipped as a missing
   // role.
   const std::vector<test::Refusal> refusals = {
      {"ALTER ROLE public NOLOGIN", "42939", "cannot use the PUBLIC pseudo-role in ALTER ROLE"},
      {"DROP ROLE public", "42939", "cannot use the PUBLIC pseudo-role in DROP ROLE"},
      {"DROP ROLE IF EXISTS public", "42939", "cannot use the PUBLIC pseudo-role in DROP ROLE"},
      {"ALTER ROLE public RENAME TO everyone", "42939", "cannot use the PUBLIC pseudo-role in ALTER ROLE ... RENAME"},
   };
   expectCompileRefusals(refusals);
   // The source role has to exist so that the refusal concerns the new name.
   run(*createRole("carol"));
   expectCompileRefusals({{"ALTER ROLE carol RENAME TO public", "42939", "role name 'public' is reserved"}});
}

}
}
