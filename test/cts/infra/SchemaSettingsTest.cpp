// Tests of the catalog's settings: their declarations and the experimental-feature checks that
// gate user-defined objects in transient and persisted catalogs.
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaSettings.hpp"
#include "infra/util/GlobalSettings.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <string>
#include <vector>

namespace norda {
namespace {

// Checks the boolean settings of the catalog: how they are registered, when an experimental
// feature may be switched on, and which features each check of Schema demands for a given kind of
// catalog. The settings are global to the process, so a value changed by one test would reach the
// next. The fixture therefore resets the features in this array after each test, and the check
// table also resets them before each row. A check reports refusal by throwing, which outcomeOf
// turns into a value that can be compared.
ExperimentalFeature* const allFeatures[] = {&udfCreationFeature, &persistedUdfCreationFeature,
   &persistedExternalTablesFeature, &sequencesFeature, &viewCreationFeature, &persistedViewCreationFeature,
   &udtCreationFeature, &persistedUdtCreationFeature, &udaCreationFeature, &persistedUdaCreationFeature};

class SchemaSettingsTest : public testing::Test {
   protected:
   // googletest runs this even after a failed ASSERT has left the test early, so a test that stops
   // halfway still hands on default values.
   void TearDown() override {
      for (ExperimentalFeature* feature : allFeatures) feature->resetToDefault();
      // The permission is a plain static flag outside the settings, so resetting the features does
      // not touch it.
      ExperimentalFeature::enablingAllowed = false;
   }
};

// The default value stands for a check that passed. The flag is separate from the texts so that a
// failure with empty texts would still count as one.
struct Outcome {
   bool failed = false;
   std::string state;
   std::string message;
   std::string hint;
};

// Only RuntimeException becomes an outcome. Another exception leaves this function and fails the
// test in googletest, so it cannot pass for an expected refusal.
Outcome outcomeOf(const std::function<void()>& check) {
   try {
      check();
   } catch (const RuntimeException& error) {
      return {true, toString(error.state), error.message.original(), error.hint.original()};
   }
   return {};
}

TEST_F(SchemaSettingsTest, TheSettingsAreRegisteredWithTheirNamesOptionsAndDescriptions) {
   struct Case {
      const char* name;
      uint32_t options;
      const char* description;
   };
   const Case cases[] = {
      {"log_sample", 7, "Log details about sampling (creation,check,estimates)"},
      {"log_schema_serialization", 5, "Log details about the Schema loading and writing"},
      {"experimental_udf_creation", 4, "Enables UDFs."},
      {"experimental_persisted_udf_creation", 4, "Enables creation of persisted UDFs."},
      {"experimental_persisted_external_tables", 4, "Enables persisted external tables."},
      {"experimental_sequences", 4, "Enables sequences."},
      {"experimental_view_creation", 4, "Enables views."},
      {"experimental_persisted_view_creation", 4, "Enable persisted views."},
      {"experimental_udt_creation", 4, "Enables UDTs."},
      {"experimental_persisted_udt_creation", 4, "Enables persisted UDTs."},
      {"experimental_uda_creation", 4, "Enables user-defined aggregates (UDAs)."},
      {"experimental_persisted_uda_creation", 4, "Enables creation of persisted user-defined aggregates (UDAs)."},
   };
   for (const Case& c : cases) {
      // The cast gives null both for an unknown name and for a setting of another type, so the
      // assertion below covers registration and type together.
      auto* setting = dynamic_cast<Setting<bool>*>(GlobalSettings::lookupSetting(c.name));
      // ASSERT rather than EXPECT, because the following lines dereference the pointer. A failure
      // here also ends the test for the remaining rows.
      ASSERT_NE(setting, nullptr) << c.name;
      // The bits are compared as a whole, so an additional option fails as surely as a missing
      // one: 7 and 5 differ only in the bit of value 2.
      EXPECT_EQ(setting->getOptions().bits, c.options) << c.name;
      EXPECT_STREQ(setting->getDescription(), c.description) << c.name;
      // Expects the default, and so also depends on earlier tests in the same process having
      // restored what they changed.
      EXPECT_FALSE(setting->get()) << c.name;
   }
}

TEST_F(SchemaSettingsTest, EachCheckNeedsItsFeaturesInTurn) {
   using Check = std::function<void(const Schema&)>;
   // For views, functions, types and aggregates the general feature is tested first and suffices
   // for a Session catalog; other kinds then need the persisted feature as well. With only
   // viewCreationFeature on, a view passes in Session and fails in Persisted. A Script catalog is
   // treated like a persisted one. External tables need a feature only outside Session, and
   // sequences need the same one in both kinds shown.
   struct Case {
      const char* what;
      // Holding the checks as std::function lets one loop run them all against the row's schema.
      Check check;
      SchemaKind catalog;
      // Lists what is on for this row alone; features not listed are at their defaults.
      std::vector<ExperimentalFeature*> enabled;
      const char* message; // null: the check passes
      const char* hint;
   };
   const char* functionHint = "You may create a temporary user-defined function instead (`CREATE FUNCTION pg_temp.<name> ...`)";
   const char* viewHint = "You may create a temporary view instead (`CREATE VIEW pg_temp.<name> ...`)";
   const char* typeHint = "You can use temporary user-defined types instead.";
   // Aggregates give the same message whether the general or the persisted feature is missing, so
   // this hint is the only thing that tells the two refusals apart.
   const char* aggregateHint =
      "You may create a temporary user-defined aggregate instead (`CREATE AGGREGATE pg_temp.<name> ...`)";
   const Case cases[] = {
      {"view, defaults", &Schema::checkExperimentalFlagForView, SchemaKind::Persisted, {}, "Views are disabled.", ""},
      {"view, temporary", &Schema::checkExperimentalFlagForView, SchemaKind::Session, {&viewCreationFeature}, nullptr, ""},
      {"view, persisted", &Schema::checkExperimentalFlagForView, SchemaKind::Persisted, {&viewCreationFeature},
         "Persisted views are disabled.", viewHint},
      {"view, both", &Schema::checkExperimentalFlagForView, SchemaKind::Persisted,
         {&viewCreationFeature, &persistedViewCreationFeature}, nullptr, ""},
      {"function, temporary, off", &Schema::checkExperimentalFlagForFunction, SchemaKind::Session, {},
         "User-defined functions are disabled.", ""},
      {"function, persisted", &Schema::checkExperimentalFlagForFunction, SchemaKind::Persisted, {&udfCreationFeature},
         "Persisted user-defined functions are disabled.", functionHint},
      {"function, script", &Schema::checkExperimentalFlagForFunction, SchemaKind::Script, {&udfCreationFeature},
         "Persisted user-defined functions are disabled.", functionHint},
      {"type, persisted", &Schema::checkExperimentalFlagForType, SchemaKind::Persisted, {&udtCreationFeature},
         "Persisted user-defined types are disabled.", typeHint},
      {"type, temporary, off", &Schema::checkExperimentalFlagForType, SchemaKind::Session, {},
         "User-defined types are disabled.", ""},
      {"aggregate, persisted", &Schema::checkExperimentalFlagForUserDefinedAggregate, SchemaKind::Persisted,
         {&udaCreationFeature}, "User-defined aggregates are disabled", aggregateHint},
      {"aggregate, off", &Schema::checkExperimentalFlagForUserDefinedAggregate, SchemaKind::Persisted, {},
         "User-defined aggregates are disabled", ""},
      {"external table, temporary", &Schema::checkExperimentalFlagForExternalTable, SchemaKind::Session, {}, nullptr, ""},
      {"external table, persisted", &Schema::checkExperimentalFlagForExternalTable, SchemaKind::Persisted, {},
         "Persisted external tables are disabled.", ""},
      {"external table, system", &Schema::checkExperimentalFlagForExternalTable, SchemaKind::System,
         {&persistedExternalTablesFeature}, nullptr, ""},
      {"sequence, temporary", &Schema::checkExperimentalFlagForSequence, SchemaKind::Session, {},
         "Support for sequences is disabled.", ""},
      {"sequence, persisted, on", &Schema::checkExperimentalFlagForSequence, SchemaKind::Persisted, {&sequencesFeature},
         nullptr, ""},
   };
   for (const Case& c : cases) {
      // Without this a feature would leak into later rows: "type, persisted" turns on
      // udtCreationFeature, and the next row expects types to be off.
      for (ExperimentalFeature* feature : allFeatures) feature->resetToDefault();
      // setAnyValue turns the feature on without enablingAllowed being set, which setFromValue
      // would refuse.
      for (ExperimentalFeature* feature : c.enabled) feature->setAnyValue(std::any(true));
      Schema schema("feature_checks", c.catalog);
      Outcome outcome = outcomeOf([&] { c.check(schema); });
      // A null message marks a row that must pass; the expectations after this block describe a
      // failure and would not fit it.
      if (!c.message) {
         EXPECT_FALSE(outcome.failed) << c.what << ": " << outcome.message;
         continue;
      }
      EXPECT_TRUE(outcome.failed) << c.what;
      // 0A000 is the SQLSTATE for a feature that is not supported.
      EXPECT_EQ(outcome.state, "0A000") << c.what;
      EXPECT_EQ(outcome.message, c.message) << c.what;
      // The hint is compared even when empty: with the general feature off, a temporary object
      // would be refused too, so none may be suggested.
      EXPECT_EQ(outcome.hint, c.hint) << c.what;
   }
}

TEST_F(SchemaSettingsTest, AFeatureIsSwitchedOnOnlyWhenExperimentalFeaturesAreAllowed) {
   // Assigns from text with command-line provenance, the route that respects enablingAllowed.
   auto assign = [](const char* text) {
      return udfCreationFeature.setFromValue(SettingValue(std::string(text), SettingProvenance::Cli, ""));
   };
   auto refused = assign("true");
   // Must stop on an unexpected success, since the next line dereferences the message.
   ASSERT_FALSE(refused.isSuccess());
   EXPECT_STREQ(refused.message->original(), "Setting is not allowed to be enabled.");
   EXPECT_FALSE(udfCreationFeature.get());
   // The permission guards only switching on; assigning false succeeds without it.
   EXPECT_TRUE(assign("false").isSuccess());
   ExperimentalFeature::enablingAllowed = true;
   EXPECT_TRUE(assign("true").isSuccess());
   EXPECT_TRUE(udfCreationFeature.get());
}

TEST_F(SchemaSettingsTest, SampleLoggingWithoutASessionFollowsTheGlobalValue) {
   EXPECT_FALSE(Schema::shouldLogSample());
   logSample.setAnyValue(std::any(true));
   EXPECT_TRUE(Schema::shouldLogSample());
   // logSample is not in allFeatures, so TearDown would leave it on. The EXPECT above does not end
   // the test when it fails, so this reset is still reached.
   logSample.resetToDefault();
   EXPECT_FALSE(Schema::shouldLogSample());
}

}
}
