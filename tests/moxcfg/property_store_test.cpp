// The property store file under crashes: moxcfg runs killed at random
// moments over their whole run, alone and among runs that finish, and what
// dead runs leave behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "moxcfg_process.h"
#include "property_store.h"
#include "test_support.h"

// The directory calls of this program, made to fail on request: a folder
// that cannot be opened or whose listing breaks off (EOVERFLOW is what
// readdir gives a 32-bit program without large-file support for an entry
// whose offset or inode does not fit). Defined here, they take the place of
// the C library's for the code of moxcfg linked into this test; unarmed they
// call the C library's own.
namespace failing_dir {
int openErrno = 0;
int readErrno = 0;

template <class Function> Function* next(const char* name) {
  return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}
} // namespace failing_dir

// Where <dirent.h> renames readdir for 64-bit offsets, the C library's own is
// readdir64; the definition below takes the renamed symbol either way.
#if defined(__USE_FILE_OFFSET64) && !defined(__LP64__)
constexpr const char kReaddirSymbol[] = "readdir64";
#else
constexpr const char kReaddirSymbol[] = "readdir";
#endif

extern "C" DIR* opendir(const char* name) {
  if (failing_dir::openErrno != 0) {
    errno = failing_dir::openErrno;
    return nullptr;
  }
  return failing_dir::next<DIR*(const char*)>("opendir")(name);
}

extern "C" struct dirent* readdir(DIR* dir) {
  if (failing_dir::readErrno != 0) {
    errno = failing_dir::readErrno;
    return nullptr;
  }
  return failing_dir::next<struct dirent*(DIR*)>(kReaddirSymbol)(dir);
}

namespace {

using moxcfg::Properties;
using moxtest::Process;
using moxtest::readFile;
using moxtest::Result;
using Clock = std::chrono::steady_clock;

const char kMoxcfg[] = MOXCFG_PATH;

// moxcfg built with AddressSanitizer and without optimisation runs some
// twenty times slower; fewer kills there still cover every stage of a run.
constexpr int kSlowdown = moxtest::kUnderAddressSanitizer ? 3 : 1;
constexpr int kKills = 24 / kSlowdown;
constexpr int kRounds = 6 / kSlowdown;

// The modes that copy their value, each into a key of its own.
const char* const kModes[] = {"Bypass_AF_Alg", "Bypass_AWB_Alg", "Bypass_FD_Alg", "Bypass_FDAF_Alg",
                              "Camera_idle_sleep"};
const char* const kModeKeys[] = {"persist.vendor.cam.isp.af.bypass", "debug.isp.awb.bypass",
                                 "persist.vendor.fdtop.fdv3", "persist.vendor.camera.bypass.pdaf",
                                 "persist.sys.camera.idlesleep"};

// A store of some megabytes, so that a save takes long enough for kills to
// land inside it.
Properties largeStore() {
  Properties properties;
  for (int i = 0; i < 40000; ++i) {
    char key[48];
    std::snprintf(key, sizeof key, "vendor.preload.entry%06d", i);
    properties[key] = std::string(40, static_cast<char>('a' + i % 26)) + std::to_string(i);
  }
  return properties;
}

class PropertyStoreTest : public ::testing::Test {
protected:
  moxtest::TempDir dir_;
  moxtest::TempDir capture_;
  const std::string store_ = dir_.path() + "/props.json";

  Process start(const std::vector<std::string>& args) const {
    return Process(moxtest::commandFor(kMoxcfg), args, {}, capture_.path());
  }
  Process startMode(int mode, int value) const {
    return start({"mode", kModes[mode], std::to_string(value), "--store", store_});
  }

  // The temporary files of saves beside the store.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      std::string name = entry.path().filename().string();
      if (name.rfind(".props.json.save-", 0) == 0)
        names.push_back(name);
    }
    return names;
  }

  bool lockIsFree() const {
    int fd = ::open((store_ + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
      return true; // no run took it yet
    bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
  }

  void save(const Properties& properties) const {
    ASSERT_TRUE(moxcfg::writeStoreFile(store_, properties));
  }

  // A run that takes the lock removes the dead save's file and says so.
  void expectARunRemoves(const std::string& dead) const {
    Result run = startMode(4, 2).wait();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "moxcfg: " + store_ + ": removed " + dead +
                           ", left by a run that stopped while saving\n");
    EXPECT_FALSE(std::filesystem::exists(dead));
  }
};

std::chrono::microseconds randomMoment(std::mt19937& random, std::chrono::microseconds within) {
  std::uniform_int_distribution<long long> pick(0, within.count());
  return std::chrono::microseconds(pick(random));
}

TEST_F(PropertyStoreTest, ARunKilledAtAnyMomentLeavesTheOldOrTheNewStoreAndTheLockFree) {
  Properties properties = largeStore();
  save(properties);
  const int mode = 1;
  const std::string key = kModeKeys[mode];

  // How long a whole run takes here; kills fall anywhere within it and a
  // little after.
  Clock::time_point began = Clock::now();
  Result first = startMode(mode, 0).wait();
  auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began);
  ASSERT_EQ(first.status, 0) << first.err;
  properties[key] = "0";
  ASSERT_EQ(readFile(store_), moxcfg::storeText(properties));

  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  int keptOld = 0;
  int tookNew = 0;
  int leftBehind = 0;
  for (int kill = 1; kill <= kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const std::string before = moxcfg::storeText(properties);
    Properties changed = properties;
    changed[key] = std::to_string(kill);
    const std::string after = moxcfg::storeText(changed);

    Process run = startMode(mode, kill);
    std::this_thread::sleep_for(randomMoment(random, runTime * 6 / 5));
    run.kill(SIGKILL);
    (void)run.wait();

    const std::string now = readFile(store_);
    ASSERT_TRUE(now == before || now == after)
        << "the store is neither the old nor the new content (" << now.size() << " bytes)";
    if (now == after) {
      properties = changed;
      ++tookNew;
    } else {
      ++keptOld;
    }
    ASSERT_TRUE(lockIsFree());
    leftBehind += static_cast<int>(leftovers().size());

    // The next run works, and removes what the killed one left.
    Result next = startMode(mode, -kill).wait();
    ASSERT_EQ(next.status, 0) << next.err;
    properties[key] = std::to_string(-kill);
    ASSERT_EQ(readFile(store_), moxcfg::storeText(properties));
    ASSERT_EQ(leftovers(), std::vector<std::string>());
  }
  std::printf("a run takes %lld us; of %d kills %d kept the old store, %d came after the new "
              "one, %d left a temporary file that the next run removed\n",
              static_cast<long long>(runTime.count()), kKills, keptOld, tookNew, leftBehind);
}

TEST_F(PropertyStoreTest, RunsAtOnceSomeKilledLoseNoWriteOfARunThatFinished) {
  Properties properties = largeStore();
  save(properties);
  Clock::time_point began = Clock::now();
  ASSERT_EQ(startMode(0, 0).wait().status, 0);
  auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began);

  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> anyMode(0, 4);
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Each round, one run per mode finishes, with the round's number; among
    // them, runs that write the same are killed, some while they wait for
    // the lock, some while they save.
    std::vector<Process> finishing;
    std::vector<Process> killed;
    for (int mode = 0; mode < 5; ++mode) {
      finishing.push_back(startMode(mode, round));
      if (mode % 2 == 0)
        killed.push_back(startMode(anyMode(random), round));
    }
    std::this_thread::sleep_for(randomMoment(random, runTime * 3));
    for (Process& run : killed)
      run.kill(SIGKILL);
    for (Process& run : killed)
      (void)run.wait();
    for (Process& run : finishing) {
      Result result = run.wait();
      ASSERT_EQ(result.status, 0) << result.err;
    }

    for (const char* key : kModeKeys)
      properties[key] = std::to_string(round);
    ASSERT_EQ(readFile(store_), moxcfg::storeText(properties));
    ASSERT_TRUE(lockIsFree());
  }
  ASSERT_EQ(startMode(0, kRounds + 1).wait().status, 0);
  EXPECT_EQ(leftovers(), std::vector<std::string>());
}

