// Marks, on this thread, the making of the plan of a statement that runs many times, each run under the session
// settings of its own: a cast that reads or writes text by DateStyle, IntervalStyle or TimeZone (a date read
// from computed text, an interval written as text) is no constant then, and is left to each run. The analysis
// before reads the statement's literals, and the values it needs (a LIMIT, a frame offset), under its settings.
#pragma once

namespace norda::algebra {

class SettingsReadAtRun {
   public:
   // Opens the mark on this thread when the flag is set; marks nest.
   explicit SettingsReadAtRun(bool active) noexcept;
   ~SettingsReadAtRun();
   SettingsReadAtRun(const SettingsReadAtRun&) = delete;
   SettingsReadAtRun& operator=(const SettingsReadAtRun&) = delete;

   static bool isOpen() noexcept;

   private:
   bool active;
};

}
