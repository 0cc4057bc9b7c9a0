#!/usr/bin/env bash
# Installs what is missing, builds every test (and the benchmarks) with AddressSanitizer and
# UndefinedBehaviorSanitizer into build/test and runs them all through ctest, the replay of every
# fuzz target's corpus included. Then builds the tests that start threads with ThreadSanitizer
# into build/tsan and runs them there. Last, every fuzz target is built with clang's libFuzzer
# into build/fuzz and fuzzed briefly from its seeds. Arguments are handed to the first ctest run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
# -O1 -g1: line tables are all the sanitizers' stack traces need, and the build takes about half
# the time of -O2 -g. Test and benchmark sources at -O0 (still sanitized) halve their share again.
# Each module and each test folder is one translation unit (batch size 0): most runs of this
# script build from scratch, and compiling the shared headers and templates once per module takes
# about a third less than batches of eight (which stay the default for builds made while editing).
flags=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
  -DKVN_TEST_COMPILE_OPTIONS=-O0 -DKVN_UNITY_BUILD_BATCH_SIZE=0)
cmake -S . -B build/test "${flags[@]}" -DKVN_SANITIZE=ON >/dev/null
cmake --build build/test -j "$jobs"
(
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  cd build/test
  ctest --output-on-failure -j "$jobs" "$@"
)

# The tests that start threads, under ThreadSanitizer (which cannot share a build with ASan).
# Only the engine and these test programs are built in that tree. Tests of new threaded code join
# this list as they land; one that cannot run under ThreadSanitizer is left out here by name,
# with the reason beside it:
# - res_storage_FileChooserExitTest: it ends the process on purpose while a dialog thread is
#   neither joined nor detached (the exit handler's work is what it tests), which the sanitizer
#   reports as a thread leak.
tsan_tests=(
  core_ThreadPoolTest core_LoggerTest core_FileUtilsTest
  res_storage_LocalStorageTest res_storage_StorageScriptTest res_storage_FileChooserTest
  res_DirectoryObserverTest res_package_AsyncPackageCompilerTest
  script_ScriptWorkerTest
  sfx_AudioSourceTest sfx_SoundResourceTest sfx_sound_SoundLayerTest sfx_sound_WaveOutputTest
  sfx_sync_AudioSynchronizerTest sfx_AudioPlayerTest sfx_StreamingAudioSourceTest
  net_UDPTest net_UDPConnectionTest net_UDPRobustnessTest net_TCPTest net_MultiServerTest net_IpcTest
  net_ProxyTest
  gfx_AtlasThreadsTest gfx_video_VideoDecoderTest gfx_video_VideoPlayerManagerTest gfx_InstanceDrawBuffersTest
  gfx_text_ConcurrentFontTest
  game_ServerGameTest game_InstanceCreatorTest
  game_server game_net_network game_net_proxy_long_message game_net_udp_closing game_net_udp_message_limit
  game_game_instance-thread
  game_game_instance-process
  game_game_instance-ending
)
selection=$(IFS=';'; echo "${tsan_tests[*]}")
# Each selected test file is one ctest test, as in build/test; only the selected files are built
# into their folders' programs (kvn_tests), and the games need only the engine.
cmake -S . -B build/tsan "${flags[@]}" -DKVN_TSAN=ON -DKVN_BENCHMARKS=OFF -DKVN_TEST_SELECTION="$selection" >/dev/null
cmake --build build/tsan -j "$jobs" --target kvn kvn_tests
# ThreadSanitizer needs a narrower address-space randomisation than some kernels use; without
# it (setarch -R) the runtime refuses to start there.
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  norandom=(setarch "$(uname -m)" -R)
fi
(
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp}
  cd build/tsan
  "${norandom[@]}" ctest --output-on-failure -j "$jobs"
)

# Every fuzz target under libFuzzer (clang, whose sanitizers check more than the replay above
# under g++): its seeds once, then a few seconds of fuzzing each. A target that stops on its own
# seeds could not be fuzzed at all.
scripts/fuzz.sh --check
