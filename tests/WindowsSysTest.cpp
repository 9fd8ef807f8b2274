// What only the Windows implementations of the system layer do: the processors a process
// may use, and the standard streams as a run reads them from a pipe.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <thread>

#include "engine/api/OperationCancelled.h"
#include "engine/sys/Processors.h"
#include "engine/sys/StandardStream.h"
#include "engine/sys/Syscalls.h"

namespace tesmarin {
namespace {

TEST(WindowsProcessors, AreTheOnesOfTheAffinityMask) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  // The lowest processor the process may use, alone.
  const DWORD_PTR one = process & (~process + 1);
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), one));
  const int usable = Processors::Usable();
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), process));
  EXPECT_EQ(usable, 1);
  EXPECT_EQ(Processors::Usable(), std::popcount(static_cast<unsigned long long>(process)));
}

// The two ends of an anonymous pipe as C runtime descriptors, in the runtime's default
// text mode, as a program's standard input is given to it.
class PipeStream : public ::testing::Test {
 protected:
  void SetUp() override {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
    reader_ = _open_osfhandle(reinterpret_cast<intptr_t>(read), _O_RDONLY);
    writer_ = _open_osfhandle(reinterpret_cast<intptr_t>(write), _O_WRONLY | _O_BINARY);
    ASSERT_GE(reader_, 0);
    ASSERT_GE(writer_, 0);
  }
  void TearDown() override {
    CloseWriter();
    if (reader_ >= 0) Syscalls::Close(reader_);
  }
  void CloseWriter() {
    if (writer_ >= 0) Syscalls::Close(writer_);
    writer_ = -1;
  }

  int reader_ = -1;
  int writer_ = -1;
};

// Up to the end that the writer's going away makes, with line ends and a Ctrl+Z, which a
// stream in text mode would change or stop at.
TEST_F(PipeStream, ReadsEveryByteToTheEnd) {
  const std::string bytes = std::string("a\r\nb\n\x1a", 6) + "c";
  std::stop_source stop;
  StandardStream in(reader_, "stdin", stop.get_token());
  ASSERT_EQ(Syscalls::Write(writer_, bytes.data(), bytes.size()),
            static_cast<std::int64_t>(bytes.size()));
  CloseWriter();
  std::string got(64, '\0');
  got.resize(in.ReadFull(reinterpret_cast<std::byte*>(got.data()), got.size()));
  EXPECT_EQ(got, bytes);
}

TEST_F(PipeStream, AWaitForAWriterWithNothingToSayEndsAtAStop) {
  std::stop_source stop;
  StandardStream in(reader_, "stdin", stop.get_token());
  bool cancelled = false;
  std::thread reading([&] {
    std::byte buffer[16];
    try {
      [[maybe_unused]] const std::size_t got = in.ReadFull(buffer, sizeof buffer);
    } catch (const OperationCancelled&) {
      cancelled = true;
    }
  });
  // Before the wait or during it: either way the read ends cancelled, with the writer
  // still there and silent.
  stop.request_stop();
  reading.join();
  EXPECT_TRUE(cancelled);
}

}  // namespace
}  // namespace tesmarin
