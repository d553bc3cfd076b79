#include "plugins/urbanform/AppearanceTables.h"

#include "plugins/urbanform/SessionObjects.h"

namespace urbanform {

std::uint32_t TextureTable::indexOf(std::uint32_t textureReference) {
   return indices.try_emplace(textureReference, static_cast<std::uint32_t>(indices.size())).first->second;
}

std::map<std::uint32_t, std::uint32_t> TextureTable::byIndex() const {
   std::map<std::uint32_t, std::uint32_t> ordered;
   for (const auto& [reference, index] : indices) ordered.emplace(index, reference);
   return ordered;
}

std::int32_t MaterialTable::indexOf(const qlx::v1_1::HostAppearance& appearance, qlx::v1_1::HostSession& session) {
   MaterialKey key;
   bool found = false;
   double ambient[3], diffuse[3], color[3];
   bool hasDiffuse = appearance.diffuse(diffuse[0], diffuse[1], diffuse[2]);
   if (appearance.ambient(ambient[0], ambient[1], ambient[2])) {
      if (!hasDiffuse) {
         key.ambientIntensity = ambient[0] / 0.5;
      } else if (diffuse[0] != 0) {
         key.ambientIntensity = ambient[0] / diffuse[0];
      } else if (diffuse[1] != 0) {
         key.ambientIntensity = ambient[1] / diffuse[1];
      } else if (diffuse[2] != 0) {
         key.ambientIntensity = ambient[2] / diffuse[2];
      } else {
         key.ambientIntensity = 0.5;
      }
      found = true;
   }
   if (hasDiffuse) {
      for (int c = 0; c < 3; ++c) key.diffuse[c] = diffuse[c];
      found = true;
   }
   if (appearance.emissive(color[0], color[1], color[2])) {
      for (int c = 0; c < 3; ++c) key.emissive[c] = color[c];
      found = true;
   }
   if (appearance.specular(color[0], color[1], color[2])) {
      for (int c = 0; c < 3; ++c) key.specular[c] = color[c];
      found = true;
   }
   double value = 0;
   if (appearance.shininess(value)) {
      key.shininess = value;
      found = true;
   }
   if (appearance.alpha(value)) {
      key.transparency = 1.0 - value;
      found = true;
   }
   if (!found) return -1;
   SessionString name(session);
   if (appearance.name(*name)) key.name = name.value();
   return static_cast<std::int32_t>(indices.try_emplace(key, static_cast<std::uint32_t>(indices.size())).first->second);
}

std::map<std::uint32_t, MaterialKey> MaterialTable::byIndex() const {
   std::map<std::uint32_t, MaterialKey> ordered;
   for (const auto& [key, index] : indices) ordered.emplace(index, key);
   return ordered;
}

}  // namespace urbanform
