# Set-up, build and tests on Debian 12. `make run` and `make test` install what is
# missing (apt-get, as root or through sudo), configure, build, and then run.

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
# Jobs for the builds and the tests: JOBS where given, else the caller's `make -jN`, else
# the CPUs this process may use (tools/jobs.sh). The build tool gets its own count and no
# jobserver of ours (MAKEFLAGS emptied), so that it neither warns nor runs one job.
jobs = $$(JOBS="$(JOBS)" $(CURDIR)/tools/jobs.sh)

# Everything the build, the tests and a legible window need, from Debian's archive: Qt's
# own texts in Chinese; librsvg2-bin renders the icon; the installed desktop entry, file
# type, AppStream listing and bash completion are checked with desktop-file-utils,
# shared-mime-info, appstream and bash-completion; the disc presets are derived with
# genisoimage and xorriso, and the power-cut tests make xfs images. libisal-dev brings the
# Reed-Solomon arithmetic of the recovery pieces (the program needs its runtime part,
# libisal2); python3 runs the reference rebuilder in tools/ in the tests. gettext compiles
# and checks the catalogues of the texts' translations; locales gives the English locale
# that the tests of the English texts run in (deps generates en_US.UTF-8). clang-14 and its
# runtime build the fuzz targets, which `make test` runs for a few seconds each.
# libfuse-dev builds the tests' medium that lies about what it holds. mingw-w64, nasm and
# wine build the Windows command line and run its tests (see WINDOWS_PACKAGES).
PACKAGES := cmake make g++ pkg-config libgtest-dev libgmock-dev qt6-base-dev libgl-dev gettext locales \
            clang-14 libclang-rt-14-dev \
            libssl-dev libisal-dev python3 fonts-wqy-microhei fonts-arphic-ukai \
            qt6-translations-l10n librsvg2-bin desktop-file-utils shared-mime-info appstream bash-completion \
            genisoimage xorriso xfsprogs exfat-fuse exfatprogs fusefat fuseiso dosfstools fuse libfuse-dev \
            g++-mingw-w64-x86-64-posix nasm wine

# What `make deb` needs beyond that: debhelper and its tools, lintian, git to copy the
# tree, and mmdebstrap for the throw-away Debian root that the packages are installed in.
DEB_DIR ?= build-deb
DEB_PACKAGES := $(PACKAGES) debhelper dpkg-dev fakeroot lintian git mmdebstrap

# The command line for 64-bit Windows, cross-built with mingw-w64 (POSIX threads, for
# std::jthread) and tested under wine: ISA-L is built from Debian's source package, which
# tools/windows-deps.sh fetches with apt-get source (checked against the archive's keyring),
# and GoogleTest from the source that googletest installs; msgfmt (gettext) compiles the
# catalogues that go beside the program. Debian 12's wine runs 64-bit programs (wine64).
WINDOWS_DIR ?= build-windows
WINDOWS_PACKAGES := cmake make g++-mingw-w64-x86-64-posix nasm wine gettext googletest \
                    debian-archive-keyring
# The DLLs the program may need: Windows' own. Anything else would have to ship beside it.
WINDOWS_DLLS := kernel32.dll msvcrt.dll bcrypt.dll advapi32.dll ntdll.dll user32.dll shell32.dll

SANITIZE_DIR ?= build-sanitize
SANITIZE_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer

FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 300
FUZZ_BRIEF_SECONDS ?= 5
# The fuzzer's own tools (also in PACKAGES, for `make test`).
FUZZ_PACKAGES := cmake make clang-14 libclang-rt-14-dev libisal-dev libssl-dev pkg-config
# Each target, the folder of its seeds under fuzz/, and the longest input it is given: the
# path rules and the size text; a recovery piece's header and records; a checksum list;
# a commit's journal.
FUZZ_TARGETS := path_size:corpus:512 recovery:corpus-recovery:4096 \
                checksum_list:corpus-list:4096 journal:corpus-journal:2048

