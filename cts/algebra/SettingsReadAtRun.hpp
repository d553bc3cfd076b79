// Marks, on this thread, the compilation of a statement that runs many times, each run under the session
// settings of its own: a cast that reads or writes text by DateStyle, IntervalStyle or TimeZone (a date read
// from computed text, an interval written as text) is no constant then, and is left to each run.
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

   // Closes the marks on this thread while it lives: a quoted literal is read under the settings of the analysis.
   class Suspended {
      public:
      Suspended() noexcept;
      ~Suspended();
      Suspended(const Suspended&) = delete;
      Suspended& operator=(const Suspended&) = delete;

      private:
      unsigned marks;
   };

   private:
   bool active;
};

}
