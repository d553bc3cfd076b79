// The directory of user-defined types that the value run-times read enum labels and composite layouts from: the
// types of the calling thread's transaction's main catalog, and those of the session's own database, which a type
// word marks as such.
#pragma once

#include "rts/types/Type.hpp"
#include "cts/infra/SchemaTypes.hpp"
#include "rts/runtime/oid/UserTypeCatalog.hpp"

#include <string>

namespace norda {

class Schema;
class Transaction;
enum class UDTType : uint8_t;

class UserTypeDirectory final : public UserTypeCatalog::Directory {
   public:
   std::string typeName(uint32_t id) const override;
   std::optional<uint32_t> enumCode(uint32_t id, std::string_view label) const override;
   std::optional<std::string> enumLabel(uint32_t id, uint32_t code) const override;
   std::shared_ptr<const StructLayout> structLayout(uint32_t id) const override;

   // The one directory, installed with the database catalog.
   static const UserTypeDirectory& instance();

   // The nullable type word of the user-defined type of that number in the catalog.
   static Type typeOf(const Schema& catalog, SchemaObjectId number, UDTType kind);
   // Where a type word's user-defined type lives: its catalog and its number there.
   struct Home {
      const Schema& catalog;
      SchemaObjectId number;
   };
   static Home homeOf(Transaction& transaction, uint32_t modifier);
   // The namespace and name of a type word's user-defined type.
   struct QualifiedName {
      std::string schema;
      std::string name;
   };
   static QualifiedName nameOf(Transaction& transaction, uint32_t modifier);
};

}
