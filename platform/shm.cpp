// Named shared memory on POSIX shm_open/mmap, with a header that a joining
// process validates before it touches the payload.
//
// Creation protocol (safe against two processes starting together):
//   creator: shm_open(O_CREAT|O_EXCL) -> ftruncate -> posix_fallocate -> mmap
//            -> header fields, user count 1 -> ready flag (release) last
//   joiner:  shm_open(O_RDWR) -> owner must be this user, mode 0600 and the
//            size exact (0: still being made, wait) -> mmap -> wait for the ready flag (acquire) -> validate
//            -> user count +1 unless it is already 0 (the object is being
//            unlinked by its last user: start over and create a new one).
#include "platform/shm.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

namespace {

static_assert(std::atomic_ref<uint32_t>::is_always_lock_free,
              "the counts are shared between processes and must be lock-free");

// glibc refuses a name whose length + 1 reaches NAME_MAX after the "/".
constexpr std::size_t kMaxNameBytes = 253;
constexpr std::size_t kHashedKeep = kMaxNameBytes - 17;

std::atomic_ref<uint32_t> field(uint32_t& f) { return std::atomic_ref<uint32_t>(f); }

std::string errno_text(const char* what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

bool allowed(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

uint64_t fnv1a(const std::string& s) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// "0644": the permission bits as chmod writes them.
std::string octal_mode(mode_t mode) {
  std::string out = "0";
  for (int shift = 6; shift >= 0; shift -= 3) out.push_back(static_cast<char>('0' + ((mode >> shift) & 7)));
  return out;
}

// Tells a listener what the join waits for, then waits a little.
void wait_briefly(int reason) {
  shm_hooks.on_wait(reason, shm_hooks.context);
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

ShmHooks shm_hooks;

const char* shm_result_name(int code) {
  switch (code) {
    case kShmOk: return "ok";
    case kShmSystemError: return "system error";
    case kShmBadName: return "bad name";
    case kShmBadSize: return "bad size";
    case kShmSizeMismatch: return "size mismatch";
    case kShmForeign: return "foreign object";
    case kShmNotReady: return "not ready";
    case kShmNotOwned: return "not own";
  }
  return "unknown";
}

std::string shm_posix_name(const std::string& name) {
  if (name.empty()) return {};
  std::string body;
  body.reserve(name.size());
  bool dots_only = true;
  for (unsigned char c : name) {
    body.push_back(allowed(c) ? static_cast<char>(c) : '_');
    if (c != '.') dots_only = false;
  }
  // "/." and "/.." would name the shm folder itself or its parent.
  if (dots_only) body.assign(body.size(), '_');
  if (body.size() > kMaxNameBytes) {
    static const char kHex[] = "0123456789abcdef";
    uint64_t h = fnv1a(name);
    body.resize(kHashedKeep);
    body.push_back('-');
    for (int shift = 60; shift >= 0; shift -= 4) body.push_back(kHex[(h >> shift) & 0xF]);
  }
  return "/" + body;
}

SharedMemory::~SharedMemory() { close(); }

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : base_(other.base_),
      payload_bytes_(other.payload_bytes_),
      created_(other.created_),
      posix_name_(std::move(other.posix_name_)),
      last_error_(std::move(other.last_error_)) {
  other.base_ = nullptr;
  other.payload_bytes_ = 0;
  other.created_ = false;
}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
  if (this != &other) {
    close();
    base_ = other.base_;
    payload_bytes_ = other.payload_bytes_;
    created_ = other.created_;
    posix_name_ = std::move(other.posix_name_);
    last_error_ = std::move(other.last_error_);
    other.base_ = nullptr;
    other.payload_bytes_ = 0;
    other.created_ = false;
  }
  return *this;
}

uint32_t SharedMemory::user_count() const {
  if (!base_) return 0;
  return field(static_cast<ShmHeader*>(base_)->users).load(std::memory_order_acquire);
}

void SharedMemory::close() {
  if (!base_) return;
  ShmHeader* h = static_cast<ShmHeader*>(base_);
  bool last = field(h->users).fetch_sub(1, std::memory_order_acq_rel) == 1;
  // Unlink before unmapping is not needed: the name and the mapping are
  // independent, and a joiner that opens the name now sees a count of 0 and
  // starts over.
  if (last) ::shm_unlink(posix_name_.c_str());
  ::munmap(base_, kShmHeaderBytes + payload_bytes_);
  base_ = nullptr;
  payload_bytes_ = 0;
  created_ = false;
}

int SharedMemory::create_or_join(const std::string& name, uint64_t payload_bytes) {
  close();
  last_error_.clear();
  // Only the texts can throw (out of memory); every mapping is released
  // before its error text is built, so nothing leaks through here.
  try {
    return open_object(name, payload_bytes);
  } catch (...) {
    close();
    return kShmSystemError;
  }
}

int SharedMemory::open_object(const std::string& name, uint64_t payload_bytes) {
  posix_name_ = shm_posix_name(name);
  if (posix_name_.empty()) {
    last_error_ = "empty shared-memory name";
    return kShmBadName;
  }
  const uint64_t max_payload = static_cast<uint64_t>(std::numeric_limits<off_t>::max()) - kShmHeaderBytes;
  if (payload_bytes == 0 || payload_bytes > max_payload ||
      payload_bytes > std::numeric_limits<std::size_t>::max() - kShmHeaderBytes) {
    last_error_ = posix_name_ + ": payload of " + std::to_string(payload_bytes) + " bytes";
    return kShmBadSize;
  }
  const uint64_t total = kShmHeaderBytes + payload_bytes;
  const char* pname = posix_name_.c_str();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShmJoinWaitMs);

  for (;;) {
    int fd = ::shm_open(pname, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      // We made it: size it, reserve its pages (so that a full shm file
      // system fails here and not later with SIGBUS on a write), map it,
      // and publish the header with the ready flag last.
      int err = 0;
      const char* what = nullptr;
      void* base = MAP_FAILED;
      if (::ftruncate(fd, static_cast<off_t>(total)) != 0) {
        err = errno;
        what = "ftruncate";
      } else if ((err = ::posix_fallocate(fd, 0, static_cast<off_t>(total))) != 0) {
        what = "posix_fallocate";
      } else if ((base = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) == MAP_FAILED) {
        err = errno;
        what = "mmap";
      }
      ::close(fd);
      if (what) {
        ::shm_unlink(pname);
        last_error_ = posix_name_ + ": " + errno_text(what, err) + " (" + std::to_string(total) + " bytes)";
        return kShmSystemError;
      }
      ShmHeader* h = static_cast<ShmHeader*>(base);
      h->version = kShmVersion;
      h->payload_bytes = payload_bytes;
      h->header_bytes = static_cast<uint32_t>(kShmHeaderBytes);
      field(h->users).store(1, std::memory_order_relaxed);
      field(h->magic).store(kShmMagic, std::memory_order_relaxed);
      field(h->ready).store(kShmReady, std::memory_order_release);
      base_ = base;
      payload_bytes_ = payload_bytes;
      created_ = true;
      return kShmOk;
    }
    if (errno != EEXIST) {
      last_error_ = posix_name_ + ": " + errno_text("shm_open (create)", errno);
      return kShmSystemError;
    }

    fd = ::shm_open(pname, O_RDWR, 0);
    if (fd < 0) {
      if (errno == ENOENT && std::chrono::steady_clock::now() < deadline) {
        continue;  // its last user unlinked it in between: create it anew
      }
      if (errno == EACCES) {
        // Only another user's object (or one without our write permission)
        // refuses us: it is named as refused, not as a failure to map.
        last_error_ = "the shared block " + posix_name_ + " cannot be opened for writing (" +
                      std::strerror(EACCES) + "): another user's or mode not 0600: not joined";
        return kShmNotOwned;
      }
      last_error_ = posix_name_ + ": " + errno_text("shm_open (join)", errno);
      return kShmSystemError;
    }

    // A size of 0 means the creator has not sized it yet. Any other size is
    // final: the creator sizes once.
    struct stat st;
    for (;;) {
      if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        last_error_ = posix_name_ + ": " + errno_text("fstat", err);
        return kShmSystemError;
      }
      if (st.st_size != 0 || std::chrono::steady_clock::now() >= deadline) break;
      wait_briefly(kShmWaitForSize);
    }
    if (st.st_size == 0) {
      ::close(fd);
      last_error_ = posix_name_ + ": exists but its creator never sized it";
      return kShmNotReady;
    }
    if (st.st_uid != ::geteuid()) {
      ::close(fd);
      last_error_ = "the shared block " + posix_name_ + " belongs to another user (uid " + std::to_string(st.st_uid) +
                    "): not joined";
      return kShmNotOwned;
    }
    if ((st.st_mode & 0777) != 0600) {
      ::close(fd);
      last_error_ = "the shared block " + posix_name_ + " has mode " + octal_mode(st.st_mode) +
                    ", not 0600: not joined";
      return kShmNotOwned;
    }
    if (static_cast<uint64_t>(st.st_size) != total) {
      ::close(fd);
      last_error_ = "the shared block " + posix_name_ + " exists with " + std::to_string(st.st_size) +
                    " bytes, expected " + std::to_string(total) + " (header " + std::to_string(kShmHeaderBytes) +
                    " + payload " + std::to_string(payload_bytes) + "): not joined";
      return kShmSizeMismatch;
    }
    void* base = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    int map_err = errno;
    ::close(fd);
    if (base == MAP_FAILED) {
      last_error_ = posix_name_ + ": " + errno_text("mmap", map_err);
      return kShmSystemError;
    }
    ShmHeader* h = static_cast<ShmHeader*>(base);

    // The magic is stored before the ready flag, and a fresh object reads
    // zeros: any other non-zero magic is someone else's object.
    int rc = kShmOk;
    for (;;) {
      uint32_t magic = field(h->magic).load(std::memory_order_relaxed);
      if (magic != 0 && magic != kShmMagic) {
        rc = kShmForeign;
        break;
      }
      if (field(h->ready).load(std::memory_order_acquire) == kShmReady) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        rc = kShmNotReady;
        break;
      }
      wait_briefly(kShmWaitForHeader);
    }
    if (rc == kShmOk && (field(h->magic).load(std::memory_order_relaxed) != kShmMagic || h->version != kShmVersion ||
                         h->header_bytes != kShmHeaderBytes)) {
      rc = kShmForeign;
    }
    if (rc == kShmOk && h->payload_bytes != payload_bytes) rc = kShmSizeMismatch;
    if (rc != kShmOk) {
      const uint64_t their_payload = h->payload_bytes;
      ::munmap(base, total);
      if (rc == kShmForeign) {
        last_error_ = posix_name_ + ": not a shared-memory object of this program (magic, version or header differ)";
      } else if (rc == kShmNotReady) {
        last_error_ = posix_name_ + ": its creator did not finish it within " + std::to_string(kShmJoinWaitMs) + " ms";
      } else {
        last_error_ = posix_name_ + ": header gives a payload of " + std::to_string(their_payload) +
                      " bytes, expected " + std::to_string(payload_bytes) + "; refused";
      }
      return rc;
    }

    // Take a count unless the last user has already given up the object:
    // joining then would keep a mapping of a name about to be unlinked.
    uint32_t users = field(h->users).load(std::memory_order_acquire);
    bool joined = false;
    while (users != 0) {
      if (field(h->users).compare_exchange_weak(users, users + 1, std::memory_order_acq_rel)) {
        joined = true;
        break;
      }
    }
    if (!joined) {
      ::munmap(base, total);
      if (std::chrono::steady_clock::now() >= deadline) {
        last_error_ = posix_name_ + ": its last user is closing it and the name stays";
        return kShmNotReady;
      }
      wait_briefly(kShmWaitForUnlink);
      continue;
    }
    base_ = base;
    payload_bytes_ = payload_bytes;
    created_ = false;
    return kShmOk;
  }
}
