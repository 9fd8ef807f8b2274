// Sha256 on Linux: OpenSSL's libcrypto.
#include "engine/sys/Sha256.h"

#include <openssl/evp.h>

#include <new>
#include <stdexcept>

namespace tesmarin {

struct Sha256::State {
  struct FreeContext {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  };
  std::unique_ptr<EVP_MD_CTX, FreeContext> ctx{EVP_MD_CTX_new()};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // Restart needs a context, and EVP_MD_CTX_new reports failure by a null pointer, not by
  // throwing.
  if (!state_->ctx) throw std::bad_alloc();
  Restart();
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Restart() {
  // Only fails when libcrypto cannot set up SHA-256 at all, which no caller could mend.
  if (EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available");
}

void Sha256::Update(const void* data, std::size_t size) {
  // An empty input changes nothing in the hash, so data may be null when size is 0.
  if (size == 0) return;
  if (EVP_DigestUpdate(state_->ctx.get(), data, size) != 1)
    throw std::runtime_error("SHA-256 update failed");
}

Sha256::Digest Sha256::Final() {
  Digest digest{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(state_->ctx.get(), digest.data(), &size) != 1 || size != digest.size())
    throw std::runtime_error("SHA-256 final failed");
  // A finalized context takes no more updates until it is initialised again; Restart does that and
  // keeps the same context for the next input. The digest is already in its own array by then.
  Restart();
  return digest;
}

}  // namespace tesmarin
