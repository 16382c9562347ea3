# The two commands of the README, and a few helpers.
BUILD ?= build
JOBS ?= $(shell nproc)
LIBRARY ?=
DEMO := $(BUILD)/demo-library
# make install [PREFIX=/usr/local] [DESTDIR=staging folder]
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: run test deps configure build clean install package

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
