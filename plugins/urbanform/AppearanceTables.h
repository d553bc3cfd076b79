// The writer's registries of textures and materials: each distinct item gets the next 0-based index.
#pragma once

#include "plugins/urbanform/HostInterface.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

namespace urbanform {

/// Host texture reference -> texture index, in first-met order.
class TextureTable {
   public:
   std::uint32_t indexOf(std::uint32_t textureReference);
   bool empty() const { return indices.empty(); }
   /// The references in index order.
   std::map<std::uint32_t, std::uint32_t> byIndex() const;
   void clear() { indices.clear(); }

   private:
   std::map<std::uint32_t, std::uint32_t> indices;
};

/// The properties of one CityJSON material.
struct MaterialKey {
   std::optional<std::string> name;
   std::optional<double> ambientIntensity;
   std::optional<double> diffuse[3];
   std::optional<double> emissive[3];
   std::optional<double> specular[3];
   std::optional<double> shininess;
   std::optional<double> transparency;

   auto tied() const {
      return std::tie(name, ambientIntensity, diffuse[0], diffuse[1], diffuse[2], emissive[0], emissive[1], emissive[2],
         specular[0], specular[1], specular[2], shininess, transparency);
   }
   bool operator<(const MaterialKey& other) const { return tied() < other.tied(); }
};

/// Material description -> material index, in first-met order.
class MaterialTable {
   public:
   /// The index of the appearance's material; -1 when it carries no material property.
   std::int32_t indexOf(const qlx::v1_1::HostAppearance& appearance, qlx::v1_1::HostSession& session);
   bool empty() const { return indices.empty(); }
   /// The keys in index order.
   std::map<std::uint32_t, MaterialKey> byIndex() const;
   void clear() { indices.clear(); }

   private:
   std::map<MaterialKey, std::uint32_t> indices;
};

}  // namespace urbanform
