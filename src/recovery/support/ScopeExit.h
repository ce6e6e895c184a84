// Runs a block when the scope is left, however it is left: the operations' end blocks.
#pragma once

#include <utility>

namespace salvorin::recovery {

template <typename Block>
class ScopeExit {
 public:
  explicit ScopeExit(Block block) : block_(std::move(block)) {}
  ~ScopeExit() { block_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  Block block_;
};

}  // namespace salvorin::recovery