.PHONY: all deps configure build run test check-sanitize fuzz fuzz-build fuzz-brief deb clean jobs \
        windows windows-build windows-if-possible check-windows

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing packages:" $$missing; \
	  sudo=; [ "$$(id -u)" = 0 ] || sudo=sudo; \
	  $$sudo apt-get update -q && \
	  DEBIAN_FRONTEND=noninteractive $$sudo apt-get install -y -q --no-install-recommends $$missing; \
	fi
	@if command -v localedef >/dev/null && ! locale -a 2>/dev/null | grep -qix 'en_US.utf-\?8'; then \
	  echo "Generating the locale en_US.UTF-8"; \
	  sudo=; [ "$$(id -u)" = 0 ] || sudo=sudo; \
	  $$sudo localedef -i en_US -f UTF-8 en_US.UTF-8; \
	fi

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	MAKEFLAGS= cmake --build $(BUILD_DIR) -j$(jobs)

run: build
	@if [ -x $(BUILD_DIR)/tesmarin ]; then ./$(BUILD_DIR)/tesmarin; else ./$(BUILD_DIR)/tesmarin-cli --help; fi

# Every test, then every engine and command-line test again under the sanitizers, then each
# fuzz target for a few seconds. The Windows build comes first where mingw-w64 and wine are
# (make deps installs them), so that the Linux tests can run its program beside theirs
# (windows_cli); its own tests run under wine at the end.
test: build
	@$(MAKE) --no-print-directory windows-if-possible
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(jobs)
	@$(MAKE) --no-print-directory check-sanitize
	@$(MAKE) --no-print-directory fuzz-brief
	@$(MAKE) --no-print-directory check-windows

# The one static build-windows/tesmarin-cli.exe, with its catalogues in locale/ beside it,
# as docs/WINDOWS.md describes.
windows:
	@$(MAKE) --no-print-directory deps PACKAGES="$(WINDOWS_PACKAGES)"
	@$(MAKE) --no-print-directory windows-build

windows-build:
	tools/windows-deps.sh $(WINDOWS_DIR)/deps
	cmake -S . -B $(WINDOWS_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW.cmake \
	  -DTESMARIN_WINDOWS_DEPS=$(CURDIR)/$(WINDOWS_DIR)/deps -DTESMARIN_BUILD_UI=OFF \
	  -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	MAKEFLAGS= cmake --build $(WINDOWS_DIR) -j$(jobs)
	@dlls=$$(x86_64-w64-mingw32-objdump -p $(WINDOWS_DIR)/tesmarin-cli.exe | \
	  sed -n 's/^[[:space:]]*DLL Name: //p' | tr A-Z a-z); \
	for dll in $$dlls; do \
	  case " $(WINDOWS_DLLS) " in *" $$dll "*) ;; \
	  *) echo "$(WINDOWS_DIR)/tesmarin-cli.exe needs $$dll, which Windows does not have"; exit 1;; esac; \
	done; echo "$(WINDOWS_DIR)/tesmarin-cli.exe:" $$(stat -c %s $(WINDOWS_DIR)/tesmarin-cli.exe) "bytes, needs" $$dlls

# The Windows build where its tools are, for `make test`; elsewhere it says so, and its
# tests count as skipped.
windows-if-possible:
	@if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then \
	  $(MAKE) --no-print-directory windows-build; \
	else echo "skipped: the Windows build needs mingw-w64 and wine (make deps installs them)"; fi

# The Windows build's own tests (the engine's that need nothing of Linux) under wine, in a
# wine prefix inside the build folder, made once: a persistent wineserver and one wineboot
# before CTest, without which a test's output pipe stays open behind it and CTest waits.
# The server is stopped again at the end, whatever the tests said.
check-windows:
	@if [ ! -f $(WINDOWS_DIR)/CTestTestfile.cmake ] || ! command -v wine >/dev/null; then \
	  echo "skipped: the tests under wine need the Windows build and wine (make windows)"; exit 0; fi; \
	export WINEPREFIX=$(CURDIR)/$(WINDOWS_DIR)/wineprefix WINEDEBUG=-all; \
	mkdir -p $$WINEPREFIX && wineserver -p && wine wineboot >/dev/null 2>&1; \
	cd $(WINDOWS_DIR) && ctest --output-on-failure -j$(jobs); status=$$?; \
	wineserver -k; exit $$status

