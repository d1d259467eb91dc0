# Wraps CMake. `make demo` builds and runs the main job; `make test` builds twice (plain, and with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs the whole suite under both.
JOBS ?= $(shell nproc)
BUILD := build
SAN_BUILD := build-san
CMAKE_FLAGS ?=
# Warnings are errors in these builds (WERROR=OFF only reports them).
WERROR ?= ON
PREFIX ?= /usr/local
# CMake's own sub-make would otherwise announce every directory it enters.
MAKEFLAGS += --no-print-directory

.PHONY: all deps build build-san demo test install uninstall clean

all: build

# Installs what the build needs when it is missing (a fresh Debian 12 machine with the C++ toolchain).
deps:
	@missing=""; \
	command -v cmake >/dev/null 2>&1 || missing="$$missing cmake"; \
	test -f /usr/include/gtest/gtest.h || missing="$$missing libgtest-dev"; \
	test -f /usr/include/bitstream/mpeg/ts.h || missing="$$missing libbitstream-dev"; \
	test -f /usr/include/nlohmann/json.hpp || missing="$$missing nlohmann-json3-dev"; \
	command -v scdoc >/dev/null 2>&1 || missing="$$missing scdoc"; \
	command -v groff >/dev/null 2>&1 || missing="$$missing groff-base"; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" = 0 ]; then apt-get update -qq && apt-get install -y -qq $$missing; \
	  else sudo apt-get update -qq && sudo apt-get install -y -qq $$missing; fi; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build-san: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=ON -DQX_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(SAN_BUILD) -j $(JOBS)

# Builds the program and the stream generator only, then plays a generated sample stream (3 s at
# 15 Mbit/s) on the first free board, or the demo board when none is present.
demo: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target QXPlayRec qxtsgen
	./$(BUILD)/qxtsgen $(BUILD)/sample.ts --rate 15000000 --seconds 3
	./$(BUILD)/QXPlayRec --verbose 2 --play $(BUILD)/sample.ts

test: build build-san
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# Installs the programs and documents of the plain build below PREFIX (and DESTDIR when set), creating the
# FPGA configuration folder empty; uninstall removes them again. Neither builds: run `make` first, then
# e.g. `sudo make install`.
install:
	@test -f $(BUILD)/cmake_install.cmake || { echo "Nothing built in $(BUILD): run make first." >&2; exit 2; }
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	DESTDIR="$(DESTDIR)" cmake -DQX_BUILD=$(BUILD) -DQX_PREFIX="$(PREFIX)" -P cmake/Uninstall.cmake

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
