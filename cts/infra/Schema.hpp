// The catalog of one database. So far: its kind, the visibility error of its entries and the
// checks of the experimental features that gate the objects users create in it.
#pragma once

#include <cstdint>

namespace norda {

// How a catalog is stored; a session catalog (the one holding pg_temp) is transient.
enum class SchemaKind : uint32_t { Persisted = 1, Session = 2, System = 3, Script = 4 };

class Schema {
   public:
   explicit Schema(SchemaKind kind) noexcept : kind(kind) {}
   Schema(const Schema&) = delete;
   Schema& operator=(const Schema&) = delete;

   SchemaKind getKind() const noexcept { return kind; }
   bool isTransient() const noexcept { return kind == SchemaKind::Session; }

   // Called first by the statements that create such objects in this catalog; each throws 0A000
   // with the message of the first feature it needs that is off. Objects of a transient catalog
   // need only the creation feature; persisted ones also the persistence feature, whose error
   // carries a hint towards pg_temp. Sequences need their feature in every catalog; external
   // tables need one only outside a transient catalog.
   void checkExperimentalFlagForFunction() const;
   void checkExperimentalFlagForView() const;
   void checkExperimentalFlagForType() const;
   void checkExperimentalFlagForUserDefinedAggregate() const;
   void checkExperimentalFlagForExternalTable() const;
   void checkExperimentalFlagForSequence() const;

   // log_sample as the session of the calling thread's transaction sees it; the global value
   // without one.
   static bool shouldLogSample();

   private:
   SchemaKind kind;
};

}
