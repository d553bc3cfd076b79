// The execution-input tags of cursors, taken in this order at start-up.
#include "rts/runtime/PreparedStatement.hpp"

#include "rts/runtime/ExecutionInputTag.hpp"

namespace norda {

const uint32_t Cursor::CursorIdTag = createExecutionInputTag();
const uint32_t Cursor::CursorCookieTag = createExecutionInputTag();
const uint32_t Cursor::FetchLimitTag = createExecutionInputTag();
const uint32_t Cursor::FetchDirectionTag = createExecutionInputTag();

}
