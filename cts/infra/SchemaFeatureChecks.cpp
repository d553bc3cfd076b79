// The catalog's checks of the experimental features that gate user-defined objects.
#include "cts/infra/Schema.hpp"

#include "cts/infra/SchemaSettings.hpp"
#include "infra/util/LocalizedString.hpp"
#include "rts/runtime/session/Session.hpp"

namespace norda {

namespace {

// Gates the creation of user-defined objects on experimental features, with the outcome depending
// on whether the catalog is transient. Functions, views, types and aggregates share one two-step
// helper; external tables and sequences each make a single check of their own.
constexpr const char* modulePath = "cts/infra/Schema";

// The creation feature, then outside a transient catalog the persistence feature with its hint.
void checkCreationAndPersistence(const Schema& schema, const ExperimentalFeature& creation,
   const ExperimentalFeature& persistence, const char* hint) {
   // Checked first and in every catalog: a view in a transient catalog needs viewCreationFeature
   // alone, while elsewhere it needs persistedViewCreationFeature as well. The hint goes only with
   // the second check, since it suggests the temporary form.
   creation.ensureEnabled(LocalizedString());
   if (!schema.isTransient()) persistence.ensureEnabled(LocalizedString(modulePath, hint));
}

}

void Schema::checkExperimentalFlagForFunction() const {
   checkCreationAndPersistence(*this, udfCreationFeature, persistedUdfCreationFeature,
      "You may create a temporary user-defined function instead (`CREATE FUNCTION pg_temp.<name> ...`)");
}

void Schema::checkExperimentalFlagForView() const {
   checkCreationAndPersistence(*this, viewCreationFeature, persistedViewCreationFeature,
      "You may create a temporary view instead (`CREATE VIEW pg_temp.<name> ...`)");
}

void Schema::checkExperimentalFlagForType() const {
   checkCreationAndPersistence(*this, udtCreationFeature, persistedUdtCreationFeature,
      "You can use temporary user-defined types instead.");
}

void Schema::checkExperimentalFlagForUserDefinedAggregate() const {
   checkCreationAndPersistence(*this, udaCreationFeature, persistedUdaCreationFeature,
      "You may create a temporary user-defined aggregate instead (`CREATE AGGREGATE pg_temp.<name> ...`)");
}

void Schema::checkExperimentalFlagForExternalTable() const {
   // No creation feature is consulted here, so a transient catalog passes without any check.
   if (!isTransient()) persistedExternalTablesFeature.ensureEnabled(LocalizedString());
}

// Unlike the other checks, this one ignores isTransient, so temporary sequences need the feature
// too.
void Schema::checkExperimentalFlagForSequence() const { sequencesFeature.ensureEnabled(LocalizedString()); }

bool Schema::shouldLogSample() { return Session::getBoolSetting(Session::tryGetCurrent(), logSample); }

}
