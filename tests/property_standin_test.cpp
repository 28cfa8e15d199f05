/*
 * Pins how the in-memory property store behaves behind property_set and property_get. Writes go in
 * through property_set; the tests then look at the stored values through snapshot() and at the
 * attempts, refused ones included, through journal(). Both belong to the process and not to a
 * test, so each test begins by loading a known state or by creating a PropertyJournal, and the
 * exact counts depend on that. One test does the same from several threads at once.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mox_properties.h"
#include "test_support.h"

namespace {

using moxtest::PropertyJournal;

// "(unset)" keeps a missing key apart from one that holds an empty text.
std::string stored(const std::string& key) {
  auto all = moxprop::snapshot();
  auto found = all.find(key);
  return found != all.end() ? found->second : "(unset)";
}

TEST(PropertySet, RefusesWhatTheDeviceRefusesAndKeepsTheOldValue) {
  struct Case {
    const char* why;
    std::string key;
    std::string value;
    // No value means the key does not exist before the write, which matters for "ro." keys: their
    // first write is accepted and later ones are not.
    std::optional<std::string> before; // the key's value ahead of the write
    bool accepted;
  };
  // One byte of PROP_VALUE_MAX is reserved for the terminating null.
  const std::string longest(PROP_VALUE_MAX - 1, 'v');
  // The limit counts bytes: 90 letters and one two-byte character are only 91 characters but 92
  // bytes, so they are refused. Keys starting with "ro." are exempt from the length limit but can
  // be written once only, even with an equal value. The dot is part of that prefix, so "rox.a"
  // gets no exemption.
  const Case cases[] = {
      {"plain", "persist.vendor.cam.id", "1", "0", true},
      {"empty value", "persist.a", "", "0", true},
      {"value of 91 bytes", "persist.a", longest, "0", true},
      {"value of 92 bytes", "persist.a", longest + "v", "0", false},
      {"91 bytes in two-byte characters and one more", "persist.a",
       std::string(90, 'v') + "\xc3\xa9", "0", false},
      {"every key character", "aZ09.-@:_x", "1", std::nullopt, true},
      {"long value, first write of ro.", "ro.build.x", std::string(300, 'r'), std::nullopt, true},
      {"second write of ro.", "ro.build.x", "2", "first", false},
      {"second write of ro. with the same value", "ro.build.x", "first", "first", false},
      {"ro. with an invalid value", "ro.build.y", "\xff", std::nullopt, false},
      {"ro only as a word", "rox.a", std::string(300, 'r'), std::nullopt, false},
      {"empty key", "", "1", std::nullopt, false},
      {"space in key", "persist.a b", "1", std::nullopt, false},
      {"slash in key", "persist/a", "1", std::nullopt, false},
      {"non-ASCII key", "persist.\xc3\xa9", "1", std::nullopt, false},
      {"leading dot", ".persist.a", "1", std::nullopt, false},
      {"trailing dot", "persist.a.", "1", std::nullopt, false},
      {"only a dot", ".", "1", std::nullopt, false},
      {"two dots", "persist..a", "1", std::nullopt, false},
      {"valid UTF-8", "persist.u", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "0", true},
      {"stray continuation byte", "persist.u", "a\x80", "0", false},
      {"byte never used in UTF-8", "persist.u", "\xff", "0", false},
      {"truncated sequence", "persist.u", "a\xe2\x82", "0", false},
      {"overlong slash", "persist.u", "\xc0\xaf", "0", false},
      {"overlong three-byte form", "persist.u", "\xe0\x80\xaf", "0", false},
      {"overlong four-byte form", "persist.u", "\xf0\x80\x80\xaf", "0", false},
      {"surrogate", "persist.u", "\xed\xa0\x80", "0", false},
      {"beyond U+10FFFF", "persist.u", "\xf4\x90\x80\x80", "0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::map<std::string, std::string> initial;
    if (c.before)
      initial[c.key] = *c.before;
    moxprop::load(initial);
    // Asked before the write, because an accepted "ro." write changes the answer: the same key
    // would be refused afterwards.
    EXPECT_EQ(moxprop::refusal(c.key, c.value).empty(), c.accepted);
    EXPECT_EQ(property_set(c.key.c_str(), c.value.c_str()), c.accepted ? 0 : -1);
    EXPECT_EQ(stored(c.key), c.accepted ? c.value : c.before.value_or("(unset)"));
    std::vector<moxprop::Write> journal = moxprop::journal();
    // Exactly one entry shows that load() emptied the journal and that asking refusal() adds
    // nothing to it. The indexing below relies on it.
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].key, c.key);
    EXPECT_EQ(journal[0].value, c.value);
    EXPECT_EQ(journal[0].accepted, c.accepted);
    EXPECT_EQ(journal[0].reason.empty(), c.accepted) << journal[0].reason;
  }
}

TEST(PropertySet, ALaterWriteReplacesTheValueAndANullKeyIsRefused) {
  PropertyJournal journal;
  EXPECT_EQ(property_set("persist.a", "1"), 0);
  EXPECT_EQ(property_set("persist.a", "2"), 0);
  // The refused write is still recorded, with the null key as an empty text, which gives "=3"
  // below.
  EXPECT_EQ(property_set(nullptr, "3"), -1);
  EXPECT_EQ(journal.value("persist.a"), "2");
  EXPECT_EQ(journal.writes(), (std::vector<std::string>{"persist.a=1", "persist.a=2", "=3"}));
}

TEST(PropertyGet, CopiesTheValueOrTheDefaultAndNeverMoreThanTheBufferHolds) {
  PropertyJournal journal;
  ASSERT_EQ(property_set("persist.a", "value"), 0);
  ASSERT_EQ(property_set("ro.long", std::string(300, 'r').c_str()), 0);
  // Needs to live as long as the table, which keeps only a pointer to its characters.
  const std::string longFallback(200, 'd');
  struct Case {
    const char* key;
    const char* fallback;
    std::string expected;
  };
  // A null key behaves like an unset one and yields the fallback; a null fallback yields "". Long
  // texts are cut to 91 bytes whether they come from the store or from the fallback.
  const Case cases[] = {
      {"persist.a", "d", "value"},
      {"persist.unset", "d", "d"},
      {"persist.unset", nullptr, ""},
      {nullptr, "d", "d"},
      {"ro.long", nullptr, std::string(PROP_VALUE_MAX - 1, 'r')},
      {"persist.unset", longFallback.c_str(), std::string(PROP_VALUE_MAX - 1, 'd')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key != nullptr ? c.key : "(null)");
    // Exactly the room the caller gives: any byte past it is out of bounds.
    auto buffer = std::make_unique<char[]>(PROP_VALUE_MAX);
    // The return value is the length actually copied, without the terminator: 5 for "value", and
    // 91 rather than 300 for ro.long.
    EXPECT_EQ(property_get(c.key, buffer.get(), c.fallback), static_cast<int>(c.expected.size()));
    EXPECT_EQ(std::string(buffer.get()), c.expected);
  }
}

TEST(PropertyStore, ConcurrentWritersAndReadersLoseNothing) {
  PropertyJournal journal;
  constexpr int kThreads = 8;
  constexpr int kWrites = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, since the loop changes it while the thread may still be running.
    threads.emplace_back([t] {
      char buffer[PROP_VALUE_MAX];
      for (int i = 0; i < kWrites; ++i) {
        // Thread 3 at step 17 writes "3.17" to its own key persist.t3.k17 and to the shared key.
        // The own keys have one writer each, so their final values are known; the shared key's is
        // not.
        std::string value = std::to_string(t) + "." + std::to_string(i);
        property_set(("persist.t" + std::to_string(t) + ".k" + std::to_string(i)).c_str(),
                     value.c_str());
        property_set("persist.shared", value.c_str());
        property_get("persist.shared", buffer, "");
      }
    });
  }
  // Everything must have finished before the store is read, and destroying a std::thread that is
  // still joinable ends the program.
  for (std::thread& thread : threads)
    thread.join();

  std::map<std::string, std::string> all = moxprop::snapshot();
  // 8 * 500 separate keys and the shared one make 4001.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kWrites + 1));
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(all["persist.t" + std::to_string(t) + ".k" + std::to_string(kWrites - 1)],
              std::to_string(t) + "." + std::to_string(kWrites - 1));
  std::vector<moxprop::Write> writes = moxprop::journal();
  // Each step writes twice, so 8000 entries. Reads leave no trace in the journal.
  ASSERT_EQ(writes.size(), static_cast<std::size_t>(2 * kThreads * kWrites));
  // The shared key holds the value of the last write to it in the journal.
  std::string last;
  for (const moxprop::Write& write : writes) {
    EXPECT_TRUE(write.accepted);
    if (write.key == "persist.shared")
      last = write.value;
  }
  // Holds only if a write enters the store and the journal as one step. If another thread could
  // get in between, the two could disagree on which write came last.
  EXPECT_EQ(all["persist.shared"], last);
}

TEST(PropertyStore, LoadReplacesTheStoreAndEmptiesTheJournal) {
  PropertyJournal journal;
  property_set("persist.a", "1");
  moxprop::load({{"persist.b", "2"}, {"ro.c", "3"}});
  EXPECT_TRUE(moxprop::journal().empty());
  EXPECT_EQ(moxprop::snapshot(),
            (std::map<std::string, std::string>{{"persist.b", "2"}, {"ro.c", "3"}}));
  // A loaded "ro." key counts as written.
  EXPECT_EQ(property_set("ro.c", "4"), -1);
  // The refused write above has just put an entry in the journal, so there is something to clear.
  // The store keeps its values.
  moxprop::clearJournal();
  EXPECT_TRUE(moxprop::journal().empty());
  EXPECT_EQ(stored("ro.c"), "3");
}

} // namespace
