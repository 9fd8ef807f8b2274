/*
 * Makes a randomly named folder for a test, fills it with reproducible bytes, compares or damages
 * files in it, and removes it at the end. Content comes from BytePattern, by seed and offset, so
 * MakeFile can write in blocks what LaySetIn builds whole. Paths are held as UTF-8 strings and go
 * through Utf8Path at each call into the standard library.
 */
#include "TestDir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "BytePattern.h"
#include "Utf8Path.h"

namespace tesmarin::testing {

TestDir::TestDir()
    : TestDir([] {
        const char* base = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset.
        if (base && *base) return std::string(base);
#ifdef _WIN32
        const std::u8string temp = std::filesystem::temp_directory_path().u8string();
        return std::string(temp.begin(), temp.end());
#else
        return std::string("/tmp");
#endif
      }()) {}

TestDir::TestDir(const std::string& under) {
  // A name no other test, in this process or another, holds: create_directory answers
  // false where one already exists, as mkdtemp would try again.
  static const std::string kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "tesmarin-test-";
    for (int i = 0; i < 8; ++i) name += kLetters[random() % kLetters.size()];
    const std::string path = under + "/" + name;
    std::error_code ec;
    if (std::filesystem::create_directory(Utf8Path(path), ec)) {
      std::filesystem::permissions(Utf8Path(path), std::filesystem::perms::owner_all, ec);
      path_ = path;
      return;
    }
    // No error means the name was taken, so another is tried; a real error, such as a missing
    // parent, ends the loop at once.
    if (ec) break;
  }
  throw std::runtime_error("cannot make a test folder under " + under);
}

TestDir::~TestDir() {
  // Errors are collected here rather than thrown, as a destructor must not throw.
  std::error_code ec;
  // Give back write permission first, so read-only test files and folders go too.
  for (auto it = std::filesystem::recursive_directory_iterator(Utf8Path(path_), ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Setting permissions follows a link and could change a file outside the folder, so links are
    // skipped. A folder is opened up before the iterator steps into it.
    if (!it->is_symlink(ec))
      std::filesystem::permissions(it->path(), static_cast<std::filesystem::perms>(0755), ec);
  }
  std::filesystem::remove_all(Utf8Path(path_), ec);
}

std::string TestDir::MakeFile(const std::string& name, std::uint64_t size, unsigned seed) const {
  const std::string path = *this / name;
  std::ofstream out(Utf8Path(path), std::ios::binary | std::ios::trunc);
  constexpr std::uint64_t kBlock = 4096;
  for (std::uint64_t off = 0; off < size; off += kBlock) {
    // The last block is cut to fit: 5000 bytes are written as 4096 and then 904.
    const std::string block = BytePattern::Of(std::min(kBlock, size - off), seed, off);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

std::string TestDir::LaySet(const std::string& source, std::uint64_t size,
                            std::uint64_t pieceLength, unsigned seed) const {
  return LaySetIn(path_, source, size, pieceLength, seed);
}

std::string TestDir::LaySetIn(const std::string& folder, const std::string& source,
                              std::uint64_t size, std::uint64_t pieceLength, unsigned seed) {
  const std::string whole = BytePattern::Of(size, seed);
  // The bound includes size itself: 8 bytes at 4 per piece give two full pieces and an empty
  // third. pieceLength must be above zero, or the loop would not end.
  for (std::uint64_t k = 0; k * pieceLength <= size; ++k) {
    std::ofstream out(Utf8Path(folder + "/" + source + ".dp" + std::to_string(k)),
                      std::ios::binary | std::ios::trunc);
    out << whole.substr(k * pieceLength, pieceLength);
    if (!out) throw std::runtime_error("cannot write a piece of " + source);
  }
  return whole;
}

std::string TestDir::WriteText(const std::string& name, const std::string& content) const {
  const std::string path = *this / name;
  std::ofstream out(Utf8Path(path), std::ios::binary | std::ios::trunc);
  out << content;
  return path;
}

std::string TestDir::Read(const std::string& path) {
  // A file that cannot be opened reads as "", like an empty one.
  std::ifstream in(Utf8Path(path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

::testing::AssertionResult TestDir::HoldsBytes(const std::string& path, const std::string& bytes) {
  const std::string got = Read(path);
  if (got == bytes) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < got.size() && i < bytes.size() && got[i] == bytes[i]) ++i;
  // If one content is the start of the other, the difference is reported at the shorter length:
  // "abc" against "abcd" says 3.
  return ::testing::AssertionFailure() << path << " holds " << got.size() << " bytes, expected "
                                       << bytes.size() << "; first difference at " << i;
}

::testing::AssertionResult TestDir::SameBytes(const std::string& a, const std::string& b) {
  return HoldsBytes(a, Read(b));
}

std::uint64_t TestDir::SizeOf(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(Utf8Path(path), ec);
  // An error, such as a missing file, also answers 0.
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

void TestDir::FlipByte(const std::string& path, long at) {
  std::fstream f(Utf8Path(path), std::ios::in | std::ios::out | std::ios::binary);
  // A failed ASSERT records the failure and returns from this method only; the calling test goes
  // on.
  ASSERT_TRUE(f) << path;
  f.seekg(at);
  const int c = f.get();
  // Reading moved the position on by one, and a file stream needs a seek between reading and
  // writing.
  f.seekp(at);
  // Flipping one bit guarantees a different byte, 0x41 becoming 0x01, and a second call at the
  // same place restores it.
  f.put(static_cast<char>(c ^ 0x40));
  ASSERT_TRUE(f.flush()) << path;
}

}  // namespace tesmarin::testing
