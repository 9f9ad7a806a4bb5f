// Named shared memory: POSIX names, create and join, the header checks that
// refuse a mismatched or foreign object, the user count that unlinks the
// name with its last user, and creation races between processes.
#include "platform/shm.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string unique_name(const char* what) {
  return "kvshm_test_" + std::to_string(::getpid()) + "_" + what;
}

bool posix_object_exists(const std::string& name) {
  int fd = ::shm_open(shm_posix_name(name).c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Makes an object that is not ours: `bytes` long, starting with `first_word`.
void make_foreign_object(const std::string& name, uint64_t bytes, uint32_t first_word) {
  int fd = ::shm_open(shm_posix_name(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes)), 0);
  if (bytes >= sizeof first_word) {
    ASSERT_EQ(::pwrite(fd, &first_word, sizeof first_word, 0), static_cast<ssize_t>(sizeof first_word));
  }
  ::close(fd);
}

// Removes a name a failed test may have left.
struct NameGuard {
  std::vector<std::string> names;
  ~NameGuard() {
    for (const std::string& n : names) ::shm_unlink(shm_posix_name(n).c_str());
  }
};

// Listens to the waits of create_or_join while it lives: counts them by
// reason and runs `act` (when set) at each.
struct WaitListener {
  int waits[4] = {0, 0, 0, 0};  // by ShmWait
  std::function<void(int)> act;
  WaitListener() {
    shm_hooks.on_wait = [](int reason, void* self) {
      auto* l = static_cast<WaitListener*>(self);
      if (reason >= 0 && reason < 4) ++l->waits[reason];
      if (l->act) l->act(reason);
    };
    shm_hooks.context = this;
  }
  ~WaitListener() { shm_hooks = ShmHooks{}; }
  int total() const { return waits[1] + waits[2] + waits[3]; }
};

}  // namespace

