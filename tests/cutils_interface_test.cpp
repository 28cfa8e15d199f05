// The property stand-in's interface against AOSP's <cutils/properties.h>,
// so that on the device the real libcutils takes the stand-in's place with
// no change to the library. Declaring one extern "C" function twice with
// two types does not compile, so including the stand-in's header, and the
// library's own declaration, after AOSP's is the check of the signatures;
// the static_asserts say it outright.

#include <cutils/properties.h>

#include <string>
#include <type_traits>

// AOSP's value, captured before the stand-in's header defines its own.
constexpr int kAndroidValueMax = PROPERTY_VALUE_MAX;
#undef PROP_VALUE_MAX

#include <gtest/gtest.h>

#include "mox_properties.h"
#include "platform/properties.h"

static_assert(std::is_same_v<decltype(&property_set), int (*)(const char*, const char*)>);
static_assert(std::is_same_v<decltype(&property_get), int (*)(const char*, char*, const char*)>);
static_assert(PROP_VALUE_MAX == kAndroidValueMax);

namespace {

// A program written against libcutils' header runs against the stand-in.
TEST(CutilsInterface, CodeWrittenForLibcutilsRunsOverTheStandIn) {
  moxprop::load({});
  EXPECT_EQ(property_set("persist.vendor.cam.test", "1"), 0);
  char value[PROPERTY_VALUE_MAX];
  EXPECT_EQ(property_get("persist.vendor.cam.test", value, "unset"), 1);
  EXPECT_STREQ(value, "1");
  EXPECT_EQ(property_get("persist.vendor.cam.other", value, "unset"), 5);
  EXPECT_STREQ(value, "unset");
  // A caller sizes its buffer by libcutils' constant: the longest value
  // fills it, NUL included.
  const std::string longest(PROPERTY_VALUE_MAX - 1, 'v');
  EXPECT_EQ(property_set("persist.vendor.cam.test", longest.c_str()), 0);
  EXPECT_EQ(property_get("persist.vendor.cam.test", value, ""), PROPERTY_VALUE_MAX - 1);
  EXPECT_EQ(std::string(value), longest);
  moxprop::load({});
}

} // namespace
