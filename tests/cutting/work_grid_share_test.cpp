// A shared work between processes: two instances with the same share name
// see one surface, an instance with another grid size is refused, the names
// go with the last user, and a failed mapping leaves no array.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "cutting/work_grid.h"

namespace {

std::string unique_share_name(const char* what) {
  // The share name is at most 35 characters.
  return ("kvg" + std::to_string(::getpid()) + what).substr(0, kMaxShareNameLength);
}

bool mapping_exists(const std::string& share, const char* suffix) {
  int fd = ::shm_open(shm_posix_name(share + suffix).c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Removes the names of a share that a failed test may have left.
struct ShareGuard {
  std::string share;
  ~ShareGuard() {
    for (const char* s : {kShareHeightsSuffix, kShareAttributesSuffix, kShareLineTagsSuffix}) {
      ::shm_unlink(shm_posix_name(share + s).c_str());
    }
  }
};

// Another instance: a process forked at once (while this one holds no
// mapping, so it inherits none), which runs `body` when told to and exits
// with its result. A child that is never told exits with 99.
class Instance {
 public:
  explicit Instance(std::function<int()> body) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[1]);
      char go = 0;
      if (::read(fds[0], &go, 1) != 1) ::_exit(99);
      ::_exit(body());
    }
    ::close(fds[0]);
    go_fd_ = fds[1];
  }
  ~Instance() {
    if (go_fd_ >= 0) ::close(go_fd_);
    if (pid_ > 0 && !reaped_) ::waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }
  // Lets the child run and waits for it: its exit code, -1 when it died.
  int run() {
    char go = 1;
    if (::write(go_fd_, &go, 1) != 1) return -2;
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -3;
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int go_fd_ = -1;
  bool reaped_ = false;
};

int define_grid(int32_t nx, int32_t ny) {
  work_grid.nx = nx;
  work_grid.ny = ny;
  work_grid.pitch = 1.0;
  return alloc_work_grid(1);
}

class SharedWorkTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_cutting_state(); }
  void TearDown() override {
    std::string problem;
    EXPECT_EQ(check_work_grid(&problem), 1) << problem;
    reset_cutting_state();
  }
};

}  // namespace

TEST_F(SharedWorkTest, two_processes_see_one_surface_and_a_size_mismatch_is_refused) {
  const std::string share = unique_share_name("two");
  ShareGuard guard{share};
  constexpr int32_t kNx = 40, kNy = 30;
  work_grid.nx = kNx;
  const int64_t kMarked = point_index(work_grid, 5, 6);
  EXPECT_EQ(kMarked, 6 * kNx + 5);

  // The second instance joins, checks the first one's cut, cuts a point of
  // its own and leaves.
  Instance joiner([&] {
    configure_work_share(true, share);
    if (define_grid(kNx, kNy) != 1) return 10;
    WorkGrid& g = work_grid;
    if (!g.storage.heights_share.is_open() || g.storage.heights_share.created()) return 11;
    if (g.storage.heights_share.user_count() != 2) return 12;
    if (g.heights[7] != 1.5f || g.attributes[7] != kPointMark) return 13;
    if (g.line_tags[7] != 77) return 14;
    g.current_heights[kMarked] = -3.25f;
    g.current_attributes[kMarked] = static_cast<uint8_t>(pen_code(3) | kPointCutDown);
    g.line_tags[kMarked] = 1234;
    free_work_grid();
    return 0;
  });
  // A third instance with another grid size under the same name.
  Instance other_size([&] {
    configure_work_share(true, share);
    if (define_grid(kNx + 1, kNy) != 0) return 20;
    if (work_grid.alloc_failure != kWorkAllocShareFailed) return 21;
    if (work_grid.alloc_failure_detail.find("size mismatch") == std::string::npos) return 22;
    if (!work_grid.heights.empty() || work_grid.storage.attributes_share.is_open()) return 23;
    return 0;
  });
  ASSERT_TRUE(joiner.started());
  ASSERT_TRUE(other_size.started());

  configure_work_share(true, share);
  ASSERT_EQ(define_grid(kNx, kNy), 1) << work_grid.alloc_failure_detail;
  WorkGrid& g = work_grid;
  ASSERT_TRUE(g.storage.heights_share.created());
  ASSERT_TRUE(g.storage.line_tags_share.is_open());
  EXPECT_FALSE(g.storage.heights_share.is_open() && !g.storage.heights.empty());
  // The undo pair and the screen points stay private.
  EXPECT_FALSE(g.undo_heights.empty());
  EXPECT_EQ(g.undo_heights.data(), g.storage.undo_heights.data());
  EXPECT_EQ(g.heights.data(), g.storage.heights_share.payload());
  g.current_heights[7] = 1.5f;
  g.current_attributes[7] = kPointMark;
  g.line_tags[7] = 77;

  EXPECT_EQ(joiner.run(), 0);
  EXPECT_EQ(g.heights[kMarked], -3.25f);
  EXPECT_EQ(g.attributes[kMarked], pen_code(3) | kPointCutDown);
  EXPECT_EQ(g.line_tags[kMarked], 1234);
  EXPECT_EQ(g.storage.heights_share.user_count(), 1u);

  EXPECT_EQ(other_size.run(), 0);
  EXPECT_EQ(g.heights[kMarked], -3.25f);  // untouched by the refused instance
  EXPECT_EQ(g.storage.heights_share.user_count(), 1u);

  for (const char* s : {kShareHeightsSuffix, kShareAttributesSuffix, kShareLineTagsSuffix}) {
    EXPECT_TRUE(mapping_exists(share, s)) << s;
  }
  free_work_grid();
  for (const char* s : {kShareHeightsSuffix, kShareAttributesSuffix, kShareLineTagsSuffix}) {
    EXPECT_FALSE(mapping_exists(share, s)) << s;
  }
}

