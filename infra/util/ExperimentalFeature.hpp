// Global on/off gates of functionality that is not yet fit for general use.
#pragma once

#include "infra/util/LocalizedString.hpp"
#include "infra/util/Setting.hpp"

#include <cstdint>

namespace norda {

class RuntimeException;

// The bool interpreter that refuses true unless enabling experimental features is allowed or
// the feature is on by default (switching such a feature back on is no experiment).
class FeatureFlagInterpreter : public SettingInterpreter<bool> {
   public:
   explicit FeatureFlagInterpreter(bool onByDefault = false) : onByDefault(onByDefault) {}
   SettingInterpretationResult<bool> interpret(const char* text) const override;

   private:
   bool onByDefault;
};

// The setting "experimental_<name>": global, not listed, changeable at run time, off unless the
// feature is on by default.
// Declared as a static object by the unit whose functionality it guards.
class ExperimentalFeature : public Setting<bool> {
   public:
   // featureName, description and reason are static texts; reason and trackingNumber (0 for
   // none) document why the feature is experimental.
   ExperimentalFeature(const char* featureName, const char* description, LocalizedString disabledMessage,
      const char* reason, int32_t trackingNumber, bool onByDefault = false);
   ~ExperimentalFeature() override;

   // 0A000 with the disabled message and the hint (which may be empty), for callers that report
   // the error without unwinding.
   RuntimeException makeDisabledException(const LocalizedString& hint) const;
   // Throws makeDisabledException(hint) when the feature is off.
   void ensureEnabled(const LocalizedString& hint) const;

   // Whether features may be switched on; set once by the server's start-up from its option
   // "allow-experimental" before the settings are initialised.
   static bool enablingAllowed;

   private:
   LocalizedString disabledMessage;
   const char* reason;
   int32_t trackingNumber;
};

}
