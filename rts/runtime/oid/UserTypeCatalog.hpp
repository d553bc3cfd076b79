// The user-defined types as the value run-times see them, by the identifier a type word carries: the labels of
// an enumeration and the layout of a composite type. The catalog lies above the run time and installs its
// directory at start-up; the directory reads the types in the calling thread's transaction.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace norda {

struct StructLayout;

class UserTypeCatalog {
   public:
   class Directory {
      public:
      virtual ~Directory() = default;
      // The type's name as messages show it.
      virtual std::string typeName(uint32_t id) const = 0;
      // The code of the label, its position in the enumeration; none when the enumeration has no such label.
      virtual std::optional<uint32_t> enumCode(uint32_t id, std::string_view label) const = 0;
      // The label of a code; none for a code beyond the labels.
      virtual std::optional<std::string> enumLabel(uint32_t id, uint32_t code) const = 0;
      // The layout of the composite type's values, computed once per type.
      virtual std::shared_ptr<const StructLayout> structLayout(uint32_t id) const = 0;
   };

   static void install(const Directory* directory) noexcept;
   // The installed directory; 0A000 when none is (a run time without a catalog).
   static const Directory& get();
};

}
