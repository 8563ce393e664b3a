# Everyday entry points. Each target installs missing system packages first, so a fresh
# Debian 12 machine needs nothing but `make run` or `make test`.
CMAKE      ?= cmake
JOBS       ?= $(shell nproc)
RUN_DIR    := build/release
TEST_DIR   := build/asan
BENCH_DIR  := build/bench

.PHONY: all deps run build test bench package appimage format clean

all: build

deps:
	@./tools/install-deps.sh

build: deps
	$(CMAKE) -S . -B $(RUN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	$(CMAKE) --build $(RUN_DIR) -j $(JOBS)

run: build
	./$(RUN_DIR)/lumeto-desktop

test: deps
	$(CMAKE) -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMETO_SANITIZE=ON
	$(CMAKE) --build $(TEST_DIR) -j $(JOBS)
	ctest --test-dir $(TEST_DIR) --output-on-failure -j $(JOBS) $(CTEST_ARGS)

bench: deps
	$(CMAKE) -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMETO_BENCH=ON
	$(CMAKE) --build $(BENCH_DIR) -j $(JOBS)
	$(CMAKE) --build $(BENCH_DIR) --target bench

# Debian and RPM packages of the release build, each marked with its own package kind, in
# build/release; `cmake --build build/release --target appdir` lays out the AppImage AppDir.
package: build
	cd $(RUN_DIR) && cpack -G "DEB;RPM"

# The shipped AppImage, from the release build: $(RUN_DIR)/Lumeto_Pro_Desktop-<version>-<arch>.AppImage
appimage: deps
	$(CMAKE) -S . -B $(RUN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	$(CMAKE) --build $(RUN_DIR) -j $(JOBS) --target appimage

format:
	clang-format-14 -i $$(git ls-files '*.cpp' '*.hpp' '*.h' '*.cc')

clean:
	rm -rf build
