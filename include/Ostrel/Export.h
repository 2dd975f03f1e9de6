#pragma once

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
