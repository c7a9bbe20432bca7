// One virtual board for the whole test program: critical sections read and
// write PRIMASK, which on the host lives in the virtual board's CPU.
#include <gtest/gtest.h>

#include <memory>

#include "sim/board.hpp"

namespace
{

class BoardEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override { board_ = std::make_unique<sim::Board>(); }
    void TearDown() override { board_.reset(); }

  private:
    std::unique_ptr<sim::Board> board_;
};

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new BoardEnvironment);

} // namespace
