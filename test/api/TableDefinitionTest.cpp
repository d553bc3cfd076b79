// Table definitions: modifiers, type texts and the generated SQL.
#include "api/Error.hpp"
#include "api/TableDefinition.hpp"

#include <gtest/gtest.h>

namespace {

using nordaapi::TableDefinition;

TEST(TableDefinitionTest, ModifierArithmetic) {
   // The precision sits in the upper 16 bits and the scale in the lower ones, plus an offset of 4:
   // 18 * 65536 + 3 + 4 = 1179655. String modifiers are the length plus the same 4.
   EXPECT_EQ(norda_encode_numeric_modifier(18, 3), 1179655);
   EXPECT_EQ(norda_get_precision_from_modifier(1179655), 18);
   EXPECT_EQ(norda_get_scale_from_modifier(1179655), 3);
   EXPECT_EQ(norda_encode_string_modifier(100), 104);
   EXPECT_EQ(norda_get_max_length_from_modifier(104), 100);
   // From -1 to 3 a modifier means that no length, precision or scale is given.
   for (int32_t none : {-1, 0, 1, 2, 3}) {
      EXPECT_EQ(norda_get_max_length_from_modifier(none), -1);
      EXPECT_EQ(norda_get_precision_from_modifier(none), -1);
      EXPECT_EQ(norda_get_scale_from_modifier(none), -1);
   }
   EXPECT_EQ(norda_get_max_length_from_modifier(4), 0);
   // Below -1 the offset is subtracted again: -2 - 4 = -6, so callers cannot take -1 as the only
   // negative result.
   EXPECT_EQ(norda_get_max_length_from_modifier(-2), -6);
}

TEST(TableDefinitionTest, TypeTextsAndOids) {
   TableDefinition definition("t", NORDA_PERMANENT, false);
   definition.AddColumn("n", NORDA_NUMERIC, 1179655, "", true);
   definition.AddColumn("v", NORDA_VARCHAR, 104, "", true);
   // Modifier 5 means length 1, and a CHAR of that length gets type OID 18 instead of the 1042
   // used for longer ones. Both still read as CHAR in the type text.
   definition.AddColumn("c1", NORDA_CHAR, 5, "", true);
   definition.AddColumn("c10", NORDA_CHAR, 14, "", true);
   definition.AddColumn("id", NORDA_BIGINT, -1, "", false);
   EXPECT_EQ(nordaapi::typeText(definition.columns[0]), "NUMERIC(18,3)");
   EXPECT_EQ(nordaapi::typeText(definition.columns[1]), "VARCHAR(100)");
   EXPECT_EQ(definition.columns[2].typeOid, 18u);
   EXPECT_EQ(nordaapi::typeText(definition.columns[2]), "CHAR(1)");
   EXPECT_EQ(definition.columns[3].typeOid, 1042u);
   EXPECT_EQ(nordaapi::typeText(definition.columns[3]), "CHAR(10)");
   EXPECT_EQ(nordaapi::typeText(definition.columns[4]), "BIGINT NOT NULL");
   EXPECT_EQ(nordaapi::typeTagOfOid(18), NORDA_CHAR);
   EXPECT_EQ(nordaapi::typeTagOfOid(1184), NORDA_TIMESTAMPTZ);
   EXPECT_EQ(nordaapi::typeTagOfOid(99999), NORDA_UNSUPPORTED);
}

TEST(TableDefinitionTest, CreateStatements) {
   // The empty database name is left out of the qualified name, just as the empty schema is for
   // the temporary table below.
   TableDefinition definition("", "public", "t", NORDA_PERMANENT, false);
   definition.AddColumn("a", NORDA_INT, -1, "", true);
   definition.AddColumn("b", NORDA_TEXT, -1, "en_US_CI", false);
   // NOT NULL precedes COLLATE, and a nullable column gets no word at all.
   EXPECT_EQ(definition.CreateStatement(true),
      "CREATE TABLE IF NOT EXISTS \"public\".\"t\" (\"a\" INT, \"b\" TEXT NOT NULL COLLATE \"en_US_CI\");");
   TableDefinition temporary("d", "", "t", NORDA_TEMPORARY, false);
   EXPECT_EQ(temporary.CreateStatement(false), "CREATE TEMPORARY TABLE \"d\".\"t\" ();");
   // The stream is named by the table alone, without the database. The text is compared exactly,
   // including the two spaces before the WITH part.
   EXPECT_EQ(temporary.CreateStreamStatement("d", "", "", false),
      "CREATE BOUNDED EXTERNAL STREAM \"t\" ()  (WITH (FORMAT NORDABINARY, SANITIZE));");
   EXPECT_EQ(definition.ColumnNameList(), "\"a\", \"b\"");
}

TEST(TableDefinitionTest, UnsupportedColumnHasNoText) {
   TableDefinition definition("t", NORDA_PERMANENT, false);
   // Adding the column succeeds; the type is refused only once a statement needs its text.
   definition.AddColumn("x", NORDA_UNSUPPORTED, -1, "", true);
   try {
      definition.CreateStatement(false);
      FAIL();
   } catch (const nordaapi::Error& error) {
      EXPECT_EQ(error.message(), "`type` `NORDA_UNSUPPORTED` has no string representation");
      EXPECT_EQ(error.contextId(), 0x6f86ef7bu);
   }
}

TEST(TableDefinitionTest, ExportsIndexAndQuote) {
   norda_table_definition_t* definition = norda_create_table_definition(nullptr, "s", "t", NORDA_PERMANENT, false);
   ASSERT_NE(definition, nullptr);
   ASSERT_EQ(norda_table_definition_add_column(definition, "Name", NORDA_TEXT, -1, nullptr, true), nullptr);
   EXPECT_EQ(norda_table_definition_column_index(definition, "Name"), 0u);
   // The lookup is case-sensitive, and a miss returns the number of columns, here 1, which is no
   // valid index. Callers must compare against the count.
   EXPECT_EQ(norda_table_definition_column_index(definition, "name"), 1u);
   EXPECT_STREQ(norda_table_definition_database_name(definition), "");
   norda_table_definition_t* copy = nullptr;
   ASSERT_EQ(norda_copy_table_definition(definition, &copy), nullptr);
   // Destroyed before the copy is read, so the copy has to own its strings.
   norda_destroy_table_definition(definition);
   EXPECT_STREQ(norda_table_definition_column_name(copy, 0), "Name");
   norda_destroy_table_definition(copy);
   char target[8] = "zzzzzzz";
   // The result is the size needed: three characters, one more for the doubled quote and two
   // enclosing quotes make 6.
   EXPECT_EQ(norda_quote_sql_identifier(target, 0, "a\"b", 3), 6u);
   EXPECT_EQ(target[0], 'z');
   // One byte short: the size is still returned and nothing is written, not even a part.
   EXPECT_EQ(norda_quote_sql_identifier(target, 5, "a\"b", 3), 6u);
   EXPECT_EQ(target[0], 'z');
   EXPECT_EQ(norda_quote_sql_identifier(target, 6, "a\"b", 3), 6u);
   // The seventh byte is still the filler, so no terminating zero is added and callers must go by
   // the returned length.
   EXPECT_EQ(std::string(target, 7), "\"a\"\"b\"z");
   EXPECT_EQ(norda_quote_sql_literal(target, 8, "", 0), 2u);
}

}
