// The out-of-line members of the external source and target interfaces.
#include "rts/external/ExternalSourceReader.hpp"
#include "rts/external/ExternalTargetWriter.hpp"

namespace norda {

ExternalSourceReader::~ExternalSourceReader() = default;

ExternalTargetWriter::~ExternalTargetWriter() = default;

}
