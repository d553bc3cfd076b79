// The errors that sequences (generate_series) raise while generated code produces their rows.
#pragma once

namespace norda {

class [[gnu::visibility("default")]] SequenceErrors {
   public:
   // 22023 "step size cannot equal zero".
   [[noreturn]] static void throwZeroStep();
   // 22008 "timestamp out of range": a time stamp sequence's value after its last one, or a truncation, leaves the range.
   [[noreturn]] static void throwTimestampOutOfRange();
};

}
