#pragma once

// The libraries a user could pick instead of this one, each reading a file
// from its path and filling the same records with the same rules as the
// parse operations. One overload per record type, in one namespace per
// library.

#include <string>
#include <vector>

#include <moxparser/records.h>

namespace moxbench {

// The whole file in one string (open, fstat, read, close).
std::string readWhole(const std::string& path);

#define MOX_BENCH_PEER(ns)                                                                         \
  namespace ns {                                                                                   \
  void read(const std::string& path, std::vector<mox::node_info_t>& out);                          \
  void read(const std::string& path, mox::pipeline_info_t& out);                                   \
  void read(const std::string& path, mox::session_info_t& out);                                    \
  void read(const std::string& path, mox::plugin_info_t& out);                                     \
  void read(const std::string& path, mox::target_info_t& out);                                     \
  }

MOX_BENCH_PEER(nlohmann_peer)
MOX_BENCH_PEER(boost_peer)
MOX_BENCH_PEER(simdjson_peer)

#undef MOX_BENCH_PEER

// Boost.JSON's DOM on a monotonic resource instead of the default one.
namespace boost_peer {
void readPooled(const std::string& path, std::vector<mox::node_info_t>& out);
void readPooled(const std::string& path, mox::pipeline_info_t& out);
void readPooled(const std::string& path, mox::session_info_t& out);
void readPooled(const std::string& path, mox::plugin_info_t& out);
void readPooled(const std::string& path, mox::target_info_t& out);
} // namespace boost_peer

} // namespace moxbench
