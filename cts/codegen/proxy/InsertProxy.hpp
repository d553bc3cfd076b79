// The proxies through which generated inserts into and deletes from stored tables reach the run time: the
// insert state with its null-count reporting, the delete state's row-id list, and the transaction's
// preparation of a table for changes and of one new row.
#pragma once

#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/proxy/TransactionVersionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/operator/BulkInsert.hpp"
#include "rts/operator/Delete.hpp"
#include "rts/operator/Insert.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda::codegen::proxy {

struct DatabaseCatalog {
   // "norda::DatabaseCatalog", opaque to generated code.
   static ir::Type getType();
};

template <>
struct ProxyClassOf<norda::DatabaseCatalog> {
   using type = proxy::DatabaseCatalog;
};

struct Insert {
   // "norda::Insert", kept by value in the query state.
   static ir::Type getType();
   // (insert, transaction, catalog, table id).
   NORDA_RUNTIME_FUNCTION_PROXY(Cinit, &norda::Insert::init, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &norda::Insert::destroy, 0);
   // (insert, column, count).
   NORDA_RUNTIME_FUNCTION_PROXY(CupdateNullCountRaw, &norda::Insert::updateNullCountRaw, 0);
};

template <>
struct ProxyClassOf<norda::Insert> {
   using type = proxy::Insert;
};

struct BulkInsert {
   // "norda::BulkInsert", kept by value in the query state; it begins with a norda::Insert.
   static ir::Type getType();
   // (bulk insert, query resources, transaction, catalog, table id).
   NORDA_RUNTIME_FUNCTION_PROXY(CinitBulk, &norda::BulkInsert::initBulk, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CdestroyBulk, &norda::BulkInsert::destroyBulk, 0);
   // (bulk insert, size) -> the scratch row.
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreInputTuple, &norda::BulkInsert::storeInputTuple, 0);
};

template <>
struct ProxyClassOf<norda::BulkInsert> {
   using type = proxy::BulkInsert;
};

struct Delete {
   // "norda::Delete", kept by value in the query state.
   static ir::Type getType();
   // (delete, query resources, transaction, catalog, table id).
   NORDA_RUNTIME_FUNCTION_PROXY(Cinit, &norda::Delete::init, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &norda::Delete::destroy, 0);
   // (delete, row id).
   NORDA_RUNTIME_FUNCTION_PROXY(Cconsume, &norda::Delete::consume, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Creset, &norda::Delete::reset, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Csort, &norda::Delete::sort, 0);
   // The range of the row ids (delete) -> pointer.
   NORDA_RUNTIME_FUNCTION_PROXY(Cbegin, &norda::Delete::begin, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cend, &norda::Delete::end, 0);
   // (delete, column, delta).
   NORDA_RUNTIME_FUNCTION_PROXY(CupdateNullCountRaw, &norda::Delete::updateNullCountRaw, 0);
};

template <>
struct ProxyClassOf<norda::Delete> {
   using type = proxy::Delete;
};

struct TransactionWrites {
   // (transaction, database, table id): 25000 when another database holds the transaction's changes.
   NORDA_RUNTIME_FUNCTION_PROXY(CprepareUndoLogging, &norda::Transaction::prepareUndoLogging, 0);
   // (transaction, row size, database, table id) -> where the new row's bytes go.
   NORDA_RUNTIME_FUNCTION_PROXY(CprepareInsert, &norda::Transaction::prepareInsert, 0);
};

}
