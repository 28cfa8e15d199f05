#pragma once

// AOSP's <cutils/properties.h> includes bionic's <sys/system_properties.h>
// for PROP_VALUE_MAX. Where bionic's header is on the path (an NDK or
// platform build) it is the one used; Debian ships libcutils' headers
// without it, so here the constant is given with the value bionic defines,
// part of Android's ABI since its first release.
#if __has_include_next(<sys/system_properties.h>)
#include_next <sys/system_properties.h>
#else
#define PROP_VALUE_MAX 92
#endif
