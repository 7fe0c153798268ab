# make run   builds the engine (link-time and profile-guided optimisation, the bench as training
#            run), its opening book and its endgame bitbases (each once), and starts it in run/;
#            ARCH=native builds for this machine's processor (the default runs on any x86-64)
# make test  builds everything and runs every test (also under the address/undefined
#            sanitizers, the parallel search's under the thread sanitizer, and the fuzz
#            targets for a bounded time)
# make bench prints the engine's speed on a fixed set of positions
# make perft counts every depth of tests/movegen/perft.epd (make test counts the shallow ones)
# make install  puts the engine, its tools, settings, personalities, book and bitbases under
#            PREFIX (default /usr/local): bin/ and share/tarnwel/
# make sprt  plays the working tree's engine against SPRT_BASE's with SPRT (under an hour on
#            two cores; tools/sprt.sh takes longer settings)

JOBS ?= $(shell nproc)
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
# The parallel search's tests also run under ThreadSanitizer (only what they need is built).
TSAN_BUILD ?= build-tsan
# Time each fuzz target runs during make test (the command target's searches stop at a node
# limit and skip comparison tracing: its inputs run 1.4 to 1.6 times as fast as at 30 s before).
FUZZ_SECONDS ?= 20
# The sanitizer run repeats what the plain run's oracles check, many times slower: there the
# perft test counts each position up to a million leaves (every position and rule, a depth less
# for the largest ones).
SANITIZE_TEST_ENV = TARNWEL_PERFT_NODES=1000000
# Sanitizer builds: light optimisation and line tables only, which shortens their compile time
# and still gives file and line in every report; assertions on (the board is checked after
# every make and unmake).
SANITIZE_CONFIG = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1"
# Opening lines of the default book run/book.dat (Debian package scid-data).
BOOK_LINES ?= /usr/share/scid/data/scid.eco
# Where make run puts the 3- and 4-man bitbases and egbbdll.so (egbb_path ./egbb/ in run/).
EGBB_DIR ?= run/egbb

# The engine make run starts: its own build folder, link-time optimised, trained on the bench
# and rebuilt from that profile. ARCH (-march) empty is the portable default. No compiler
# launcher: ccache rewrites source paths, and the profile no longer matches the sources.
PGO_BUILD ?= build-pgo
ARCH ?=
PGO_CONFIG = -DCMAKE_BUILD_TYPE=Release -DTARNWEL_TESTS=OFF -DTARNWEL_LTO=ON -DTARNWEL_ARCH=$(ARCH) \
             -DCMAKE_CXX_COMPILER_LAUNCHER= -DCMAKE_C_COMPILER_LAUNCHER=
ENGINE_SOURCES = $(shell find src -name '*.cpp' -o -name '*.h') CMakeLists.txt \
                 bench/bench.epd

# The build make sprt plays against.
SPRT_BASE ?= main

# Where make install puts everything.
PREFIX ?= /usr/local

.PHONY: run test build deps test-deps bench perft sprt book egbb clean engine-pgo FORCE install

deps:
	@tools/install-deps.sh build

test-deps:
	@tools/install-deps.sh test

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j$(JOBS)

# The default book, built once from the ECO opening lines.
book: build
	@test -f run/book.dat || $(BUILD)/tarnwel-book --output run/book.dat $(BOOK_LINES)

# Every 3- and 4-man bitbase (only files that are missing or damaged are generated; a later
# run only checks them) and the probing library beside them (see tools/egbb/README.md).
egbb: build
	$(BUILD)/tools/egbb/tarnwel-egbb --update -o $(EGBB_DIR) all
	install -m 755 $(BUILD)/tools/egbb/egbbdll.so $(EGBB_DIR)/egbbdll.so

# The profile-guided engine, rebuilt when a source or ARCH changes. The stamp is written last,
# so an interrupted build (an instrumented program) is redone next time.
engine-pgo: $(PGO_BUILD)/trained

$(PGO_BUILD)/arch: FORCE
	@mkdir -p $(@D)
	@echo '$(ARCH)' | cmp -s - $@ || echo '$(ARCH)' > $@

$(PGO_BUILD)/trained: $(ENGINE_SOURCES) $(PGO_BUILD)/arch | deps
	rm -f $@
	find $(PGO_BUILD) -name '*.gcda' -delete
	cmake -S . -B $(PGO_BUILD) $(PGO_CONFIG) -DTARNWEL_PGO=generate
	cmake --build $(PGO_BUILD) -j$(JOBS) --target tarnwel
	$(PGO_BUILD)/tarnwel bench
	cmake -S . -B $(PGO_BUILD) $(PGO_CONFIG) -DTARNWEL_PGO=use
	cmake --build $(PGO_BUILD) -j$(JOBS) --target tarnwel
	touch $@

run: build book egbb engine-pgo
	cd run && ../$(PGO_BUILD)/tarnwel

test: test-deps build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)
	cmake -S . -B $(SANITIZE_BUILD) $(SANITIZE_CONFIG) -DTARNWEL_SANITIZE=address,undefined
	cmake --build $(SANITIZE_BUILD) -j$(JOBS)
	$(SANITIZE_TEST_ENV) ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j$(JOBS) -LE no_sanitize
	cmake -S . -B $(TSAN_BUILD) $(SANITIZE_CONFIG) -DTARNWEL_SANITIZE=thread
	cmake --build $(TSAN_BUILD) -j$(JOBS) --target test_search tarnwel
	ctest --test-dir $(TSAN_BUILD) --output-on-failure -j$(JOBS) -R '^Smp'
	tools/run-fuzz.sh $(FUZZ_SECONDS)

install: build book egbb engine-pgo
	cmake --install $(BUILD) --prefix $(PREFIX) --component support
	cmake --install $(PGO_BUILD) --prefix $(PREFIX) --component engine

bench: build
	@$(BUILD)/tarnwel bench

# Every depth of the perft file, each position also colour-mirrored (a few minutes).
perft: build
	TARNWEL_PERFT_NODES=0 $(BUILD)/tests/test_movegen --gtest_filter='PerftFile.*:Positions/Perft.*'

sprt: build
	tools/sprt.sh $(SPRT_BASE)

clean:
	rm -rf $(BUILD) $(PGO_BUILD) $(SANITIZE_BUILD) $(TSAN_BUILD) build-fuzz

FORCE:
