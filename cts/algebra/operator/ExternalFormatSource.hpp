// Where the rows of an external-format scan come from: a file, the standard input of a COPY or
// an external stream of the catalog.
#pragma once

#include "rts/database/QualifiedSchemaObjectId.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace norda {
class EnumMapper;
namespace json {
class IO;
template <typename T>
struct ValueIO;
}
}

namespace norda::algebra {

class ExternalFormatSource {
   public:
   enum class Kind : int32_t { File = 0, Stdin = 1, Stream = 2 };

   virtual ~ExternalFormatSource() = default;

   Kind getKind() const { return kind; }
   const std::string& getFrom() const { return from; }

   protected:
   ExternalFormatSource(Kind kind, std::string from) : kind(kind), from(std::move(from)) {}

   private:
   Kind kind;
   std::string from;
};

class FileSource final : public ExternalFormatSource {
   public:
   FileSource(std::string path, bool openShareWrite, int64_t offset) : ExternalFormatSource(Kind::File, std::move(path)), openShareWrite(openShareWrite), offset(offset) {}

   // The file is opened so that others may go on writing it.
   bool openShareWrite;
   // Where the file reader starts.
   int64_t offset;
};

class StdinSource final : public ExternalFormatSource {
   public:
   explicit StdinSource(uint16_t columnCount) : ExternalFormatSource(Kind::Stdin, "stdin"), columnCount(columnCount) {}

   // The columns of the incoming data.
   uint16_t columnCount;
};

class StreamSource final : public ExternalFormatSource {
   public:
   using StreamId = QualifiedSchemaObjectId<5>;
   // What semantic analysis gives a stream without a cardinality hint: 2^64.
   static constexpr double noCardinalityHint = 18446744073709551616.0;

   StreamSource(std::string from, StreamId streamId, double cardinalityHint) : ExternalFormatSource(Kind::Stream, std::move(from)), streamId(streamId), cardinalityHint(cardinalityHint) {}

   StreamId streamId;
   // The expected number of rows.
   double cardinalityHint;
};

// "file", "stdin" and "stream".
const EnumMapper& enumMapperOf(ExternalFormatSource::Kind);

}

namespace norda::json {

// {"kind", "from", then by kind "openShareWrite" and "offset", or "columnCount", or "stream",
// "path" and "cardinalityHint"}; reading makes a new source of the kind read.
template <>
struct ValueIO<std::unique_ptr<algebra::ExternalFormatSource>> {
   static void input(IO& io, std::unique_ptr<algebra::ExternalFormatSource>& value);
   static void output(IO& io, const std::unique_ptr<algebra::ExternalFormatSource>& value);
};

}
