// The directory of user-defined types that the value run-times read enum labels and composite layouts from: the
// types of the calling thread's transaction's main catalog.
#pragma once

#include "rts/runtime/UserTypeCatalog.hpp"

namespace norda {

class UserTypeDirectory final : public UserTypeCatalog::Directory {
   public:
   std::string typeName(uint32_t id) const override;
   std::optional<uint32_t> enumCode(uint32_t id, std::string_view label) const override;
   std::optional<std::string> enumLabel(uint32_t id, uint32_t code) const override;
   std::shared_ptr<const StructLayout> structLayout(uint32_t id) const override;

   // The one directory, installed with the database catalog.
   static const UserTypeDirectory& instance();
};

}
