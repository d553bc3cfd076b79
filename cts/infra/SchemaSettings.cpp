// The declarations of the catalog's logging switches and experimental features.
#include "cts/infra/SchemaSettings.hpp"

#include "infra/util/LocalizedString.hpp"

namespace norda {

namespace {
// Constructs two Boolean logging switches, both off by default, and ten gates for features that
// are not yet stable. Each gate carries a name, a description, the localized text saying that the
// feature is disabled, an unlocalized reason for its being experimental, and a number. Functions,
// views, types and aggregates have one gate for creation and another for persistence, external
// tables have only a persistence gate, and sequences have a single one. The header declares the
// objects extern, so adding or renaming one means changing both files.
constexpr const char* modulePath = "cts/infra/Schema";
// The shared reason of the function, sequence, type and aggregate creation gates; the other gates
// state a specific obstacle of their own.
constexpr const char* insufficientCoverage = "Feature has insufficient test coverage.";
}

Setting<bool> logSample(SettingOptions::Public | SettingOptions::Session | SettingOptions::Mutable, "log_sample",
   "Log details about sampling (creation,check,estimates)", false);
// Lacks the Session flag that logSample carries, so the two switches do not offer the same scopes.
Setting<bool> logSchemaSerialization(SettingOptions::Public | SettingOptions::Mutable, "log_schema_serialization",
   "Log details about the Schema loading and writing", false);

// The name is written here without the experimental_ prefix under which the header lists it.
ExperimentalFeature udfCreationFeature("udf_creation", "Enables UDFs.",
   LocalizedString(modulePath, "User-defined functions are disabled."), insufficientCoverage, 814237);
ExperimentalFeature persistedUdfCreationFeature("persisted_udf_creation", "Enables creation of persisted UDFs.",
   LocalizedString(modulePath, "Persisted user-defined functions are disabled."),
   "There is no stable forward/backward-compatible on-disk-format to persist UDFs.", 847224);
ExperimentalFeature persistedExternalTablesFeature("persisted_external_tables", "Enables persisted external tables.",
   LocalizedString(modulePath, "Persisted external tables are disabled."),
   "The persistence format of external tables is still in flux and they have security issues", 880431);
ExperimentalFeature sequencesFeature("sequences", "Enables sequences.",
   LocalizedString(modulePath, "Support for sequences is disabled."), insufficientCoverage, 517260);
ExperimentalFeature viewCreationFeature("view_creation", "Enables views.", LocalizedString(modulePath, "Views are disabled."),
   "Semantics with SEARCH_PATH changes between creation and usage is unclear.", 916080);
// Separate from viewCreationFeature because the obstacles differ: that one waits on name
// resolution semantics, this one on a stable disk format.
ExperimentalFeature persistedViewCreationFeature("persisted_view_creation", "Enable persisted views.",
   LocalizedString(modulePath, "Persisted views are disabled."),
   "There is no stable forward/backward-compatible on-disk-format to persist views.", 916080);
ExperimentalFeature udtCreationFeature("udt_creation", "Enables UDTs.",
   LocalizedString(modulePath, "User-defined types are disabled."), insufficientCoverage, 893801);
ExperimentalFeature persistedUdtCreationFeature("persisted_udt_creation", "Enables persisted UDTs.",
   LocalizedString(modulePath, "Persisted user-defined types are disabled."),
   "The serialization format for UDTs is still in flux.", 879745);
ExperimentalFeature udaCreationFeature("uda_creation", "Enables user-defined aggregates (UDAs).",
   LocalizedString(modulePath, "User-defined aggregates are disabled"), insufficientCoverage, 814237);
ExperimentalFeature persistedUdaCreationFeature("persisted_uda_creation",
   "Enables creation of persisted user-defined aggregates (UDAs).",
   LocalizedString(modulePath, "User-defined aggregates are disabled"),
   "There is no stable forward/backward-compatible on-disk-format to persist UDAs.", 847224);

}
