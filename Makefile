# The two commands of the README, and a few helpers.
BUILD ?= build
JOBS ?= $(shell nproc)
LIBRARY ?=
DEMO := $(BUILD)/demo-library
# make install [PREFIX=/usr/local] [DESTDIR=staging folder]
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: run test deps configure build clean install package sanitize tsan fuzz contributor-deps format-check

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j$(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

run: build
	scripts/run "$(BUILD)" "$(LIBRARY)"

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package, sleevery_VERSION_ARCH.deb, in the build folder.
package: build
	cmake --build $(BUILD) --target package

clean:
	rm -rf $(BUILD)

# For contributors: the suite under the sanitizers and the fuzz targets, each
# in a build folder of its own (see README, "For contributors").
SANITIZE_BUILD ?= build-sanitize
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
SUPPRESSIONS := $(CURDIR)/tests/sanitizers

contributor-deps:
	scripts/install-deps --contributor-tools

# AddressSanitizer and UndefinedBehaviorSanitizer (clang), assertions on.
sanitize: contributor-deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DSLEEVERY_SANITIZE=address,undefined
	cmake --build $(SANITIZE_BUILD) -j$(JOBS)
	cd $(SANITIZE_BUILD) && \
	  ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1 \
	  LSAN_OPTIONS=suppressions=$(SUPPRESSIONS)/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j$(JOBS)

# ThreadSanitizer (g++: clang 14's runtime breaks on the way Qt starts
# processes), assertions on. die_after_fork=0: a test with threads of its
# own (a fake server) starts the program through QProcess, whose child
# ThreadSanitizer would otherwise end before it runs the program.
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DSLEEVERY_SANITIZE=thread
	cmake --build $(TSAN_BUILD) -j$(JOBS)
	cd $(TSAN_BUILD) && \
	  TSAN_OPTIONS=suppressions=$(SUPPRESSIONS)/tsan.supp:second_deadlock_stack=1:history_size=7:die_after_fork=0 \
	  ctest --output-on-failure -j$(JOBS)

# Every fuzz target for FUZZ_SECONDS with AddressSanitizer and
# UndefinedBehaviorSanitizer, starting from its seed corpus.
fuzz: contributor-deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DSLEEVERY_SANITIZE=address,undefined -DSLEEVERY_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz_targets
	LSAN_OPTIONS=suppressions=$(SUPPRESSIONS)/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 \
	  scripts/run-fuzz "$(FUZZ_BUILD)" "$(FUZZ_SECONDS)"

# The C++ lines changed since BASE (committed or not) against .clang-format;
# not part of make test.
BASE ?= main
format-check: contributor-deps
	scripts/format-check "$(BASE)"
