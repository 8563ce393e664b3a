# Everyday entry points. Each target installs missing system packages first. On a machine
# without make, `./setup run` and `./setup test` install make too and then come here.
CMAKE      ?= cmake
JOBS       ?= $(shell nproc)
RUN_DIR    := build/release
TEST_DIR   := build/asan
BENCH_DIR  := build/bench
RUN_CONFIG := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps run app build test bench package appimage format clean

all: build

deps:
	@./tools/install-deps.sh

# The app alone: its own target, none of the tests.
app: deps
	$(CMAKE) -S . -B $(RUN_DIR) $(RUN_CONFIG)
	$(CMAKE) --build $(RUN_DIR) -j $(JOBS) --target lumeto-desktop

run: app
	./$(RUN_DIR)/lumeto-desktop

# Everything of the release build: the app, its tools and the tests.
build: deps
	$(CMAKE) -S . -B $(RUN_DIR) $(RUN_CONFIG)
	$(CMAKE) --build $(RUN_DIR) -j $(JOBS)

test: deps
	$(CMAKE) -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMETO_SANITIZE=ON
	$(CMAKE) --build $(TEST_DIR) -j $(JOBS)
	ctest --test-dir $(TEST_DIR) --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# The benchmarks and what they start, nothing of the test suite.
bench: deps
	$(CMAKE) -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMETO_BENCH=ON -DLUMETO_TESTS=OFF
	$(CMAKE) --build $(BENCH_DIR) -j $(JOBS) --target bench

# Debian and RPM packages of the release build, each marked with its own package kind, in
# build/release; `cmake --build build/release --target appdir` lays out the AppImage AppDir.
package: build
	cd $(RUN_DIR) && cpack -G "DEB;RPM"

# The shipped AppImage, from the release build: $(RUN_DIR)/Lumeto_Pro_Desktop-<version>-<arch>.AppImage
appimage: deps
	$(CMAKE) -S . -B $(RUN_DIR) $(RUN_CONFIG)
	$(CMAKE) --build $(RUN_DIR) -j $(JOBS) --target appimage

format:
	./tools/check_format.sh --fix

clean:
	rm -rf build