TEST_F(PropertyStoreTest, ARunRemovesTheTemporaryFilesOfDeadSavesAndNothingElse) {
  save({{"persist.sys.camera.idlesleep", "1"}});
  const std::string dead = dir_.path() + "/.props.json.save-Ab3dE9";
  const std::vector<std::string> kept = {
      ".props.json.save-notes.txt", // not a save's name
      ".props.json.save-Ab3dE",     ".props.json.save-Ab3dE9x",
      ".props.json.Ab3dE9",      // a name of the user's
      ".other.json.save-Ab3dE9", // another store's save
  };
  dir_.write(".props.json.save-Ab3dE9", "{\n  \"persist.sys");
  for (const std::string& name : kept)
    dir_.write(name, "x");
  std::filesystem::create_directory(dir_.path() + "/.props.json.save-Dir123");

  // getprop takes no lock, so it cannot tell a dead save from a live one.
  Result read = start({"getprop", "--store", store_}).wait();
  EXPECT_EQ(read.status, 0);
  EXPECT_TRUE(std::filesystem::exists(dead));

  expectARunRemoves(dead);
  for (const std::string& name : kept)
    EXPECT_TRUE(std::filesystem::exists(dir_.path() + "/" + name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() + "/.props.json.save-Dir123"));
  EXPECT_EQ(readFile(store_), "{\n  \"persist.sys.camera.idlesleep\": \"2\"\n}\n");
}

TEST_F(PropertyStoreTest, AFolderThatCannotBeListedIsSaidSoAndNotTakenForOneWithoutLeftovers) {
  save({{"persist.sys.camera.idlesleep", "1"}});
  const std::string dead = dir_.path() + "/.props.json.save-Ab3dE9";
  dir_.write(".props.json.save-Ab3dE9", "{\n  \"persist.sys");
  struct Case {
    const char* call;
    int* failure;
    int error;
  };
  const Case cases[] = {
      {"opendir", &failing_dir::openErrno, EACCES},
      {"readdir", &failing_dir::readErrno, EOVERFLOW},
      {"readdir", &failing_dir::readErrno, EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " failing with " + std::strerror(c.error));
    moxcfg::StoreLock lock;
    ::testing::internal::CaptureStderr();
    *c.failure = c.error;
    const bool locked = lock.acquire(store_);
    *c.failure = 0;
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The lock is still taken: the store itself is not at stake.
    EXPECT_TRUE(locked);
    EXPECT_EQ(err, "moxcfg: " + store_ + ": cannot list " + dir_.path() +
                       " for files left by a run that stopped while saving: " +
                       std::strerror(c.error) + "\n");
    EXPECT_TRUE(std::filesystem::exists(dead));
  }

  // Once the folder lists again, the next run removes the leftover.
  expectARunRemoves(dead);
}

TEST_F(PropertyStoreTest, AnEmptyStoreFileIsReportedSinceMoxcfgNeverWritesOne) {
  dir_.write("props.json", "");
  const std::string warning = "moxcfg: " + store_ +
                              ": the property store is an empty file (0 bytes), not written by "
                              "moxcfg; taken as a store without properties\n";
  Result read = start({"getprop", "--store", store_}).wait();
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.out, "");
  EXPECT_EQ(read.err, warning);

  Result run = startMode(1, 5).wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, warning);
  EXPECT_EQ(readFile(store_), "{\n  \"debug.isp.awb.bypass\": \"5\"\n}\n");

  // A store moxcfg saved without a single property is still no empty file.
  EXPECT_EQ(moxcfg::storeText({}), "{}\n");
}

} // namespace
