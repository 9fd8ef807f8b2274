// Sha256 on Windows: the system's CNG (bcrypt), so the program needs no library of its own
// for it.
#include "engine/sys/Sha256.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace tesmarin {

namespace {

// The algorithm's provider, opened once for the program: opening one costs far more than
// a hash, and one provider serves every thread's hashes at once.
BCRYPT_ALG_HANDLE Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      throw std::runtime_error("SHA-256 is not available");
    return opened;
  }();
  return provider;
}

}  // namespace

struct Sha256::State {
  // The hash object's memory is the system's (a null buffer asks for that); the handle
  // is destroyed and made anew for each digest, since CNG finishes a hash for good.
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  Restart();
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Restart() {
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
  state_->hash = nullptr;
  // Only fails when the system cannot set up SHA-256 at all, which no caller could mend.
  if (!BCRYPT_SUCCESS(BCryptCreateHash(Provider(), &state_->hash, nullptr, 0, nullptr, 0, 0)))
    throw std::runtime_error("SHA-256 is not available");
}

void Sha256::Update(const void* data, std::size_t size) {
  // CNG takes a length of 32 bits: a larger input goes in parts.
  auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
  while (size > 0) {
    const ULONG part = static_cast<ULONG>(std::min<std::size_t>(size, std::numeric_limits<ULONG>::max()));
    if (!BCRYPT_SUCCESS(BCryptHashData(state_->hash, bytes, part, 0)))
      throw std::runtime_error("SHA-256 update failed");
    bytes += part;
    size -= part;
  }
}

Sha256::Digest Sha256::Final() {
  Digest digest{};
  if (!BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, digest.data(), digest.size(), 0)))
    throw std::runtime_error("SHA-256 final failed");
  Restart();
  return digest;
}

}  // namespace tesmarin
