// The library imports property_set, so on the device the platform's setter
// takes every write. Here this program's own definition stands in for it and
// must receive every write, in order, with no copy kept by the stand-in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "moxparser/dummy_parser.h"
#include "moxparser/ipriority.h"
#include "test_support.h"

namespace {

// Holds copies of the texts, because the caller's pointers may be gone once the setter returns. A
// null value can't be told from an empty one in a std::string, so it gets its own flag.
struct Received {
  std::string key;
  std::string value;
  bool nullValue;
};

// A function-local static is built on first use, so the setter works however early it is called.
std::vector<Received>& received() {
  static std::vector<Received> writes;
  return writes;
}

std::vector<std::string> receivedTexts() {
  std::vector<std::string> out;
  for (const Received& write : received())
    out.push_back(write.key + "=" + write.value);
  return out;
}

} // namespace

// Stays outside the unnamed namespaces, where it would have internal linkage and the library could
// not link to it. C linkage gives it the plain name that the library imports.
extern "C" int property_set(const char* key, const char* value) {
  // Null becomes "" here, since building a std::string from a null pointer is undefined.
  received().push_back(
      {key != nullptr ? key : "", value != nullptr ? value : "", value == nullptr});
  return 0;
}

namespace {

class PropertyOverride : public ::testing::Test {
protected:
  PropertyOverride() {
    received().clear();
    moxprop::load({});
  }
};

TEST_F(PropertyOverride, ExampleFileWritesReachTheProgramsSetterInOrder) {
  mox::DummyParser parser;
  mox::priority_info_t info;
  EXPECT_EQ(parser.parsePriorityFromFile(moxtest::examplesDir() + "/propctrl.json", info), 0);
  // Three resets, then scenes and node names, then the log levels. plog.off=0 goes with the six
  // framework writes that follow it.
  EXPECT_EQ(receivedTexts(), std::vector<std::string>({
                                 "persist.vendor.cam.moxbypass.all=0",
                                 "persist.vendor.cam.moxbypass=0",
                                 "persist.vendor.cam.scene.bypass=000000",
                                 "persist.vendor.cam.scene.bypass=100001",
                                 "persist.vendor.cam.moxbypass=face_detect+eis",
                                 "persist.vendor.cam.mlog.loglevel=433241",
                                 "persist.vendor.cam.plog.off=0",
                                 "persist.vendor.cam.plog.ConfigurationManager=3",
                                 "persist.vendor.cam.plog.CameraSession=4",
                                 "persist.vendor.cam.plog.Node=2",
                                 "persist.vendor.cam.plog.PipelineContext=3",
                                 "persist.vendor.cam.plog.bufferPool=1",
                                 "persist.vendor.cam.plog.bufferManager=1",
                             }));
  // The stand-in store saw none of it.
  EXPECT_TRUE(moxprop::journal().empty());
  EXPECT_TRUE(moxprop::snapshot().empty());
}

TEST_F(PropertyOverride, EmptyValuesArriveAsEmptyTextsNotNull) {
  mox::IPriority::Priority_log("", "", "", "", "", "", 0);
  mox::IPriority::Priority_moxlog("", "", "", "", "", "");
  // Two writes from Priority_log and six from Priority_moxlog.
  ASSERT_EQ(received().size(), 8u);
  for (const Received& write : received()) {
    SCOPED_TRACE(write.key);
    EXPECT_FALSE(write.nullValue);
  }
  // Index 0 is the joined level text and index 2 the first framework module. Index 1 is the off
  // flag, which comes from the number 0 and is not empty.
  EXPECT_EQ(received()[0].value, "");
  EXPECT_EQ(received()[2].value, "");
}

} // namespace
