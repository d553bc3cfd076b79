// The errors that sequences (generate_series) raise while generated code produces their rows.
#pragma once

namespace norda {

class [[gnu::visibility("default")]] SequenceErrors {
   public:
   // 22008 "invalid interval": a time stamp sequence's step of 0.
   [[noreturn]] static void throwInvalidInterval();
   // 22008 "inconclusive interval direction": a step whose months, days and microseconds do not all point one way.
   [[noreturn]] static void throwInconclusiveIntervalDirection();
   // 22008 "timestamp out of range": a time stamp sequence's value after its last one, or a truncation, leaves the range.
   [[noreturn]] static void throwTimestampOutOfRange();
};

}
