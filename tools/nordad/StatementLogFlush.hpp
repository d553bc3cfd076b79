// The second flush of the log that FLUSH() asks the connection for once its statement has
// completed, so that the records about the statement itself are written before its completion.
#pragma once

namespace norda {
class Transaction;
}

namespace server {

// For a transaction that carries the request: waits, at most the log's enqueue timeout, until the
// log pump has written every queued record, then clears the request.
void honourLogFlushRequest(norda::Transaction& transaction);

}