// An undo of a shared work exchanges the contents of the pairs: the mapped
// pair stays the one in use, so the other instances see the undone surface
// and a second undo (a redo) shows in them too.
TEST_F(SharedWorkTest, undo_keeps_the_shared_pair_in_use) {
  const std::string share = unique_share_name("undo");
  ShareGuard guard{share};
  constexpr int32_t kNx = 20, kNy = 10;
  constexpr int64_t kCut = 3 * kNx + 4;
  // A joiner that expects point kCut at `height` with the attribute `attr`.
  const auto expect_in_joiner = [&](float height, uint8_t attr) {
    return [=] {
      configure_work_share(true, share);
      if (define_grid(kNx, kNy) != 1) return 10;
      if (work_grid.storage.heights_share.created()) return 11;
      if (work_grid.current_heights[kCut] != height) return 12;
      if (work_grid.current_attributes[kCut] != attr) return 13;
      free_work_grid();
      return 0;
    };
  };
  Instance after_undo(expect_in_joiner(2.0f, 0));
  Instance after_redo(expect_in_joiner(-1.0f, kPointMark));
  ASSERT_TRUE(after_undo.started());
  ASSERT_TRUE(after_redo.started());

  configure_work_share(true, share);
  ASSERT_EQ(define_grid(kNx, kNy), 1) << work_grid.alloc_failure_detail;
  WorkGrid& g = work_grid;
  // The saved state: all at 2; then a cut that marks one point.
  std::fill(g.current_heights.begin(), g.current_heights.end(), 2.0f);
  std::copy(g.current_heights.begin(), g.current_heights.end(), other_heights(g).begin());
  std::fill(other_attributes(g).begin(), other_attributes(g).end(), uint8_t{0});
  g.current_heights[kCut] = -1.0f;
  g.current_attributes[kCut] = kPointMark;

  const uint64_t generation = g.generation;
  ASSERT_EQ(exchange_current_pair(), 1);
  EXPECT_NE(g.generation, generation);
  EXPECT_EQ(g.current_heights.data(), g.storage.heights_share.payload());
  EXPECT_EQ(g.current_attributes.data(), g.storage.attributes_share.payload());
  EXPECT_EQ(g.current_heights[kCut], 2.0f);
  EXPECT_EQ(g.current_attributes[kCut], 0);
  EXPECT_EQ(other_heights(g)[kCut], -1.0f);  // the redo state
  EXPECT_EQ(after_undo.run(), 0);

  ASSERT_EQ(exchange_current_pair(), 1);
  EXPECT_EQ(g.current_heights.data(), g.storage.heights_share.payload());
  EXPECT_EQ(g.current_heights[kCut], -1.0f);
  EXPECT_EQ(after_redo.run(), 0);
}

