# Wraps CMake. `make demo` builds and runs the main job; `make test` builds twice (plain, and with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs the whole suite under both.
JOBS ?= $(shell nproc)
BUILD := build
SAN_BUILD := build-san
CMAKE_FLAGS ?=

.PHONY: all deps build build-san demo test clean

all: build

# Installs what the build needs when it is missing (a fresh Debian 12 machine with the C++ toolchain).
deps:
	@missing=""; \
	command -v cmake >/dev/null 2>&1 || missing="$$missing cmake"; \
	test -f /usr/include/gtest/gtest.h || missing="$$missing libgtest-dev"; \
	test -f /usr/include/bitstream/mpeg/ts.h || missing="$$missing libbitstream-dev"; \
	test -f /usr/include/nlohmann/json.hpp || missing="$$missing nlohmann-json3-dev"; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" = 0 ]; then apt-get update -qq && apt-get install -y -qq $$missing; \
	  else sudo apt-get update -qq && sudo apt-get install -y -qq $$missing; fi; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build-san: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(SAN_BUILD) -j $(JOBS)

# Builds the program and the stream generator only, then plays a generated sample stream (3 s at
# 15 Mbit/s) on the first free board, or the demo board when none is present.
demo: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target QXPlayRec qxtsgen
	./$(BUILD)/qxtsgen $(BUILD)/sample.ts --rate 15000000 --seconds 3
	./$(BUILD)/QXPlayRec --verbose 2 --play $(BUILD)/sample.ts

test: build build-san
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
