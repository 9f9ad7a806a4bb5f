// Named shared memory between processes of the same user: a POSIX object
// (shm_open/mmap) holding a 64-byte header and then the caller's payload.
//
// Invariants:
//  - An object is mapped only when it belongs to this user (the effective
//    uid), has mode 0600 and its size is exactly header + the payload
//    asked for, and used only after its header (magic, version, payload
//    size) checks out; a mismatched object is refused, never resized.
//  - Each open SharedMemory holds one count in the object's user count; the
//    close that brings the count to 0 unlinks the name.
#pragma once

#include <cstdint>
#include <string>

// Results of SharedMemory::create_or_join.
enum ShmResult : int {
  kShmOk = 1,
  kShmSystemError = 0,    // a system call failed (errno text in last_error)
  kShmBadName = -1,       // empty name
  kShmBadSize = -2,       // payload of 0 bytes or too large for the system
  kShmSizeMismatch = -3,  // the object exists with another size
  kShmForeign = -4,       // the object is not ours (magic, version or header size differ)
  kShmNotReady = -5,      // the creator did not finish the header in time
  kShmNotOwned = -6,      // another user owns the object, or its mode is not 0600
};
const char* shm_result_name(int code);

// Bytes before the payload; the payload starts 64-byte aligned.
inline constexpr uint64_t kShmHeaderBytes = 64;

// The header at the start of every object, in the byte order of the host.
// The creator writes every field, then `ready` = kShmReady last (release);
// `magic`, `users` and `ready` are read and written atomically, the others
// are read only after `ready` has been seen.
struct ShmHeader {
  uint32_t magic;          // kShmMagic
  uint32_t version;        // kShmVersion
  uint64_t payload_bytes;  // what the creator asked for
  uint32_t users;          // processes holding the object
  uint32_t ready;          // kShmReady once the header is complete
  uint32_t header_bytes;   // kShmHeaderBytes
  uint8_t reserved[36];
};
static_assert(sizeof(ShmHeader) == kShmHeaderBytes);
inline constexpr uint32_t kShmMagic = 0x4D53564Bu;  // "KVSM" in memory order
inline constexpr uint32_t kShmVersion = 1;
inline constexpr uint32_t kShmReady = 0x59444552u;  // "REDY"; any other value: not ready
// How long a joining process waits for the creator to finish the header.
inline constexpr int kShmJoinWaitMs = 1000;

// What a joining create_or_join waits for when it waits.
enum ShmWait : int {
  kShmWaitForSize = 1,    // the object exists with size 0: its creator has not sized it yet
  kShmWaitForHeader = 2,  // the creator has not finished the header
  kShmWaitForUnlink = 3,  // the object's last user is closing it: its name is to go
};
// Testing: told of every wait of create_or_join, before the wait, on the
// waiting thread; lets a test order events by what the join is doing
// instead of by time. The default listens to nothing.
inline void ignore_shm_wait(int, void*) {}
struct ShmHooks {
  void (*on_wait)(int reason, void* context) = &ignore_shm_wait;  // reason: ShmWait
  void* context = nullptr;
};
extern ShmHooks shm_hooks;

// The POSIX name of `name`: "/" followed by the name with every byte other
// than A-Z, a-z, 0-9, '.', '_' and '-' replaced by '_' (a name of dots only
// has its dots replaced too). A name longer than 253 bytes (what glibc
// accepts after the "/") keeps its first 236 bytes, then "-" and 16 hex
// digits of a 64-bit FNV-1a hash of the whole given name, so that distinct
// long names stay distinct. Empty for an empty name.
std::string shm_posix_name(const std::string& name);

// One mapped object. Move-only; the destructor closes.
//
// After fork() the child must not close an object it inherited (its count
// belongs to the parent); a child that needs the object joins it itself.
class SharedMemory {
 public:
  SharedMemory() = default;
  ~SharedMemory();
  SharedMemory(SharedMemory&& other) noexcept;
  SharedMemory& operator=(SharedMemory&& other) noexcept;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Creates the object `name` with `payload_bytes` of zeros, or joins it when
  // it exists (another process made it). Closes what this object held first.
  // Returns a ShmResult; on anything but kShmOk nothing is mapped and
  // last_error() says why. Never throws.
  int create_or_join(const std::string& name, uint64_t payload_bytes);
  // Unmaps, gives back this process's count and unlinks the name when it
  // was the last. Safe to call when nothing is open.
  void close();

  bool is_open() const { return base_ != nullptr; }
  void* payload() const { return base_ ? static_cast<char*>(base_) + kShmHeaderBytes : nullptr; }
  uint64_t payload_bytes() const { return payload_bytes_; }
  // Whether this process created the object (false: joined).
  bool created() const { return created_; }
  const std::string& posix_name() const { return posix_name_; }
  // Processes that hold the object now; 0 when nothing is open.
  uint32_t user_count() const;
  const std::string& last_error() const { return last_error_; }

 private:
  int open_object(const std::string& name, uint64_t payload_bytes);

  void* base_ = nullptr;  // the whole mapping: header, then payload
  uint64_t payload_bytes_ = 0;
  bool created_ = false;
  std::string posix_name_;
  std::string last_error_;
};
