// SHA-256 in hex, as the golden frame lists give it: OpenSSL's natively,
// node's (its own OpenSSL) in the WebAssembly runner.
#pragma once

#include <cstddef>
#include <string>

#if defined(__EMSCRIPTEN__)

namespace flyover::testing {

std::string Sha256Hex(const void* data, std::size_t size);  // support/digest.cpp

}  // namespace flyover::testing

#else

#include <openssl/evp.h>

#include <cstdio>

namespace flyover::testing {

inline std::string Sha256Hex(const void* data, std::size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr) != 1) return "(no digest)";
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

}  // namespace flyover::testing

#endif
