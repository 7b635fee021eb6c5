#pragma once
// One fuzz target per parser of outside input.
//
// A target file fuzz/targets/NAME.cpp holds exactly one
//
//     TOUCHHUB_FUZZ_TARGET(NAME) {
//         ... feed data[0..size) to the production entry point ...
//         return 0;
//     }
//
// Built for libFuzzer (TOUCHHUB_FUZZ=ON with clang) the body is the
// program's LLVMFuzzerTestOneInput. Built into the replay test (every build)
// it is a registered function that the test calls with every file of
// fuzz/corpus/NAME/ and fuzz/regressions/NAME/, so an input that once crashed
// stays a test on machines without clang.
//
// A target that needs one-time set-up (a QCoreApplication, the log switched
// off, a temp folder) does it in a function-local static of its own body.
#include <cstddef>
#include <cstdint>

typedef int (*FUZZENTRYFN)(const uint8_t* data, size_t size);

#ifdef TOUCHHUB_FUZZ_REPLAY
bool FuzzReplay_Register(const char* szName, FUZZENTRYFN fn);
#define TOUCHHUB_FUZZ_TARGET(name)                                                     \
    static int FuzzEntry_##name(const uint8_t* data, size_t size);                     \
    static const bool s_bFuzzRegistered_##name = FuzzReplay_Register(#name, &FuzzEntry_##name); \
    static int FuzzEntry_##name(const uint8_t* data, size_t size)
#else
#define TOUCHHUB_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#endif
