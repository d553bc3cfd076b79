// The tables of Arrow's IPC metadata as the FlatBuffers reader sees them: the descriptions the
// verifier checks the footer and the messages against, and the positions of the fields read.
#pragma once

#include "rts/arrow/FlatBufferReader.hpp"

#include <cstdint>

namespace norda::arrow {

// The root tables.
const flatbuffers::TableSchema& footerSchema();
const flatbuffers::TableSchema& messageSchema();

// Field positions of the tables read, and the sizes of the structs.
namespace footer {
constexpr uint16_t schema = 1, dictionaries = 2, recordBatches = 3;
}
namespace schema {
constexpr uint16_t fields = 1;
}
namespace field {
constexpr uint16_t nullable = 1, typeType = 2, type = 3;
}
namespace intType {
constexpr uint16_t bitWidth = 0, isSigned = 1;
}
namespace floatingPoint {
constexpr uint16_t precision = 0;
// The precisions: half, single, double.
constexpr int16_t half = 0, single = 1, doublePrecision = 2;
}
namespace message {
constexpr uint16_t headerType = 1, header = 2;
}
namespace recordBatch {
constexpr uint16_t length = 0, nodes = 1, buffers = 2;
}

// Block {offset int64, metaDataLength int32, padding, bodyLength int64}.
constexpr uint32_t blockSize = 24;
constexpr uint32_t blockMetaDataLength = 8;
// FieldNode {length int64, null_count int64} and Buffer {offset int64, length int64}.
constexpr uint32_t fieldNodeSize = 16;
constexpr uint32_t fieldNodeNullCount = 8;
constexpr uint32_t bufferSize = 16;
constexpr uint32_t bufferLength = 8;

// The type ids of the Type union that the scan reads, and the message header of record batches.
enum class TypeId : uint8_t { Int = 2, FloatingPoint = 3, Utf8 = 5 };
constexpr uint8_t recordBatchHeader = 3;

}
