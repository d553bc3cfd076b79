// Resolution of "_placeholder" objects while a JSON configuration file is read.
#include "infra/util/ConfigPlaceholderParser.hpp"

#include "infra/osdep/File.hpp"
#include "infra/osdep/TextConversion.hpp"
#include "infra/util/EnumMapper.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/LocalizedString.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/infra/util/ConfigPlaceholderParser";

constexpr EnumMapper::Entry sourceNames[] = {
   {"env", static_cast<int32_t>(PlaceholderSource::Env)},
   {"file", static_cast<int32_t>(PlaceholderSource::File)},
   {"object", static_cast<int32_t>(PlaceholderSource::Object)},
};
constexpr EnumMapper sourceMapper(sourceNames);

constexpr EnumMapper::Entry typeNames[] = {
   {"json", static_cast<int32_t>(PlaceholderType::Json)},
   {"string", static_cast<int32_t>(PlaceholderType::String)},
};
constexpr EnumMapper typeMapper(typeNames);

// A copy of the node and its subtree, without its key and its siblings.
std::unique_ptr<JSONNode> copyNode(const JSONNode& node) {
   auto copy = std::make_unique<JSONNode>(node.type, node.value);
   if (node.firstChild) copy->firstChild = std::make_unique<JSONNode>(node.firstChild->clone());
   return copy;
}

// Copies the member of the description being read; null when it is absent and optional.
std::unique_ptr<JSONNode> copyField(json::IO& io, const char* key, json::FieldPresence presence) {
   io.noteKey(key);
   const JSONNode* member = io.current().tryFindChild(key);
   if (member) return copyNode(*member);
   if (presence == json::Required) io.throwMissingKey(key);
   return nullptr;
}

// The value of the variable; none when it is not set. A name that no variable can have
// (empty, or holding "=" or a NUL byte) is not looked up, since getenv would match a
// different variable or only a prefix of the name.
std::optional<std::string> readEnvironment(const std::string& name) {
   if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos) return std::nullopt;
   const char* text = std::getenv(name.c_str());
   if (!text) return std::nullopt;
   return std::string(text);
}

// The whole content of the file at the path; none when nothing exists there. A text that
// cannot name a file (invalid UTF-8, a NUL byte) names nothing. Only a regular file of at most
// maxConfigurationFileSize bytes is read: a FIFO would block, a device never end.
std::optional<std::string> readFile(const std::string& pathText) {
   boost::filesystem::path path;
   try {
      path = osdep::toPath(pathText);
   } catch (const std::system_error&) {
      return std::nullopt;
   }
   boost::system::error_code error;
   if (!boost::filesystem::exists(path, error)) return std::nullopt;
   try {
      return osdep::readRegularFile(path, maxConfigurationFileSize);
   } catch (const std::system_error& e) {
      throw ConfigurationException(LocalizedString(
         modulePath, "Configuration error: could not load placeholder from the file '{0}': {1}", pathText, e.what()));
   }
}

// The loaded text as a value; a parse error names where the text came from, never the text,
// which may be a secret.
std::unique_ptr<JSONNode> loadedValue(PlaceholderType type, const std::string& text, const LocalizedString& origin) {
   try {
      return ConfigPlaceholderParser::makeValueNode(type, text);
   } catch (const ConfigurationException&) {
      throw ConfigurationException(
         LocalizedString(modulePath, "Configuration error: the value of the placeholder from {0} cannot be parsed as JSON", origin));
   }
}

}

const EnumMapper& enumMapperOf(PlaceholderSource) { return sourceMapper; }
const EnumMapper& enumMapperOf(PlaceholderType) { return typeMapper; }

std::unique_ptr<JSONNode> ConfigPlaceholderParser::operator()(std::unique_ptr<JSONNode>&& object) const {
   JSONNode* member = object->tryFindChild("_placeholder");
   if (!member) return std::move(object);
   if (object->size() != 1)
      throw ConfigurationException(LocalizedString(
         modulePath, "Configuration error: placeholder object may not contain additional key ({0})", object->print()));
   return resolvePlaceholder(readPlaceholderSpec(*member));
}

PlaceholderSpec ConfigPlaceholderParser::readPlaceholderSpec(JSONNode& member) {
   try {
      member.checkJSONType(JSONNode::Object);
      JSONNode* cursor = &member;
      json::IO io(&cursor, nullptr, false);
      io.enterObject();
      PlaceholderSpec spec;
      io.field("source", spec.source);
      spec.value = copyField(io, "value", json::Required);
      if (io.field("type", spec.type, json::Optional) && spec.source == PlaceholderSource::Object)
         throw ConfigurationException(
            LocalizedString(modulePath, "Configuration error: a type cannot specified with the source 'object'"));
      spec.defaultValue = copyField(io, "default", json::Optional);
      if (spec.defaultValue && spec.source == PlaceholderSource::Object)
         throw ConfigurationException(
            LocalizedString(modulePath, "Configuration error: a default value cannot specified with the source 'object'"));
      io.leaveObject();
      return spec;
   } catch (const JSONException& e) {
      throw ConfigurationException(LocalizedString(e.message));
   }
}

std::unique_ptr<JSONNode> ConfigPlaceholderParser::resolvePlaceholder(PlaceholderSpec&& spec) {
   const JSONNode& value = *spec.value;
   switch (spec.source) {
      case PlaceholderSource::Object:
         if (value.type != JSONNode::Object)
            throw ConfigurationException(
               LocalizedString(modulePath, "Configuration error: expected value from source 'object' to be of type object, got {0}",
                               JSONNode::getJSONTypeName(value.type)));
         return std::move(spec.value);
      case PlaceholderSource::Env: {
         if (value.type != JSONNode::String)
            throw ConfigurationException(LocalizedString(
               modulePath, "Configuration error: the value of the 'env' placeholder must be a string, got '{0}'", value.print()));
         if (auto text = readEnvironment(value.value))
            return loadedValue(spec.type, *text, LocalizedString(modulePath, "the environment variable '{0}'", value.value));
         if (spec.defaultValue) return std::move(spec.defaultValue);
         throw ConfigurationException(LocalizedString(
            modulePath, "Configuration error: could not load placeholder from the environment variable '{0}'", value.value));
      }
      case PlaceholderSource::File: {
         if (value.type != JSONNode::String)
            throw ConfigurationException(LocalizedString(
               modulePath, "Configuration error: the value of the 'file' placeholder must be a string, got '{0}'", value.print()));
         if (auto content = readFile(value.value))
            return loadedValue(spec.type, *content, LocalizedString(modulePath, "the file '{0}'", value.value));
         if (spec.defaultValue) return std::move(spec.defaultValue);
         throw ConfigurationException(
            LocalizedString(modulePath, "Configuration error: could not load placeholder from the file '{0}'", value.value));
      }
   }
   // readPlaceholderSpec admits only the three sources.
   std::abort();
}

std::unique_ptr<JSONNode> ConfigPlaceholderParser::makeValueNode(PlaceholderType type, std::string_view text) {
   if (type == PlaceholderType::String) return std::make_unique<JSONNode>(JSONNode::makeStringNode(text));
   try {
      return JSONReader::parse(text, false, {});
   } catch (const JSONException&) {
      // The text is not quoted: it may be a secret, and the reader's message may quote it too.
      throw ConfigurationException(LocalizedString(modulePath, "Configuration error: placeholder value cannot be parsed as JSON"));
   }
}

}
