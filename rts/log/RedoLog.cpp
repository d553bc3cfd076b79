// The redo log of one persistent database: the file that replays changes committed since the last save.
#include "rts/log/RedoLog.hpp"

namespace norda {

RedoLog::RedoLog(Database& database) : database(database) {}

}
