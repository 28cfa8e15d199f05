// The main of a fuzz target outside libFuzzer: runs the target's entry
// function once on every file named on the command line, and on every file
// under every folder named there, in the order of their names. The test
// build replays the kept inputs this way, with whatever compiler and
// sanitizers it has; a failed invariant aborts, as it does under libFuzzer.
//
//   <fuzzer> FILE_OR_FOLDER...

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

// Optional, as under libFuzzer: a target need not define it.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

bool collect(const fs::path& path, std::vector<fs::path>& files) {
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found)
    return true; // a target that never failed has no folder of kept inputs yet
  if (fs::is_regular_file(status)) {
    files.push_back(path);
    return true;
  }
  if (fs::is_directory(status)) {
    for (fs::recursive_directory_iterator it(path, error), end; !error && it != end;
         it.increment(error))
      if (it->is_regular_file())
        files.push_back(it->path());
    if (!error)
      return true;
  }
  std::fprintf(stderr, "%s: cannot read: %s\n", path.c_str(),
               error ? error.message().c_str() : "not a file or folder");
  return false;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> files;
  bool readable = true;
  for (int i = 1; i < argc; ++i)
    readable = collect(argv[i], files) && readable;
  if (!readable)
    return 1;
  std::sort(files.begin(), files.end());

  if (LLVMFuzzerInitialize != nullptr)
    LLVMFuzzerInitialize(&argc, &argv);
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
      std::fprintf(stderr, "%s: cannot read\n", file.c_str());
      return 1;
    }
    std::printf("%s (%zu bytes)\n", file.c_str(), bytes.size());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("%zu inputs replayed\n", files.size());
  return 0;
}
