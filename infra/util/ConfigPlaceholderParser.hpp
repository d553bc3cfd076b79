// Placeholders of JSON configuration files: values taken from the environment, from files or written literally.
#pragma once

#include "infra/util/LocalizedException.hpp"

#include <cstdint>
#include <memory>
#include <string_view>

namespace norda {

struct JSONNode;
class EnumMapper;

// Configuration files and the files of placeholders are read up to this size: far more than any
// configuration needs, and a bound on what a wrong path (a log, a device) can take up.
inline constexpr uint64_t maxConfigurationFileSize = uint64_t{16} << 20;

// Any error of resolving a placeholder.
class ConfigurationException : public LocalizedException {
   public:
   using LocalizedException::LocalizedException;
};

// Where a placeholder's value comes from: "env", "file" or "object".
enum class PlaceholderSource : int32_t { Env = 0, File = 1, Object = 2 };
// How loaded text becomes a value: "json" (parsed) or "string" (taken as it is).
enum class PlaceholderType : int32_t { Json = 0, String = 1 };

const EnumMapper& enumMapperOf(PlaceholderSource);
const EnumMapper& enumMapperOf(PlaceholderType);

// The description held by the "_placeholder" member.
struct PlaceholderSpec {
   PlaceholderSource source = PlaceholderSource::Env;
   // The variable name, the file path or the object itself.
   std::unique_ptr<JSONNode> value;
   PlaceholderType type = PlaceholderType::Json;
   // Used when the variable is not set or nothing exists at the path; null when not given.
   std::unique_ptr<JSONNode> defaultValue;
};

// The object transform of the configuration-file reader: an object whose only
// member is "_placeholder" is replaced by the value it describes, any other
// object is returned unchanged. Since the reader hands over nested objects
// first, the description and its values may be placeholders themselves.
//
// The sources are exactly these: the environment variable named by "value"
// (source "env"), the file at the path "value" (source "file", read only when
// something exists there) and the "value" object itself (source "object").
// Nothing else is read and nothing is run; loaded text is never searched for
// placeholders.
class ConfigPlaceholderParser {
   public:
   std::unique_ptr<JSONNode> operator()(std::unique_ptr<JSONNode>&& object) const;

   // Reads the description strictly: unknown keys are errors.
   static PlaceholderSpec readPlaceholderSpec(JSONNode& member);
   static std::unique_ptr<JSONNode> resolvePlaceholder(PlaceholderSpec&& spec);
   // The node for a loaded text: a string, or the text parsed as one JSON document.
   static std::unique_ptr<JSONNode> makeValueNode(PlaceholderType type, std::string_view text);
};

}
