#pragma once

// The installed headers are written for C++17 and later (nested namespace
// definitions, the _v type traits); the package states that minimum.
#if defined(__cplusplus) && __cplusplus < 201703L
#error "libOstrelCpp's headers need C++17 or later (-std=c++17)"
#endif

// Everything is built with hidden visibility; only what clients may call or
// read is marked with OSTREL_EXPORT.
#if defined(__GNUC__)
#define OSTREL_EXPORT __attribute__((visibility("default")))
#else
#define OSTREL_EXPORT
#endif

// C-linkage exports (functions and tables a host reaches by plain name).
#ifdef __cplusplus
#define OSTREL_EXTERN_C extern "C"
#else
#define OSTREL_EXTERN_C
#endif
