// The temporaries a save writes before it renames them over the file it
// replaces, and the clearing of those a killed save left behind.
//
// Invariants:
//  - A temporary is ".<name>.korvan-save.XXXXXX" in the target's folder:
//    <name> is the target's file name and XXXXXX six random letters or
//    digits. It is made only by open(O_CREAT | O_EXCL | O_NOFOLLOW), so a
//    name somebody planted (a file, a symbolic link) is never written
//    through: the next random name is tried instead.
//  - A save holds flock(LOCK_EX) on its temporary from its creation until
//    it is renamed over the target or removed; a temporary whose lock
//    nobody holds is what a killed save left.
//  - Clearing removes only regular files of that form (of any file in the
//    folder) whose lock it gets at once; it never follows a link.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

inline constexpr const char kSaveTemporaryMarker[] = ".korvan-save.";
inline constexpr std::size_t kSaveTemporaryRandomLength = 6;

// An open temporary: a descriptor opened for writing (close-on-exec), and
// the path it was made at. Its lock outlives the descriptor's close until
// the name is renamed away or removed.
struct SaveTemporary {
  int fd = -1;
  std::string path;
};

// Random parts create_save_temporary takes before it draws its own, each
// used once, so that a test knows a name the next save will try. Empty in
// the program.
struct SaveTemporaryScript {
  std::vector<std::string> random_parts;
};
extern SaveTemporaryScript save_temporary_script;
void reset_save_temporaries();

// Whether `entry` (a name in a folder) is a temporary of the file named
// `target_name` in that folder.
bool is_save_temporary_of(const std::string& entry, const std::string& target_name);

// Removes the temporaries in the folder of `target` (of any file there)
// whose writer is gone (see the invariants above) and returns how many
// went. Failing to look is not an error: nothing is removed.
int remove_dead_save_temporaries(const std::string& target);

// Clears the dead temporaries of the folder of `target`, then creates a new one beside
// it, locked, with mode 0666 less the umask (the permissions an ordinary
// create gives the target). False with `error` set (naming the target)
// when none can be made; `temporary` is then empty.
bool create_save_temporary(const std::string& target, SaveTemporary& temporary, std::string* error = nullptr);

// Writes all of `contents` to the temporary, syncs and closes it, each
// step checked. On failure the temporary is removed and `error` names it.
// The descriptor is closed either way.
bool write_save_temporary(SaveTemporary& temporary, const std::string& contents, std::string* error = nullptr);

// Closes (when open) and removes the temporary; the record is empty after.
void discard_save_temporary(SaveTemporary& temporary);
