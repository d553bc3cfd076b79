// The descriptions of Arrow's metadata tables (File, Message, Schema, Tensor and SparseTensor),
// written from the format's documentation, at the revision whose Type union ends with LargeList,
// whose message headers end with SparseTensor and whose record batches hold length, nodes and
// buffers only.
#include "rts/arrow/ArrowMetadata.hpp"

namespace norda::arrow {

namespace {

using flatbuffers::FieldSchema;
using flatbuffers::TableSchema;
using flatbuffers::UnionSchema;
using Kind = FieldSchema::Kind;

constexpr FieldSchema scalar(uint16_t size) { return {Kind::Scalar, size, size, nullptr, nullptr}; }
constexpr FieldSchema structOf(uint16_t size, uint16_t align) { return {Kind::Struct, size, align, nullptr, nullptr}; }
constexpr FieldSchema tableOf(const TableSchema& table) { return {Kind::Table, 0, 0, &table, nullptr}; }
constexpr FieldSchema string() { return {Kind::String, 0, 0, nullptr, nullptr}; }
constexpr FieldSchema scalarVector(uint16_t size) { return {Kind::ScalarVector, size, size, nullptr, nullptr}; }
constexpr FieldSchema structVector(uint16_t size, uint16_t align) { return {Kind::StructVector, size, align, nullptr, nullptr}; }
constexpr FieldSchema tableVector(const TableSchema& table) { return {Kind::TableVector, 0, 0, &table, nullptr}; }
constexpr FieldSchema unionType() { return {Kind::UnionType, 1, 1, nullptr, nullptr}; }
constexpr FieldSchema unionValue(const UnionSchema& members) { return {Kind::UnionValue, 0, 0, nullptr, &members}; }

constexpr FieldSchema bufferStruct = structOf(16, 8);

// The Type union's members.
const TableSchema emptyTable{};
const FieldSchema intFields[] = {scalar(4), scalar(1)};
const TableSchema intTable{intFields};
const FieldSchema floatingPointFields[] = {scalar(2)};
const TableSchema floatingPointTable{floatingPointFields};
const FieldSchema decimalFields[] = {scalar(4), scalar(4), scalar(4)};
const TableSchema decimalTable{decimalFields};
const FieldSchema unitFields[] = {scalar(2)};
const TableSchema unitTable{unitFields};
const FieldSchema timeFields[] = {scalar(2), scalar(4)};
const TableSchema timeTable{timeFields};
const FieldSchema timestampFields[] = {scalar(2), string()};
const TableSchema timestampTable{timestampFields};
const FieldSchema unionFields[] = {scalar(2), scalarVector(4)};
const TableSchema unionTable{unionFields};
const FieldSchema widthFields[] = {scalar(4)};
const TableSchema widthTable{widthFields};
const FieldSchema mapFields[] = {scalar(1)};
const TableSchema mapTable{mapFields};

// Null, Int, FloatingPoint, Binary, Utf8, Bool, Decimal, Date, Time, Timestamp, Interval, List,
// Struct_, Union, FixedSizeBinary, FixedSizeList, Map, Duration, LargeBinary, LargeUtf8, LargeList.
const TableSchema* const typeMembers[] = {&emptyTable, &intTable,   &floatingPointTable, &emptyTable, &emptyTable, &emptyTable, &decimalTable,
                                          &unitTable,  &timeTable,  &timestampTable,     &unitTable,  &emptyTable, &emptyTable, &unionTable,
                                          &widthTable, &widthTable, &mapTable,           &unitTable,  &emptyTable, &emptyTable, &emptyTable};
const UnionSchema typeUnion{typeMembers};

const FieldSchema keyValueFields[] = {string(), string()};
const TableSchema keyValueTable{keyValueFields};

// DictionaryEncoding {id, indexType, isOrdered, dictionaryKind}.
const FieldSchema dictionaryEncodingFields[] = {scalar(8), tableOf(intTable), scalar(1), scalar(2)};
const TableSchema dictionaryEncodingTable{dictionaryEncodingFields};

// Field {name, nullable, type, dictionary, children, custom_metadata}; children refer to the table itself.
extern const TableSchema fieldTable;
const FieldSchema fieldFields[] = {string(),           scalar(1), unionType(), unionValue(typeUnion), tableOf(dictionaryEncodingTable),
                                   tableVector(fieldTable), tableVector(keyValueTable)};
const TableSchema fieldTable{fieldFields};

// Schema {endianness, fields, custom_metadata}.
const FieldSchema schemaFields[] = {scalar(2), tableVector(fieldTable), tableVector(keyValueTable)};
const TableSchema schemaTable{schemaFields};

// Footer {version, schema, dictionaries, recordBatches, custom_metadata}.
const FieldSchema footerFields[] = {scalar(2), tableOf(schemaTable), structVector(24, 8), structVector(24, 8), tableVector(keyValueTable)};
const TableSchema footerTable{footerFields};

// RecordBatch {length, nodes, buffers} and DictionaryBatch {id, data, isDelta}.
const FieldSchema recordBatchFields[] = {scalar(8), structVector(16, 8), structVector(16, 8)};
const TableSchema recordBatchTable{recordBatchFields};
const FieldSchema dictionaryBatchFields[] = {scalar(8), tableOf(recordBatchTable), scalar(1)};
const TableSchema dictionaryBatchTable{dictionaryBatchFields};

// TensorDim {size, name} and Tensor {type, shape, strides, data}.
const FieldSchema tensorDimFields[] = {scalar(8), string()};
const TableSchema tensorDimTable{tensorDimFields};
const FieldSchema tensorFields[] = {unionType(), unionValue(typeUnion), tableVector(tensorDimTable), scalarVector(8), bufferStruct};
const TableSchema tensorTable{tensorFields};

// SparseTensorIndexCOO {indicesType, indicesStrides, indicesBuffer, isCanonical} and
// SparseMatrixIndexCSX {compressedAxis, indptrType, indptrBuffer, indicesType, indicesBuffer}.
const FieldSchema cooFields[] = {tableOf(intTable), scalarVector(8), bufferStruct, scalar(1)};
const TableSchema cooTable{cooFields};
const FieldSchema csxFields[] = {scalar(2), tableOf(intTable), bufferStruct, tableOf(intTable), bufferStruct};
const TableSchema csxTable{csxFields};
const TableSchema* const sparseIndexMembers[] = {&cooTable, &csxTable};
const UnionSchema sparseIndexUnion{sparseIndexMembers};

// SparseTensor {type, shape, non_zero_length, sparseIndex, data}.
const FieldSchema sparseTensorFields[] = {unionType(), unionValue(typeUnion), tableVector(tensorDimTable), scalar(8),
                                          unionType(), unionValue(sparseIndexUnion), bufferStruct};
const TableSchema sparseTensorTable{sparseTensorFields};

// Schema, DictionaryBatch, RecordBatch, Tensor, SparseTensor.
const TableSchema* const headerMembers[] = {&schemaTable, &dictionaryBatchTable, &recordBatchTable, &tensorTable, &sparseTensorTable};
const UnionSchema headerUnion{headerMembers};

// Message {version, header, bodyLength, custom_metadata}.
const FieldSchema messageFields[] = {scalar(2), unionType(), unionValue(headerUnion), scalar(8), tableVector(keyValueTable)};
const TableSchema messageTable{messageFields};

}

const flatbuffers::TableSchema& footerSchema() { return footerTable; }
const flatbuffers::TableSchema& messageSchema() { return messageTable; }

}
