// Marks, on this thread, the compilation of a statement whose plan runs later, many times (a prepared
// statement), each run under the session settings and over the rows of its own moment. Its analysis reads
// a nullable column as nullable, even while the column holds no NULL, as rows committed before a run may
// hold some. Its planning, after the analysis read its literals and the values the plan needs (a LIMIT, a
// frame offset) under the settings of the moment, leaves the casts that read or write text by DateStyle,
// IntervalStyle or TimeZone (a date read from computed text, an interval written as text) to each run.
#pragma once

namespace norda {

class LaterRuns {
   public:
   // Opens the mark of the compilation on this thread when the flag is set; marks nest.
   explicit LaterRuns(bool active) noexcept;
   ~LaterRuns();
   LaterRuns(const LaterRuns&) = delete;
   LaterRuns& operator=(const LaterRuns&) = delete;

   // The planning of the statement the compilation analysed, while it lives.
   class Planning {
      public:
      Planning() noexcept;
      ~Planning();
      Planning(const Planning&) = delete;
      Planning& operator=(const Planning&) = delete;
   };

   static bool compiling() noexcept;
   static bool planning() noexcept;

   private:
   bool active;
};

}
