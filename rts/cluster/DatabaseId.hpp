// The identifier of one database: a file path (unowned) or a database name (owned, optionally local to a workspace).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace norda {

namespace logging {
class Log;
}

// The key of the database registry and the subject of every registry message and record.
class DatabaseId {
   public:
   enum class Ownership : uint32_t {
      // The name is the storage path of a database file.
      Unowned = 0,
      // The name is a database name: the cluster's without a workspace, the workspace's with one.
      Owned = 1,
   };

   // Takes an optional "norda.db:" or "norda.file:" prefix off the text and checks the name
   // against what its ownership allows. Throws norda::RuntimeException: 42P12 for an unowned
   // identifier with a workspace, 42602 for a character an owned name may not contain.
   DatabaseId(std::string text, std::optional<std::string> workspace);

   Ownership getOwnership() const { return ownership; }
   const std::string& getName() const { return name; }
   const std::optional<std::string>& getWorkspace() const { return workspace; }
   bool isLocal() const { return workspace.has_value(); }

   // The quoted form for messages, such as "norda.db:sales"(workspace "ws").
   std::string toString() const;
   // The value object {"workspace", "name", "ownership"}; the caller has written the key.
   void writeTo(logging::Log& log) const;

   // Name and workspace decide; the ownership does not.
   bool operator==(const DatabaseId& other) const { return name == other.name && workspace == other.workspace; }
   uint64_t hash() const noexcept;

   private:
   Ownership ownership = Ownership::Unowned;
   std::string name;
   std::optional<std::string> workspace;
};

// "norda.file" or "norda.db".
const char* ownershipText(DatabaseId::Ownership ownership);

}

template <>
struct std::hash<norda::DatabaseId> {
   size_t operator()(const norda::DatabaseId& id) const noexcept { return id.hash(); }
};
