// The process-wide registry of all settings: lookup by name, listing, start-up configuration
// and global change listeners.
#pragma once

#include "infra/util/LocalizedString.hpp"
#include "infra/util/Setting.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norda {

class LeanStringStreamBase;

// The outcome of one start-up assignment, highest last.
enum class SettingInitializationResultType : uint32_t {
   Success = 0,
   // A later assignment used the same name; this one is not applied.
   Overwritten = 1,
   // Ignored, reported as a warning unless the registry is strict.
   Error = 2,
   // Reported as an error in every mode; start-up stops on it.
   Critical = 3,
};

struct SettingInitializationResult {
   SettingInitializationResultType type;
   // As the assignment wrote it (dashes replaced), or the setting's own name for the environment.
   std::string name;
   // Null when no setting has the name.
   SettingBase* setting;
   SettingProvenance provenance;
   std::string additionalInfo;
   // Empty on success.
   LocalizedString message;
   // Present whenever a setting was found: the value, or the interpreter's message.
   std::optional<AnySettingInterpretationResult> interpretation;
};

class GlobalSettings {
   public:
   // The prefix with which SQL names a global setting.
   static constexpr std::string_view globalPrefix = "global.";

   // The first setting whose name equals name with A-Z folded to a-z; null when there is none.
   static SettingBase* lookupSetting(std::string_view name);
   // Every setting, most recently constructed first.
   static SettingBase::SettingList getAllSettings();
   // Whether a setting of this name holds a secret (a key, a password, credentials), with A-Z folded
   // to a-z and "-" read as "_" as lookups do: records, messages and listings never show its value.
   static bool isSecretSetting(std::string_view name);
   // Calls fn for every setting, public or not, in name order.
   static void forEachSetting(std::function<void(SettingBase&)> fn);

   // Registers a listener told about every notified change of any setting. It runs under the
   // setting's lock and the change-listener lock: it must not (un)register global listeners.
   static void registerGlobalChangeListener(SettingBase::SettingListener& listener,
      SettingBase::SettingListener::InvocationTime time);
   static Spinlock& getChangeListenerSpinlock() noexcept { return changeListenerLock; }

   // Writes the table of public settings: name, display text, scope and description.
   static void showAll(LeanStringStreamBase& out);

   // Interprets one assignment without applying it. The message of a secret setting quotes neither
   // the value nor the interpreter's reason, which may hold parts of it.
   static SettingInitializationResult interpretSetting(const std::string& name, SettingValue&& value);
   // Applies the start-up configuration: the environment first when asked, then the assignments
   // in order, a later one of a name overriding earlier ones. The applied values become the
   // defaults of settings nobody has read or set yet. Returns every result but the successes,
   // Critical first, then Error, then Overwritten, each by name.
   static std::vector<SettingInitializationResult> initializeSettings(
      std::vector<std::pair<std::string, SettingValue>>&& assignments, bool strictMode, bool readFromEnvironment);
   // The report text ("Error. " and "Warning. " lines) and the highest result type.
   static std::pair<std::string, SettingInitializationResultType> formatInitializationMessage(
      const std::vector<SettingInitializationResult>& results);
   // Resets every setting to its default, with notification.
   static void resetAllToDefault();

   // Whether initializeSettings made the registry strict.
   static bool isStrictMode() noexcept { return strictMode; }

   private:
   friend class SettingBase;

   static SettingBase* firstSetting;
   static SettingBase::SettingListener globalBeforeChangeListeners;
   static SettingBase::SettingListener globalAfterChangeListeners;
   static Spinlock changeListenerLock;
   static bool strictMode;
};

}
