// Tests of the built-in function name tables: sizes, categories, synonyms and the dialect's codes.
#include "ir/BuiltinFunctionNames.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <map>

using namespace norda;

namespace {

using C = BuiltinFunctionCategory;

TEST(BuiltinFunctionNames, TablesHoldEveryNameInLowerCase) {
   EXPECT_EQ(pgCatalogFunctionNames().size(), 251u);
   EXPECT_EQ(calculationDialectFunctionNames().size(), 40u);
   std::map<C, int> perCategory;
   for (const auto& [name, code] : pgCatalogFunctionNames()) {
      ++perCategory[builtinFunctionCategory(code)];
      EXPECT_EQ(code >> 16, 0u) << name;
      for (char c : name) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(c))) << name;
   }
   EXPECT_EQ(perCategory, (std::map<C, int>{{C::Scalar, 182}, {C::Aggregate, 25}, {C::Window, 26}, {C::Table, 15},
                                             {C::OrderedSetAggregate, 3}}));
   for (const auto& [name, code] : calculationDialectFunctionNames())
      EXPECT_EQ(builtinFunctionCategory(code), C::Scalar) << name;
}

TEST(BuiltinFunctionNames, SynonymsShareACode) {
   const auto& pg = pgCatalogFunctionNames();
   struct Case {
      const char* a;
      const char* b;
      uint32_t code;
   } cases[] = {
      {"ceiling", "ceil", builtinFunctionCode(C::Scalar, 20)},
      {"stddev", "stddev_samp", builtinFunctionCode(C::Aggregate, 5)},
      {"any", "bool_or", builtinFunctionCode(C::Aggregate, 15)},
      {"some", "bool_or", builtinFunctionCode(C::Aggregate, 15)},
      {"generate_series", "sequence", builtinFunctionCode(C::Table, 10)},
      {"length", "char_length", builtinFunctionCode(C::Scalar, 82)},
      {"left", "ltrunc", builtinFunctionCode(C::Scalar, 81)},
      {"right", "rtrunc", builtinFunctionCode(C::Scalar, 133)},
      {"pg_table_size", "pg_total_relation_size", builtinFunctionCode(C::Scalar, 230)},
      {"pg_operator_is_visible", "pg_ts_config_is_visible", builtinFunctionCode(C::Scalar, 233)},
   };
   for (const Case& c : cases) {
      EXPECT_EQ(pg.at(c.a), c.code) << c.a;
      EXPECT_EQ(pg.at(c.b), c.code) << c.b;
   }
   EXPECT_EQ(pg.at("mode"), builtinFunctionCode(C::OrderedSetAggregate, 0));
   EXPECT_EQ(pg.at("row_number"), builtinFunctionCode(C::Window, 25));
   EXPECT_EQ(builtinFunctionNumber(pg.at("width_bucket")), 182u);
}

TEST(BuiltinFunctionNames, TheDialectSharesSomeScalarCodesAndHasItsOwnForOthers) {
   const auto& pg = pgCatalogFunctionNames();
   const auto& dialect = calculationDialectFunctionNames();
   EXPECT_EQ(dialect.at("left"), builtinFunctionCode(C::Scalar, 157));
   EXPECT_NE(dialect.at("left"), pg.at("left"));
   EXPECT_EQ(dialect.at("make_line"), pg.at("geo_make_line"));
   EXPECT_EQ(dialect.at("make_point"), pg.at("geo_make_point"));
   EXPECT_EQ(dialect.at("geo_buffer"), pg.at("geo_buffer"));
   EXPECT_EQ(dialect.at("geo_distance"), pg.at("geo_distance"));
   for (const char* own : {"acos", "ascii", "asin", "cot", "ln", "log", "make_date", "make_time", "power",
                           "regexp_replace", "right", "round", "split_part", "sqrt"})
      EXPECT_NE(dialect.at(own), pg.at(own)) << own;
   EXPECT_EQ(dialect.at("to_datetime"), builtinFunctionCode(C::Scalar, 172));
}

}
