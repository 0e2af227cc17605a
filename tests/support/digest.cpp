// SHA-256 for the WebAssembly runner, from node's crypto module.
#include "support/digest.hpp"

#include <emscripten.h>

namespace {

// Writes the 64 hex digits and their terminating zero at `hex`.
EM_JS(void, NodeSha256Hex, (const void* data, std::size_t size, char* hex), {
  const digest = require('crypto').createHash('sha256').update(HEAPU8.subarray(data, data + size)).digest('hex');
  stringToUTF8(digest, hex, 65);
});

}  // namespace

namespace flyover::testing {

std::string Sha256Hex(const void* data, std::size_t size) {
  char hex[65] = {};
  NodeSha256Hex(data, size, hex);
  return hex;
}

}  // namespace flyover::testing