TEST(shm_posix_name, replaces_and_bounds_names) {
  struct Case {
    std::string given;
    std::string expected;
  };
  const Case cases[] = {
      {"KORVANDMF_TOP", "/KORVANDMF_TOP"},
      {"a.b-c_d09", "/a.b-c_d09"},
      {"a b/c\\d:e", "/a_b_c_d_e"},
      {"\xe5\x8a\xa0\xe5\xb7\xa5", "/______"},  // each byte of a non-ASCII name
      {".", "/_"},
      {"..", "/__"},
      {"..a", "/..a"},
      {"", ""},
      {std::string(253, 'x'), "/" + std::string(253, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(shm_posix_name(c.given), c.expected);
  }
}

TEST(shm_posix_name, long_names_are_cut_with_a_hash_that_keeps_them_apart) {
  const std::string a = std::string(300, 'n') + "a";
  const std::string b = std::string(300, 'n') + "b";
  const std::string pa = shm_posix_name(a);
  const std::string pb = shm_posix_name(b);
  EXPECT_EQ(pa.size(), 254u);  // "/" + 253
  EXPECT_EQ(pa.substr(0, 237), "/" + std::string(236, 'n'));
  EXPECT_EQ(pa[237], '-');
  EXPECT_NE(pa, pb);
  EXPECT_EQ(shm_posix_name(a), pa);  // stable
}

TEST(shm_create_or_join, long_name_can_be_created_and_joined) {
  const std::string name = unique_name("long") + std::string(300, 'L');
  NameGuard guard{{name}};
  SharedMemory first, second;
  ASSERT_EQ(first.create_or_join(name, 16), kShmOk) << first.last_error();
  ASSERT_EQ(second.create_or_join(name, 16), kShmOk) << second.last_error();
  EXPECT_FALSE(second.created());
}

TEST(shm_create_or_join, creator_and_joiner_share_zeroed_aligned_bytes) {
  const std::string name = unique_name("share");
  NameGuard guard{{name}};
  SharedMemory a;
  ASSERT_EQ(a.create_or_join(name, 4096), kShmOk) << a.last_error();
  EXPECT_TRUE(a.created());
  EXPECT_EQ(a.payload_bytes(), 4096u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a.payload()) % 64, 0u);
  const unsigned char* pa = static_cast<const unsigned char*>(a.payload());
  for (int k = 0; k < 4096; ++k) ASSERT_EQ(pa[k], 0) << k;
  EXPECT_EQ(a.user_count(), 1u);

  SharedMemory b;
  ASSERT_EQ(b.create_or_join(name, 4096), kShmOk) << b.last_error();
  EXPECT_FALSE(b.created());
  EXPECT_EQ(a.user_count(), 2u);
  static_cast<unsigned char*>(b.payload())[4095] = 0x5A;
  EXPECT_EQ(pa[4095], 0x5A);

  b.close();
  EXPECT_FALSE(b.is_open());
  EXPECT_EQ(a.user_count(), 1u);
  EXPECT_TRUE(posix_object_exists(name));
  a.close();
  EXPECT_FALSE(posix_object_exists(name));
  a.close();  // closing twice is harmless
}

TEST(shm_create_or_join, move_keeps_one_count) {
  const std::string name = unique_name("move");
  NameGuard guard{{name}};
  SharedMemory a;
  ASSERT_EQ(a.create_or_join(name, 8), kShmOk);
  SharedMemory b(std::move(a));
  EXPECT_FALSE(a.is_open());
  EXPECT_TRUE(b.is_open());
  EXPECT_EQ(b.user_count(), 1u);
  SharedMemory c;
  c = std::move(b);
  EXPECT_EQ(c.user_count(), 1u);
  EXPECT_TRUE(posix_object_exists(name));
  c = SharedMemory();
  EXPECT_FALSE(posix_object_exists(name));
}

TEST(shm_create_or_join, refuses_bad_requests_and_mismatched_or_foreign_objects) {
  const std::string ours = unique_name("ours");
  const std::string small = unique_name("small");
  const std::string magic = unique_name("magic");
  NameGuard guard{{ours, small, magic}};
  SharedMemory owner;
  ASSERT_EQ(owner.create_or_join(ours, 100), kShmOk);
  make_foreign_object(small, 10, 0);
  make_foreign_object(magic, kShmHeaderBytes + 100, 0xDEADBEEFu);

  struct Case {
    const char* label;
    std::string name;
    uint64_t bytes;
    int expected;
  };
  const Case cases[] = {
      {"empty name", "", 100, kShmBadName},
      {"zero payload", ours + "_zero", 0, kShmBadSize},
      {"payload beyond the address space", ours + "_huge", ~uint64_t{0} - 8, kShmBadSize},
      {"ours, larger", ours, 101, kShmSizeMismatch},
      {"ours, smaller", ours, 99, kShmSizeMismatch},
      {"foreign, shorter than a header", small, 100, kShmSizeMismatch},
      {"foreign magic, right size", magic, 100, kShmForeign},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedMemory shm;
    WaitListener listener;
    EXPECT_EQ(shm.create_or_join(c.name, c.bytes), c.expected) << shm.last_error();
    // Refusals are immediate: none of these waits for a creator.
    EXPECT_EQ(listener.total(), 0);
    EXPECT_FALSE(shm.is_open());
    EXPECT_EQ(shm.payload(), nullptr);
    EXPECT_FALSE(shm.last_error().empty());
  }
  // The refused joins took no count and left the names alone.
  EXPECT_EQ(owner.user_count(), 1u);
  EXPECT_FALSE(posix_object_exists(ours + "_zero"));
  EXPECT_TRUE(posix_object_exists(small));
  EXPECT_TRUE(posix_object_exists(magic));
}

// An object under the name that another user owns, or whose mode is not
// 0600, or whose size is wrong, is refused before it is mapped, with one
// line naming it; its bytes stay untouched and no count is taken.
TEST(shm_create_or_join, objects_of_another_user_mode_or_size_are_refused_naming_them) {
  struct Case {
    const char* label;
    mode_t mode;
    uid_t owner;  // 0: this process's user
    uint64_t bytes;
    int expected;
    const char* says;
  };
  const uid_t nobody = 65534;
  const Case cases[] = {
      {"mode 0644", 0644, 0, kShmHeaderBytes + 100, kShmNotOwned, "has mode 0644, not 0600: not joined"},
      {"mode 0666", 0666, 0, kShmHeaderBytes + 100, kShmNotOwned, "has mode 0666, not 0600: not joined"},
      {"mode 0640", 0640, 0, kShmHeaderBytes + 100, kShmNotOwned, "has mode 0640, not 0600: not joined"},
      {"one byte short", 0600, 0, kShmHeaderBytes + 99, kShmSizeMismatch, "exists with 163 bytes, expected 164"},
      {"one byte long", 0600, 0, kShmHeaderBytes + 101, kShmSizeMismatch, "exists with 165 bytes, expected 164"},
      {"another user's", 0600, nobody, kShmHeaderBytes + 100, kShmNotOwned,
       "belongs to another user (uid 65534): not joined"},
      {"another user's, mode 0666", 0666, nobody, kShmHeaderBytes + 100, kShmNotOwned,
       "belongs to another user (uid 65534): not joined"},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.owner != 0 && ::geteuid() != 0) {
      // Only root can plant another user's object; CI runs as root.
      continue;
    }
    const std::string name = unique_name("planted") + std::to_string(++k);
    NameGuard guard{{name}};
    // A well-formed header of this program: only owner, mode or size is off.
    const int fd = ::shm_open(shm_posix_name(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(c.bytes)), 0);
    ShmHeader h{};
    h.magic = kShmMagic;
    h.version = kShmVersion;
    h.payload_bytes = 100;
    h.users = 1;
    h.ready = kShmReady;
    h.header_bytes = kShmHeaderBytes;
    ASSERT_EQ(::pwrite(fd, &h, sizeof h, 0), static_cast<ssize_t>(sizeof h));
    ASSERT_EQ(::fchmod(fd, c.mode), 0);
    if (c.owner != 0) {
      ASSERT_EQ(::fchown(fd, c.owner, c.owner), 0) << std::strerror(errno);
    }
    SharedMemory shm;
    EXPECT_EQ(shm.create_or_join(name, 100), c.expected) << shm.last_error();
    EXPECT_FALSE(shm.is_open());
    const std::string& said = shm.last_error();
    EXPECT_NE(said.find(shm_posix_name(name)), std::string::npos) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), std::string::npos) << said;
    // No count was taken in the planted header.
    ShmHeader after{};
    ASSERT_EQ(::pread(fd, &after, sizeof after, 0), static_cast<ssize_t>(sizeof after));
    EXPECT_EQ(after.users, 1u);
    ::close(fd);
  }
}

