#pragma once

// The working storage of one binding (rollback, spares, pool, the binders'
// stacks, the reader's stack), kept per thread between parses: a camera
// service parses file after file on the same few threads, and each binding
// would otherwise allocate and free the same dozen buffers again. The
// storage cannot live in the parser, whose layout is fixed for its callers.
// See sax_binder.h for the words.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>

#include <rapidjson/reader.h>

#include "json/binding_reuse.h"
#include "json/schema_binder.h"
#include "json/tree_binder.h"

namespace mox::detail {

// The reader's stack allocator, malloc's as rapidjson's own, that also tells
// how much the stack holds, so that a kept reader with a large stack can be
// let go.
class TalliedStackAllocator {
public:
  static const bool kNeedFree = true;
  void* Malloc(std::size_t size) {
    held_ = size;
    return size != 0 ? std::malloc(size) : nullptr;
  }
  void* Realloc(void* original, std::size_t, std::size_t size) {
    if (size == 0) {
      std::free(original);
      held_ = 0;
      return nullptr;
    }
    held_ = size;
    return std::realloc(original, size);
  }
  static void Free(void* pointer) { std::free(pointer); }
  std::size_t held() const { return held_; }

private:
  std::size_t held_ = 0;
};

using KeptReader =
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, TalliedStackAllocator>;

// Each buffer keeps at most this much storage between bindings; one that
// grew larger (a file with very long texts, deep or wide trees) is freed when
// the binding ends, so that one unusual file does not pin its scratch for the
// thread's life. The buffers of the files the framework ships (a 64 KiB file
// needs well under 4 KiB in each) stay within it, so a thread keeps a few
// KiB in all and at most about a dozen times this.
inline constexpr std::size_t kKeptBytes = 16 << 10;

struct BindingBuffers {
  BindingBuffers() : reader(std::make_unique<KeptReader>(&readerStack)) {}
  ~BindingBuffers() { ReusableEntries::dropLists(spares); }
  BindingBuffers(const BindingBuffers&) = delete;
  BindingBuffers& operator=(const BindingBuffers&) = delete;

  // Empties every buffer for the next binding (the rollback's saved texts
  // stay, to be overwritten, and the idle lists of spares, to be taken
  // into); those that hold more than kKeptBytes are freed.
  void clear();

  Rollback::Buffers rollback;
  ReusableEntries::Buffers spares;
  NodePool::Buffers pool;
  TreeBinder::Buffers trees;
  SchemaBinder::Buffers objects;
  TalliedStackAllocator readerStack; // before the reader, which holds it
  std::unique_ptr<KeptReader> reader;
};

// The buffers for one binding: the calling thread's kept ones when they are
// free, else (a parse started while another on the same thread is binding,
// from a log sink or any callback, or during the thread's exit) buffers of
// its own, made and freed as without a keep. Given back, emptied, when this
// ends; must end on the thread it was made on.
class BorrowedBuffers {
public:
  BorrowedBuffers();
  ~BorrowedBuffers();
  BorrowedBuffers(const BorrowedBuffers&) = delete;
  BorrowedBuffers& operator=(const BorrowedBuffers&) = delete;

  BindingBuffers& operator*() { return *buffers_; }
  BindingBuffers* operator->() { return buffers_; }
  // Whether these are the thread's kept buffers.
  bool kept() const { return !own_.has_value(); }

private:
  std::optional<BindingBuffers> own_;
  BindingBuffers* buffers_;
};

} // namespace mox::detail
