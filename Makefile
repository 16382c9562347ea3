# The two commands of the README, and a few helpers.
BUILD ?= build
JOBS ?= $(shell nproc)
LIBRARY ?=
DEMO := $(BUILD)/demo-library

.PHONY: run test deps configure build clean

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

clean:
	rm -rf $(BUILD)