// Another user's process meets our object (mode 0600) as one it may not
// open: it refuses it naming it, and our object is left as it was.
TEST(shm_create_or_join, another_users_process_refuses_our_object_naming_it) {
  if (::geteuid() != 0) GTEST_SKIP() << "not root: cannot become another user";
  const std::string name = unique_name("theirs");
  NameGuard guard{{name}};
  SharedMemory owner;
  ASSERT_EQ(owner.create_or_join(name, 100), kShmOk);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    SharedMemory shm;
    const int rc = shm.create_or_join(name, 100);
    const bool named = shm.last_error().find("the shared block " + shm_posix_name(name) + " ") == 0 &&
                       shm.last_error().find("not joined") != std::string::npos;
    ::_exit(rc == kShmNotOwned && named && !shm.is_open() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: joined or not named; 3: could not become nobody";
  EXPECT_EQ(owner.user_count(), 1u);
}

// An object of the right size whose finished header disagrees with the
// request or with this program is refused.
TEST(shm_create_or_join, finished_header_is_validated) {
  struct Case {
    const char* label;
    uint32_t version;
    uint64_t payload_bytes;
    uint32_t header_bytes;
    int expected;
  };
  const Case cases[] = {
      {"sound", kShmVersion, 100, kShmHeaderBytes, kShmOk},
      {"payload field differs from the size", kShmVersion, 50, kShmHeaderBytes, kShmSizeMismatch},
      {"other version", kShmVersion + 1, 100, kShmHeaderBytes, kShmForeign},
      {"other header size", kShmVersion, 100, 128, kShmForeign},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = unique_name("hdr") + std::to_string(n++);
    NameGuard guard{{name}};
    make_foreign_object(name, kShmHeaderBytes + 100, 0);
    ShmHeader h{};
    h.magic = kShmMagic;
    h.version = c.version;
    h.payload_bytes = c.payload_bytes;
    h.users = 1;
    h.ready = kShmReady;
    h.header_bytes = c.header_bytes;
    int fd = ::shm_open(shm_posix_name(name).c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, &h, sizeof h, 0), static_cast<ssize_t>(sizeof h));
    ::close(fd);
    SharedMemory shm;
    EXPECT_EQ(shm.create_or_join(name, 100), c.expected) << shm.last_error();
    EXPECT_EQ(shm.is_open(), c.expected == kShmOk);
    if (shm.is_open()) {
      EXPECT_FALSE(shm.created());
      EXPECT_EQ(shm.user_count(), 2u);
    }
  }
}

