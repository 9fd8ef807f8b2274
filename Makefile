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
# that the tests of the English texts run in (deps generates en_US.UTF-8).
PACKAGES := cmake make g++ pkg-config libgtest-dev libgmock-dev qt6-base-dev libgl-dev gettext locales \
            libssl-dev libisal-dev python3 fonts-wqy-microhei fonts-arphic-ukai \
            qt6-translations-l10n librsvg2-bin desktop-file-utils shared-mime-info appstream bash-completion \
            genisoimage xorriso xfsprogs exfat-fuse exfatprogs fusefat fuseiso dosfstools fuse

# What `make deb` needs beyond that: debhelper and its tools, lintian, git to copy the
# tree, and mmdebstrap for the throw-away Debian root that the packages are installed in.
DEB_DIR ?= build-deb
DEB_PACKAGES := $(PACKAGES) debhelper dpkg-dev fakeroot lintian git mmdebstrap

SANITIZE_DIR ?= build-sanitize
SANITIZE_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer

FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 300
# The fuzzer's own tools, installed by `make fuzz` only.
FUZZ_PACKAGES := cmake make clang-14 libclang-rt-14-dev

.PHONY: all deps configure build run test check-sanitize fuzz deb clean jobs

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

# Every test, then every engine and command-line test again under the sanitizers.
test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(jobs)
	@$(MAKE) --no-print-directory check-sanitize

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

# libFuzzer on the path rules and the size-text conversion for FUZZ_SECONDS. The corpus
# grows in $(FUZZ_DIR)/corpus, seeded from fuzz/corpus; an input that breaks a property
# lands in $(FUZZ_DIR)/artifacts/ and belongs in fuzz/regressions/, which the tests replay.
fuzz:
	@$(MAKE) --no-print-directory deps PACKAGES="$(FUZZ_PACKAGES)"
	cmake -S fuzz -B $(FUZZ_DIR) -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo
	MAKEFLAGS= cmake --build $(FUZZ_DIR) -j$(jobs)
	mkdir -p $(FUZZ_DIR)/corpus $(FUZZ_DIR)/artifacts
	$(FUZZ_DIR)/path_size_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=512 -print_final_stats=1 \
	  -dict=fuzz/path_size.dict -artifact_prefix=$(FUZZ_DIR)/artifacts/ $(FUZZ_DIR)/corpus fuzz/corpus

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
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR) $(DEB_DIR) build-deb-cache
