#include "json/binding_buffers.h"

#include <string>
#include <vector>

namespace mox::detail {
namespace {

template <class T> std::size_t heldBytes(const std::vector<T>& buffer) {
  // An element's size, a pointer's in a list of pointers.
  return buffer.capacity() * sizeof(T); // NOLINT(bugprone-sizeof-expression)
}
std::size_t heldBytes(const std::string& buffer) { return buffer.capacity(); }

// Empties buffer, and frees its storage when it holds more than kKeptBytes.
template <class Buffer> void empty(Buffer& buffer) {
  if (heldBytes(buffer) > kKeptBytes)
    Buffer().swap(buffer);
  else
    buffer.clear();
}

// The thread's kept buffers. The state a parse looks at is plain data
// (lent, ended), so that nothing is read of an object after its destructor:
// the keep's destructor runs at the thread's exit (the main thread's at the
// process's), frees the buffers and marks them ended, and a parse after that
// (from another object's destructor at exit) uses buffers of its own. A
// thread_local destructor also keeps the library mapped while a thread that
// holds buffers lives, where a key destructor of pthread's would be left
// pointing into an unloaded library.
struct ThreadKeep {
  BindingBuffers* buffers = nullptr;
  ~ThreadKeep();
};

thread_local bool tLent = false;
thread_local bool tEnded = false;
thread_local ThreadKeep tKeep;

ThreadKeep::~ThreadKeep() {
  delete buffers;
  buffers = nullptr;
  tEnded = true;
}

} // namespace

void BindingBuffers::clear() {
  // The saved texts keep their storage for the next binding's, within the
  // bound as a whole.
  std::size_t texts = heldBytes(rollback.texts);
  for (const auto& text : rollback.texts)
    texts += text.second.capacity();
  if (texts > kKeptBytes)
    decltype(rollback.texts)().swap(rollback.texts);
  empty(rollback.integers);
  empty(rollback.trees);
  empty(rollback.arrays);
  // The idle lists of spares: one per array type the thread's parses took
  // entries from, so few.
  if (heldBytes(spares) > kKeptBytes) {
    ReusableEntries::dropLists(spares);
    ReusableEntries::Buffers().swap(spares);
  }
  empty(pool);
  empty(trees.frames);
  empty(trees.scratch);
  empty(trees.key);
  empty(objects.frames);
  empty(objects.stale.trees);
  empty(objects.stale.texts);
  // The reader's stack is empty after every parse; only its storage can be
  // too large to keep.
  if (readerStack.held() > kKeptBytes) {
    reader.reset(); // frees the stack
    readerStack = TalliedStackAllocator();
    reader = std::make_unique<KeptReader>(&readerStack);
  }
}

BorrowedBuffers::BorrowedBuffers() {
  if (tLent || tEnded) {
    buffers_ = &own_.emplace();
    return;
  }
  if (tKeep.buffers == nullptr)
    tKeep.buffers = new BindingBuffers;
  tLent = true;
  buffers_ = tKeep.buffers;
}

BorrowedBuffers::~BorrowedBuffers() {
  if (own_)
    return;
  buffers_->clear();
  tLent = false;
}

} // namespace mox::detail