// Between the last user's count reaching 0 and its unlink, the old object
// must not be joined: a joiner waits for the name to go and makes a new one.
TEST(shm_create_or_join, object_being_closed_is_not_joined) {
  const std::string name = unique_name("closing");
  NameGuard guard{{name}};
  SharedMemory old_user;
  ASSERT_EQ(old_user.create_or_join(name, 32), kShmOk);
  static_cast<char*>(old_user.payload())[0] = 'o';
  // The old user has given back its count but not yet unlinked the name.
  int fd = ::shm_open(shm_posix_name(name).c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  void* raw = ::mmap(nullptr, kShmHeaderBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  ASSERT_NE(raw, MAP_FAILED);
  std::atomic_ref<uint32_t>(static_cast<ShmHeader*>(raw)->users).store(0);
  // The old user unlinks the name only once the joiner has found the
  // object closing and waits for the name to go: the order is the one the
  // test is about whatever the scheduling.
  WaitListener listener;
  listener.act = [&](int reason) {
    if (reason == kShmWaitForUnlink && listener.waits[kShmWaitForUnlink] == 1)
      ::shm_unlink(shm_posix_name(name).c_str());
  };
  SharedMemory joiner;
  const int rc = joiner.create_or_join(name, 32);
  EXPECT_EQ(listener.waits[kShmWaitForUnlink], 1);
  EXPECT_EQ(rc, kShmOk) << joiner.last_error();
  EXPECT_TRUE(joiner.created());
  EXPECT_NE(joiner.payload(), nullptr);
  if (joiner.payload()) {
    EXPECT_EQ(static_cast<char*>(joiner.payload())[0], 0);
  }
  EXPECT_EQ(joiner.user_count(), 1u);
  // Put the old object's count back so that its close does not wrap; the
  // name is no longer its own, and its close must not unlink the new one.
  std::atomic_ref<uint32_t>(static_cast<ShmHeader*>(raw)->users).store(2);
  ::munmap(raw, kShmHeaderBytes);
  old_user.close();
  EXPECT_TRUE(posix_object_exists(name));
  joiner.close();
  EXPECT_FALSE(posix_object_exists(name));
}

TEST(shm_create_or_join, object_whose_creator_never_finishes_times_out) {
  const std::string name = unique_name("stale");
  NameGuard guard{{name}};
  make_foreign_object(name, kShmHeaderBytes + 32, 0);  // right size, header all zeros
  SharedMemory shm;
  EXPECT_EQ(shm.create_or_join(name, 32), kShmNotReady) << shm.last_error();
  EXPECT_FALSE(shm.is_open());
}

// Processes that start together: exactly one creates, all see one object,
// and the repeated joins and closes racing with each other never fail and
// leave no name behind.
TEST(shm_create_or_join, concurrent_processes_create_once_and_unlink_at_the_end) {
  const std::string name = unique_name("race");
  NameGuard guard{{name}};
  constexpr int kChildren = 6;
  constexpr int kRounds = 40;
  std::vector<pid_t> pids;
  for (int c = 0; c < kChildren; ++c) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Round 0: everyone holds the object at once; count the creators.
      SharedMemory shm;
      if (shm.create_or_join(name, 64) != kShmOk) ::_exit(10);
      auto* words = static_cast<uint32_t*>(shm.payload());
      std::atomic_ref<uint32_t> joined(words[0]), creators(words[1]);
      if (shm.created()) creators.fetch_add(1);
      joined.fetch_add(1);
      // No time limit: a child that cannot go on exits, and the parent
      // then ends the others, which would wait for it forever.
      while (joined.load() < static_cast<uint32_t>(kChildren)) std::this_thread::yield();
      if (creators.load() != 1) ::_exit(12);
      // Everyone has seen the full count before anyone lets go.
      std::atomic_ref<uint32_t> seen(words[2]);
      seen.fetch_add(1);
      while (seen.load() < static_cast<uint32_t>(kChildren)) std::this_thread::yield();
      shm.close();
      // Then churn: joins racing with last closes.
      for (int r = 0; r < kRounds; ++r) {
        SharedMemory again;
        if (again.create_or_join(name, 64) != kShmOk) ::_exit(14);
        if (again.user_count() == 0) ::_exit(15);
      }
      ::_exit(0);
    }
    pids.push_back(pid);
  }
  // The first child to fail ends the rest: they may be waiting for it.
  std::vector<pid_t> running = pids;
  bool ended_others = false;
  while (!running.empty()) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, 0);
    ASSERT_GT(pid, 0);
    running.erase(std::remove(running.begin(), running.end(), pid), running.end());
    if (ended_others) continue;
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(ok) << "child " << pid << (WIFEXITED(status) ? " exited with " : " died of signal ")
                    << (WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    if (!ok) {
      for (pid_t other : running) ::kill(other, SIGKILL);
      ended_others = true;
    }
  }
  if (!ended_others) {
    EXPECT_FALSE(posix_object_exists(name));
  }
}
