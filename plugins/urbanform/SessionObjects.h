// Host objects made through the session for one call and given back when the holder goes out of scope.
#pragma once

#include "plugins/urbanform/HostInterface.h"

#include <string>

namespace urbanform {

/// A HostString made by the session; released on every exit path.
class SessionString {
   public:
   explicit SessionString(qlx::v1_1::HostSession& session) : session(session), string(session.createString()) {}
   SessionString(qlx::v1_1::HostSession& session, const std::string& text) : SessionString(session) {
      string->set(text.data(), text.size());
   }
   SessionString(const SessionString&) = delete;
   SessionString& operator=(const SessionString&) = delete;
   ~SessionString() { session.destroyString(string); }

   qlx::v1_1::HostString& operator*() const { return *string; }
   qlx::v1_1::HostString* operator->() const { return string; }
   std::string value() const { return std::string(string->text(), string->length()); }

   private:
   qlx::v1_1::HostSession& session;
   qlx::v1_1::HostString* string;
};

/// A HostStringList made by the session; released on every exit path.
class SessionStringList {
   public:
   explicit SessionStringList(qlx::v1_1::HostSession& session) : session(session), list(session.createStringList()) {}
   SessionStringList(const SessionStringList&) = delete;
   SessionStringList& operator=(const SessionStringList&) = delete;
   ~SessionStringList() { session.destroyStringList(list); }

   qlx::v1_1::HostStringList& operator*() const { return *list; }
   qlx::v1_1::HostStringList* operator->() const { return list; }

   private:
   qlx::v1_1::HostSession& session;
   qlx::v1_1::HostStringList* list;
};

/// A HostFeature made by the session; released on every exit path unless released to a new owner.
class SessionFeature {
   public:
   explicit SessionFeature(qlx::v1_1::HostSession& session) : session(session), feature(session.createFeature()) {}
   SessionFeature(const SessionFeature&) = delete;
   SessionFeature& operator=(const SessionFeature&) = delete;
   ~SessionFeature() { session.destroyFeature(feature); }

   qlx::v1_1::HostFeature& operator*() const { return *feature; }
   qlx::v1_1::HostFeature* operator->() const { return feature; }
   qlx::v1_1::HostFeature* release() {
      qlx::v1_1::HostFeature* released = feature;
      feature = nullptr;
      return released;
   }

   private:
   qlx::v1_1::HostSession& session;
   qlx::v1_1::HostFeature* feature;
};

/// A geometry made through the factory that has no owner yet: destroyed unless released.
class PendingGeometry {
   public:
   PendingGeometry(qlx::v1_1::HostGeometryFactory& factory, qlx::v1_1::HostGeometry* geometry)
       : factory(factory), geometry(geometry) {}
   PendingGeometry(const PendingGeometry&) = delete;
   PendingGeometry& operator=(const PendingGeometry&) = delete;
   ~PendingGeometry() {
      if (geometry) factory.destroyGeometry(geometry);
   }

   qlx::v1_1::HostGeometry* get() const { return geometry; }
   qlx::v1_1::HostGeometry* operator->() const { return geometry; }
   void reset(qlx::v1_1::HostGeometry* replacement) {
      if (geometry) factory.destroyGeometry(geometry);
      geometry = replacement;
   }
   qlx::v1_1::HostGeometry* release() {
      qlx::v1_1::HostGeometry* released = geometry;
      geometry = nullptr;
      return released;
   }

   private:
   qlx::v1_1::HostGeometryFactory& factory;
   qlx::v1_1::HostGeometry* geometry;
};

}  // namespace urbanform
