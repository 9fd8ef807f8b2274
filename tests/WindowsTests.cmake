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
add_library(tesmarin_test_support STATIC
  support/EngineRunner.cpp support/EngineRunner.h
  support/RecoverySet.cpp support/RecoverySet.h
  support/RecordingNotices.h
  support/RunGate.h
  support/StepGate.h
  support/TestDir.cpp support/TestDir.h
  support/Units.h
)
target_include_directories(tesmarin_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(tesmarin_test_support PUBLIC tesmarin_engine tesmarin_folder_snapshot
                                                    GTest::gtest)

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
  WorkingNamesTest.cpp
  support/TestMain.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/PathAndSizeChecks.cpp
)
target_link_libraries(engine_tests PRIVATE tesmarin_engine tesmarin_test_support GTest::gtest)
# The catalogues in locale/ beside the programs, which a test of the catalogue reads.
add_dependencies(engine_tests catalogues)
set_target_properties(engine_tests PROPERTIES UNITY_BUILD ON)
target_include_directories(engine_tests PRIVATE ${PROJECT_SOURCE_DIR}/fuzz ${PROJECT_SOURCE_DIR}/cli)
target_compile_definitions(engine_tests PRIVATE TESMARIN_FUZZ_DIR="${PROJECT_SOURCE_DIR}/fuzz"
                                                TESMARIN_TOOLS_DIR="${PROJECT_SOURCE_DIR}/tools")

# One CTest entry per suite, as on Linux, each run through the emulator. The listing at
# CTest's start runs the program too, so it goes through the emulator as well.
set(engine_suites ${CMAKE_CURRENT_BINARY_DIR}/engine_suites.cmake)
file(GENERATE OUTPUT ${engine_suites} CONTENT "cmake_policy(PUSH)
cmake_policy(VERSION 3.25)
set(TEST_BINARY \"$<TARGET_FILE:engine_tests>\")
set(TEST_EMULATOR \"${CMAKE_CROSSCOMPILING_EMULATOR}\")
set(PREFIX engine)
set(LOCALE_ENVIRONMENT \"${TESMARIN_TEST_LOCALE}\")
set(SLOW_SUITES BeyondFourGibibytes)
set(SKIP_CODE 77)
include(\"${CMAKE_CURRENT_SOURCE_DIR}/SuiteTests.cmake\")
cmake_policy(POP)
")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${engine_suites})

# The front ends use the engine's public part only, and no layer reaches up.
add_test(NAME engine_layers
  COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -P ${CMAKE_CURRENT_SOURCE_DIR}/LayerCheck.cmake)
