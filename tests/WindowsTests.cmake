# The engine's tests cross-built for Windows and run under the emulator that
# cmake/MinGW.cmake names (wine): the test files that need nothing of Linux. Left out, and
# why (each also runs on Linux, where its faults show):
#   BadInputTest, DeviceKindTest       device numbers (sys/sysmacros.h), FIFOs and sockets
#   DamagedSetTest                     the command line run as a POSIX child
#   ReadBackTest                       media that lie about what they hold (FUSE)
#   ChecksumFileTest, ConcurrencyTest,
#   FaultInjectionTest                 fork and waitpid: a child killed mid-run
#   CliTest, RecoverySlowTest          statvfs, and the command line run as a POSIX child
#   LongNameTest                       Linux's own file-name limits (linux/fs.h)
#   PowerLossTest, RealFaultTest,
#   RealMediaTest, WritePlaceTest      mounts, FUSE media and other users
#   RunPolicyTest                      sched_setaffinity
#   RecoveryOperationTest,
#   RecoveryRebuildTest                sha256sum and the reference rebuilder run as POSIX
#                                      children
#   LanguageTest                       gettext's choice of a catalogue (the Windows one has
#                                      its own cases in MoCatalogTest)
#   FuzzRegressionTest, DiskChecks     the fuzzers' POSIX temporary folders
add_executable(engine_tests
  CopyPathTest.cpp
  ErrorTextTest.cpp
  FillTest.cpp
  IntegrityTest.cpp
  MoCatalogTest.cpp
  PathRulesTest.cpp
  ProgressCancelTest.cpp
  ProgressEstimateTest.cpp
  ReadAheadTest.cpp
  RecoveryCodeTest.cpp
  RecoveryHeaderTest.cpp
  RecoveryLayoutTest.cpp
  RecoveryRunTest.cpp
  SplitJoinTest.cpp
  WindowsSysTest.cpp
  WorkingNamesTest.cpp
  support/TestMain.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/PathAndSizeChecks.cpp
)
# The catalogues in locale/ beside the programs, which a test of the catalogue reads.
add_dependencies(engine_tests catalogues)
tesmarin_engine_tests()
