// Parameter sets: the validating set, the defaults and copies.
#include "api/Boundary.hpp"
#include "api/Parameters.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using nordaapi::Error;
using nordaapi::Parameters;

// One row of the table below. An empty sqlstate means that set() returns, a five-character code
// means an Error with this state and message, and the word "parser" is no SQLSTATE but marks a
// std::invalid_argument, whose text is not compared.
struct SetCase {
   const char* name;
   std::string key;
   std::string value;
   // Empty: accepted.
   std::string sqlstate;
   // Compared only when an Error is thrown, so accepted rows and parser rows leave it empty.
   std::string message;
};

class ParameterSetTest : public testing::TestWithParam<SetCase> {};

TEST_P(ParameterSetTest, ValidatesNameAndValue) {
   const SetCase& c = GetParam();
   Parameters set;
   // Stored first so that both catch branches can see that a refused call left the earlier value
   // in place. This matters most for EndpointUnparsable, which sets the same name again.
   set.set("endpoint", "krv.tcp://localhost:1");
   try {
      set.set(c.key, c.value);
      EXPECT_TRUE(c.sqlstate.empty()) << "accepted " << c.key;
      // The value comes back byte for byte: NORDABINARY keeps its capitals and the endpoint list
      // keeps its empty entries.
      EXPECT_EQ(set.get(c.key), c.value);
   } catch (const Error& error) {
      EXPECT_EQ(error.sqlstate(), c.sqlstate);
      EXPECT_EQ(error.message(), c.message);
      EXPECT_EQ(set.get("endpoint"), "krv.tcp://localhost:1");
   } catch (const std::invalid_argument& error) {
      EXPECT_EQ(c.sqlstate, "parser") << error.what();
      EXPECT_EQ(set.get("endpoint"), "krv.tcp://localhost:1");
   }
}

// Several rows pin a boundary. "A-b" breaks two rules, and its message shows that the minus is
// reported ahead of the capital. NordaBinary2 shows that a matching prefix is not enough, and a
// single space does not count as empty for log_config.
INSTANTIATE_TEST_SUITE_P(Cases, ParameterSetTest,
   testing::Values(SetCase{"CapitalLetter", "Endpoint", "x", "42602",
                      "Invalid parameter name: Endpoint, capital letters are not allowed in parameter names."},
      SetCase{"MinusBeforeCapital", "A-b", "x", "42602", "Invalid parameter name: A-b, minus '-' is not allowed in parameter names."},
      SetCase{"FormatInCapitals", "result_format_code", "NORDABINARY", "", ""},
      SetCase{"FormatWithMore", "result_format_code", "NordaBinary2", "22023", "The specified `result_format_code` is not supported."},
      SetCase{"LogConfigEmpty", "log_config", "", "", ""},
      SetCase{"LogConfigDefault", "log_config", "file,json,all,nordad,0", "", ""},
      SetCase{"LogConfigSpace", "log_config", " ", "22023", "Only the empty string is supported as value for the \"log_config\" parameter."},
      SetCase{"EndpointEmpty", "endpoint", "", "", ""},
      SetCase{"EndpointList", "endpoint", ",krv.tcp://a:1,,krv.pipe://./pipe/x,", "", ""},
      SetCase{"EndpointUnparsable", "endpoint", "krv.tcp://nohost", "parser", ""},
      SetCase{"EmptyName", "", "v", "", ""},
      SetCase{"AnyOtherByte", "a.b = c\xc3\xa9", "v", "", ""}),
   [](const auto& info) { return info.param.name; });

TEST(ParametersTest, SameNameTwiceKeepsLastValueInByteOrder) {
   Parameters set;
   // The names go in against their byte order, so insertion order would fail the comparison.
   // "date_style" is a prefix of the other name and therefore sorts first.
   set.set("date_style_lenient", "1");
   set.set("date_style", "a");
   set.set("date_style", "b");
   std::vector<std::string> names;
   for (const auto& [name, value] : set.all()) names.push_back(name);
   EXPECT_EQ(names, (std::vector<std::string>{"date_style", "date_style_lenient"}));
   EXPECT_EQ(set.get("date_style"), "b");
}

TEST(ParametersTest, CopiesAreIndependent) {
   norda_parameters_t* source = nullptr;
   ASSERT_EQ(norda_create_instance_parameters(&source, false), nullptr);
   EXPECT_TRUE(source->parameters.all().empty());
   norda_parameters_t* copy = norda_parameters_copy(source);
   // Each set gets a name that the other lacks, so shared storage would show in either direction.
   ASSERT_EQ(norda_parameters_set(copy, "a", "1"), nullptr);
   ASSERT_EQ(norda_parameters_set(source, "b", "2"), nullptr);
   EXPECT_FALSE(source->parameters.contains("a"));
   EXPECT_FALSE(copy->parameters.contains("b"));
   norda_parameters_destroy(copy);
   norda_parameters_destroy(source);
}

TEST(ParametersTest, InstanceDefaultsHoldWorkingDirectory) {
   norda_parameters_t* set = nullptr;
   ASSERT_EQ(norda_create_instance_parameters(&set, true), nullptr);
   const auto& all = set->parameters.all();
   // Pins the number of defaults: adding or dropping one means changing this line too.
   EXPECT_EQ(all.size(), 7u);
   EXPECT_EQ(set->parameters.get("init_user"), "korvane_internal_user");
   EXPECT_EQ(set->parameters.get("no_password"), "true");
   EXPECT_EQ(set->parameters.get("log_dir"), std::filesystem::current_path().string());
   norda_parameters_destroy(set);
}

TEST(ParametersTest, FailedSetThroughExportKeepsOut) {
   norda_parameters_t* set = nullptr;
   ASSERT_EQ(norda_create_instance_parameters(&set, false), nullptr);
   // The exported function hands the failure back as an object, which the caller must destroy,
   // while a null result means success.
   norda_error_t* error = norda_parameters_set(set, "A", "x");
   ASSERT_NE(error, nullptr);
   EXPECT_EQ(static_cast<Error*>(error)->contextId(), 0xcab17a1bu);
   norda_error_destroy(error);
   // A null name is answered with an error as well, and the check at the end shows that neither
   // failed call left an entry.
   error = norda_parameters_set(set, nullptr, "x");
   ASSERT_NE(error, nullptr);
   EXPECT_EQ(static_cast<Error*>(error)->sqlstate(), "22023");
   norda_error_destroy(error);
   EXPECT_TRUE(set->parameters.all().empty());
   norda_parameters_destroy(set);
}

}
