/*
 * Gives a test a temporary folder of its own and the means to fill, read, compare and damage files
 * in it. The constructor makes the folder under a unique name, and the destructor removes it.
 * MakeFile and LaySetIn both take their bytes from BytePattern, so pieces laid by one can be held
 * against a source written by the other with the same seed.
 */
#include "TestDir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "BytePattern.h"

namespace tesmarin::testing {

TestDir::TestDir()
    : TestDir([] {
        const char* base = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset; used as it is, it would put the folder in the root
        // directory.
        return std::string(base && *base ? base : "/tmp");
      }()) {}

TestDir::TestDir(const std::string& under) {
  std::string pattern = under + "/tesmarin-test-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable copy with its own
  // terminator.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TestDir::~TestDir() {
  std::error_code ec;
  // Give back write permission first, so read-only test files and folders go too.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // chmod follows symbolic links and could change a file outside the folder, so links are passed
    // over. A folder gets its mode before the iterator steps into it.
    if (!it->is_symlink()) ::chmod(it->path().c_str(), 0755);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string TestDir::MakeFile(const std::string& name, std::uint64_t size, unsigned seed) const {
  const std::string path = *this / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  constexpr std::uint64_t kBlock = 4096;
  for (std::uint64_t off = 0; off < size; off += kBlock) {
    // Passing off lets each block carry on the pattern where the last one ended. A size of 5000
    // gives blocks of 4096 and 904 bytes.
    const std::string block = BytePattern::Of(std::min(kBlock, size - off), seed, off);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  // A stream stays failed once it has failed, so this one check also covers the open.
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
  // When k * pieceLength equals size, substr answers "", which makes the empty last piece.
  // pieceLength must not be 0, or the loop would not end.
  for (std::uint64_t k = 0; k * pieceLength <= size; ++k) {
    std::ofstream out(folder + "/" + source + ".dp" + std::to_string(k),
                      std::ios::binary | std::ios::trunc);
    out << whole.substr(k * pieceLength, pieceLength);
    if (!out) throw std::runtime_error("cannot write a piece of " + source);
  }
  return whole;
}

std::string TestDir::WriteText(const std::string& name, const std::string& content) const {
  const std::string path = *this / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return path;
}

// A file that cannot be opened reads as "", just like an empty one.
std::string TestDir::Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

::testing::AssertionResult TestDir::HoldsBytes(const std::string& path, const std::string& bytes) {
  const std::string got = Read(path);
  if (got == bytes) return ::testing::AssertionSuccess();
  // When one content begins with the whole of the other, i stops at the shorter length: "abc"
  // against "abcd" differ at 3.
  std::size_t i = 0;
  while (i < got.size() && i < bytes.size() && got[i] == bytes[i]) ++i;
  return ::testing::AssertionFailure() << path << " holds " << got.size() << " bytes, expected "
                                       << bytes.size() << "; first difference at " << i;
}

::testing::AssertionResult TestDir::SameBytes(const std::string& a, const std::string& b) {
  return HoldsBytes(a, Read(b));
}

std::uint64_t TestDir::SizeOf(const std::string& path) {
  struct stat st {};
  // A missing file answers 0 too.
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

void TestDir::FlipByte(const std::string& path, long at) {
  FILE* f = std::fopen(path.c_str(), "r+b");
  // A failed ASSERT leaves only this function; the calling test runs on.
  ASSERT_NE(f, nullptr) << path;
  std::fseek(f, at, SEEK_SET);
  const int c = std::fgetc(f);
  // The read moved the position on by one, and C requires a seek between reading and writing a
  // stream. The XOR turns one bit, so the byte always changes (0x41 becomes 0x01) and a second
  // flip restores it. at must lie within the file.
  std::fseek(f, at, SEEK_SET);
  std::fputc(c ^ 0x40, f);
  std::fclose(f);
}

}  // namespace tesmarin::testing