# The engine, the command-line tool and their tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, in a build directory of their own (no window needed). Line
# tables are all the reports need (-g1 builds faster than full debug information); the
# tests labelled slow (the 4 GiB split, 100,000 recovery pieces) ran in the plain pass and
# add only their size here.
check-sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=Debug -DTESMARIN_BUILD_UI=OFF \
	  -DCMAKE_CXX_FLAGS="-O1 $(SANITIZE_FLAGS)" -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)"
	MAKEFLAGS= cmake --build $(SANITIZE_DIR) -j$(jobs)
	cd $(SANITIZE_DIR) && ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j$(jobs) -LE slow

# libFuzzer on every target for FUZZ_SECONDS each: the path rules and the size-text
# conversion, and the readers of what a disk holds (a recovery piece, a checksum list, a
# commit's journal), with a malloc limit that a reader sizing anything by a claim would
# break. The corpus grows in $(FUZZ_DIR)/corpus/TARGET, seeded from fuzz/; an input that
# breaks a property lands in $(FUZZ_DIR)/artifacts/ and belongs in fuzz/regressions (or
# fuzz/regressions-recovery, -list, -journal), which the tests replay. The readers lay
# their inputs in folders under $(FUZZ_DIR)/folders, removed afterwards.
fuzz:
	@$(MAKE) --no-print-directory deps PACKAGES="$(FUZZ_PACKAGES)"
	@$(MAKE) --no-print-directory fuzz-build
	$(call run-fuzzers,$(FUZZ_SECONDS))

# The same for FUZZ_BRIEF_SECONDS each, from `make test`.
fuzz-brief: fuzz-build
	$(call run-fuzzers,$(FUZZ_BRIEF_SECONDS))

fuzz-build:
	cmake -S fuzz -B $(FUZZ_DIR) -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo
	MAKEFLAGS= cmake --build $(FUZZ_DIR) -j$(jobs)

define run-fuzzers
	@mkdir -p $(FUZZ_DIR)/artifacts
	@set -e; for t in $(FUZZ_TARGETS); do \
	  name=$${t%%:*}; rest=$${t#*:}; seeds=fuzz/$${rest%%:*}; longest=$${rest#*:}; \
	  dict=; [ -f fuzz/$$name.dict ] && dict=-dict=fuzz/$$name.dict; \
	  mkdir -p $(FUZZ_DIR)/corpus/$$name $(FUZZ_DIR)/folders; \
	  echo "fuzz: $$name for $(1) s"; \
	  TESMARIN_FUZZ_FOLDER=$(CURDIR)/$(FUZZ_DIR)/folders $(FUZZ_DIR)/$${name}_fuzzer \
	    -max_total_time=$(1) -max_len=$$longest -malloc_limit_mb=64 -timeout=10 \
	    -print_final_stats=1 $$dict -artifact_prefix=$(FUZZ_DIR)/artifacts/$$name- \
	    $(FUZZ_DIR)/corpus/$$name $$seeds 2>&1 | grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)|^==|property broken|SUMMARY' || true; \
	  rm -rf $(FUZZ_DIR)/folders; \
	  if ls $(FUZZ_DIR)/artifacts/$$name-* >/dev/null 2>&1; then \
	    echo "fuzz: $$name broke a property: see $(FUZZ_DIR)/artifacts/"; exit 1; fi; \
	done
endef

# The packages tesmarin (the window) and tesmarin-cli (the command line) in $(DEB_DIR),
# built by dpkg-buildpackage from a copy of the tree, checked by lintian, then installed
# with apt in a throw-away Debian root, run and removed again (tools/make-deb.sh). The
# root's downloads stay in build-deb-cache/ for the next run.
deb:
	@$(MAKE) --no-print-directory deps PACKAGES="$(DEB_PACKAGES)"
	tools/make-deb.sh $(DEB_DIR)

# The number of jobs the builds and the tests above would run (tests/JobsCheck.sh).
jobs:
	@echo $(jobs)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR) $(DEB_DIR) $(WINDOWS_DIR) build-deb-cache
