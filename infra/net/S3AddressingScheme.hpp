// How an S3 request names its bucket; shared by the S3 client and the storage provider configuration.
#pragma once

#include <cstdint>

namespace norda::s3 {

// In the host name (bucket.host) or as the first path segment.
enum class AddressingScheme : int32_t { VirtualHost = 0, PathStyle = 1 };

}