// A name that exists but is not a line-tag mapping of this grid fails the
// allocation after the heights and attributes were mapped: all of it goes.
TEST_F(SharedWorkTest, failed_line_tag_mapping_leaves_no_array) {
  struct Case {
    const char* label;
    uint64_t bytes;      // size of the object put in the way
    uint32_t first_word;
    const char* reason;  // in the failure detail
  };
  constexpr int32_t kNx = 16, kNy = 12;
  const Case cases[] = {
      {"wrong size", 10, 0, "size mismatch"},
      {"wrong magic", kShmHeaderBytes + uint64_t{kNx} * kNy * 4, 0x12345678u, "foreign object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string share = unique_share_name(c.bytes == 10 ? "ts" : "tm");
    ShareGuard guard{share};
    const std::string blocker = shm_posix_name(share + kShareLineTagsSuffix);
    int fd = ::shm_open(blocker.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(c.bytes)), 0);
    ASSERT_EQ(::pwrite(fd, &c.first_word, sizeof c.first_word, 0), 4);
    ::close(fd);

    reset_work_grid();
    configure_work_share(true, share);
    EXPECT_EQ(define_grid(kNx, kNy), 0);
    EXPECT_EQ(work_grid.alloc_failure, kWorkAllocShareFailed);
    EXPECT_NE(work_grid.alloc_failure_detail.find(c.reason), std::string::npos) << work_grid.alloc_failure_detail;
    EXPECT_NE(work_grid.alloc_failure_detail.find("_TOPN"), std::string::npos) << work_grid.alloc_failure_detail;
    EXPECT_TRUE(work_grid.heights.empty());
    EXPECT_TRUE(work_grid.attributes.empty());
    EXPECT_TRUE(work_grid.undo_heights.empty());
    EXPECT_TRUE(work_grid.screen_x.empty());
    EXPECT_TRUE(work_grid.coordinate_table.empty());
    EXPECT_TRUE(work_grid.draw_scratch.empty());
    EXPECT_FALSE(work_grid.storage.heights_share.is_open());
    EXPECT_EQ(work_grid.allocated_nx, 0);
    std::string problem;
    EXPECT_EQ(check_work_grid(&problem), 1) << problem;
    // The two mappings made before the failure were ours alone: unlinked.
    EXPECT_FALSE(mapping_exists(share, kShareHeightsSuffix));
    EXPECT_FALSE(mapping_exists(share, kShareAttributesSuffix));
    EXPECT_TRUE(mapping_exists(share, kShareLineTagsSuffix));  // the blocker itself is left alone
  }
}

TEST_F(SharedWorkTest, without_line_tags_no_line_tag_mapping_is_made) {
  const std::string share = unique_share_name("nt");
  ShareGuard guard{share};
  configure_work_retention("2");
  configure_work_share(true, share);
  ASSERT_EQ(define_grid(9, 9), 1);
  EXPECT_TRUE(mapping_exists(share, kShareHeightsSuffix));
  EXPECT_TRUE(mapping_exists(share, kShareAttributesSuffix));
  EXPECT_FALSE(mapping_exists(share, kShareLineTagsSuffix));
  EXPECT_TRUE(work_grid.line_tags.empty());
}

// Switching the share on or off, or renaming it, moves the shareable arrays
// at the next allocation; the point arrays move together.
TEST_F(SharedWorkTest, share_setting_moves_the_arrays_at_the_next_allocation) {
  const std::string a = unique_share_name("ma");
  const std::string b = unique_share_name("mb");
  ShareGuard guard_a{a}, guard_b{b};
  ASSERT_EQ(define_grid(10, 10), 1);
  EXPECT_FALSE(work_grid.storage.heights_share.is_open());
  EXPECT_EQ(work_grid.heights.data(), work_grid.storage.heights.data());

  configure_work_share(true, a);
  ASSERT_EQ(define_grid(10, 10), 1);
  EXPECT_TRUE(work_grid.storage.heights_share.is_open());
  EXPECT_TRUE(work_grid.storage.heights.empty());
  EXPECT_TRUE(mapping_exists(a, kShareHeightsSuffix));

  configure_work_share(true, b);
  ASSERT_EQ(define_grid(10, 10), 1);
  EXPECT_FALSE(mapping_exists(a, kShareHeightsSuffix));
  EXPECT_TRUE(mapping_exists(b, kShareHeightsSuffix));

  configure_work_share(false, b);
  ASSERT_EQ(define_grid(10, 10), 1);
  EXPECT_FALSE(work_grid.storage.heights_share.is_open());
  EXPECT_FALSE(mapping_exists(b, kShareHeightsSuffix));
  EXPECT_EQ(work_grid.heights.size(), 100u);
}
