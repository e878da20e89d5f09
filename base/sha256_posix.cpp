#include <openssl/evp.h>

#include "base/sha256.h"

Sha256Digest sha256(std::string_view data) {
    Sha256Digest out{};
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sha256(), nullptr);
    return out;
}
