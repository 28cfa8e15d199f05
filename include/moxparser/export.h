#pragma once

// The library is built with hidden visibility; only what carries MOX_EXPORT
// is part of its binary interface.
#if defined(_WIN32)
#define MOX_EXPORT
#else
#define MOX_EXPORT __attribute__((visibility("default")))
#endif
