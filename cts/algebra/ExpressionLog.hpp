// Logging an expression: its single-line JSON object as a raw value of a log record.
#pragma once

namespace norda::logging {
class Log;
}

namespace norda::algebra {

class Expression;

// Nothing is built or written for an inactive record.
logging::Log& operator<<(logging::Log& log, const Expression& expression);

}
