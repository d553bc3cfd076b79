// Settings whose values are records kept as JSON and read through the JSON mapping.
#pragma once

#include "infra/util/GlobalSettings.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Setting.hpp"

#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace norda {

namespace detail {
// "Failed to interpret setting as JSON: {0}" around the reader's message.
LocalizedString structuredSettingSyntaxError(const LocalizedString& readerMessage);
}

// A JSON-valued setting without an interpreter: values are JSON (text is parsed first) mapped
// to T by json::ValueIO<T>; the display and JSON text is the value's JSON object, secrets hidden.
template <class T>
class StructuredSetting : public TypedSetting<T> {
   public:
   using LockGuard = SettingBase::LockGuard;

   StructuredSetting(SettingOptions options, const char* name, const char* description, T&& defaultValue)
      : TypedSetting<T>(options, name, description, defaultValue), defaultFunction(makeDefault(std::move(defaultValue))) {}
   // The default is computed on first use, for defaults that other settings shape.
   StructuredSetting(SettingOptions options, const char* name, const char* description, std::function<T()> computeDefault)
      : TypedSetting<T>(options, name, description, T{}),
        defaultFunction(std::make_shared<const DefaultFunction>(std::move(computeDefault))) {}

   void setDefaultToCurrentValue(const LockGuard&) override {
      defaultFunction.store(makeDefault(this->current.load()));
   }
   void setCurrentValueToDefault(const LockGuard&) override { this->current.store(getDefaultValue()); }
   std::string anyToString(const std::any& value) const override { return jsonText(std::any_cast<const T&>(value)); }
   std::string toString() const override { return jsonText(this->get()); }
   std::string toJSON() const override { return jsonText(this->get()); }
   std::string anyToJSON(const std::any& value) const override { return jsonText(std::any_cast<const T&>(value)); }

   SettingInterpretationResult<T> interpret(SettingValue&& value) const override {
      std::shared_ptr<JSONNode> node;
      try {
         node = std::move(value).asJSON();
      } catch (const JSONException& e) {
         return {detail::structuredSettingSyntaxError(e.message), true};
      }
      if (!node) return getDefaultValue();
      bool lenient = !GlobalSettings::isStrictMode() && !this->getOptions().has(SettingOptions::StrictStructure);
      try {
         T result{};
         JSONNode* cursor = node.get();
         json::IO io(&cursor, nullptr, lenient);
         json::ValueIO<T>::input(io, result);
         return result;
      } catch (JSONException& e) {
         return {std::move(e.message), false};
      }
   }
   T getDefaultValue() const override { return (*defaultFunction.load())(); }

   private:
   using DefaultFunction = std::function<T()>;

   static std::shared_ptr<const DefaultFunction> makeDefault(T value) {
      return std::make_shared<const DefaultFunction>([value = std::move(value)] { return value; });
   }

   static std::string jsonText(const T& value) {
      LeanStringStream<256> stream;
      JSONDocWriter writer(stream, JSONWriter::AllowOverride::No, JSONWriter::Style::SingleLine);
      json::IO io(writer, nullptr, 0);
      json::ValueIO<T>::output(io, value);
      return stream.str();
   }

   // Replaced as a whole, so readers need no lock.
   std::atomic<std::shared_ptr<const DefaultFunction>> defaultFunction;
};

}
