// Registration of the statement compiler's settings: query logging, spooling operators, the
// defaults of new tables and the experimental features the compiler gates.
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/DdlSettings.hpp"

#include "cts/infra/CatalogJSON.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Setting.hpp"

namespace norda {

namespace {
// Defines the namespace-scope objects through which the statement compiler's behavior is
// configured. A Setting carries its option bits, name, description and default; an
// ExperimentalFeature carries its name, description, the message for the disabled state, a reason
// and a number. They are constructed during static initialization, and the constants here are
// constexpr, so they are ready before any of those constructors run.
constexpr uint32_t publicSessionMutable = SettingOptions::Public | SettingOptions::Session | SettingOptions::Mutable;
constexpr const char* modulePath = "cts/compiler/Compiler";
}

// On by default, unlike the timing and plan logging settings below.
Setting<bool> logQueries(publicSessionMutable, "log_queries", "Log queries?", true);
Setting<bool> logTiming(publicSessionMutable, "log_timing", "Log query timings?", false);
// Has neither the Public nor the Session bit. While it is off, compileSelectInto refuses the
// statement with 0A000.
Setting<bool> enableSelectInto(SettingOptions::Mutable, "enable_select_into", "Enables the usage of SELECT INTO", false);
Setting<bool> logQueryPlans(publicSessionMutable, "log_query_plans", "Log query plans?", false);
// Sessions take their use_spooling_operators from here.
Setting<bool> defaultUseSpoolingOperators(SettingOptions::Mutable, "default_use_spooling_operators",
   "Default value for the 'use_spooling_operators' session setting (for new sessions).", false);
// Not Mutable, unlike the other settings here.
Setting<bool> defaultNullTracking(SettingOptions::Public, "default_null_tracking", "The default value for COUNTNULLS for newly created tables.",
   true);
// The value is an enum, so an EnumMapperSettingInterpreter is handed over to translate between
// RelationType and the setting's text.
Setting<RelationType> defaultRelationLayout(SettingOptions::Public | SettingOptions::Mutable, "default_relation_layout",
   "Default relation layout when creating a table (values: columndynamic, block)", RelationType::Block,
   std::make_unique<EnumMapperSettingInterpreter<RelationType>>());

// Feature names are written without their prefix: "savepoint" here is the setting
// experimental_savepoint.
ExperimentalFeature savepointFeature("savepoint", "Enables savepoints.",
   LocalizedString(modulePath, "Savepoints are disabled."),
   "Savepoints do not yet return attached databases to their earlier state.", 0);
ExperimentalFeature indexCreationFeature("index_creation", "Enables creation of indices.",
   LocalizedString(modulePath, "Index support is disabled."), "Feature has insufficient test coverage.", 640131);
// Concerns non-temporary tables only, because the doubt is about the stored format of these types.
ExperimentalFeature dataTypePersistenceFeature("data_type_persistence",
   "Allows creation of non-temporary tables with types int2vector, oidvector, arrays and user-defined types.",
   LocalizedString(modulePath, "Creation of non-temporary tables not allowed with the given data type."),
   "Persistence format of the data type is still in flux.", 879745);
ExperimentalFeature storageOptionsFeature("storage_options", "Allows to specify storage options.",
   LocalizedString(modulePath, "Support for storage options is disabled."),
   "We don't want users to tweak storage options. For now just trust the defaults.", 0);
ExperimentalFeature continuousViewsFeature("continuous_views", "Enables the creation of continuous views.",
   LocalizedString(modulePath, "Continuous views are disabled."), "Feature is not implemented yet.", 984659);
ExperimentalFeature tablePartitionedFeature("table_partitioned", "Enables partition options for CREATE TABLE",
   LocalizedString(modulePath, "Partition options are disabled for CREATE TABLE."), "Insufficient test coverage: ",
   878133);
// Gates the same columndynamic layout that default_relation_layout lists among its values.
ExperimentalFeature layoutColumnDynamicFeature("layout_columndynamic", "Enables table layout columndynamic",
   LocalizedString(modulePath, "Layout 'columndynamic' is disabled."),
   "Insufficient test coverage. This layout also requires much memory for large columns.", 876959);

}
