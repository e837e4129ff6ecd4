// File-system steps shared by open and protect (internal): random name parts, moves that
// never replace, and an exchange of two names, all without following a symbolic link.
#pragma once

#include <optional>
#include <string>

#include "orx_archive_crypto/error.hpp"

namespace brevane_lib::archive::fsops {

// Six characters from A-Z, a-z and 0-9, uniformly drawn.
orx_archive_crypto::Result<std::string> random_tag();

// Moves `from` to `to` only if nothing is at `to`; something there gives an I/O error of
// kind AlreadyExists (errno EEXIST). On file systems without the no-replace rename a
// file is linked then unlinked (still atomic); a folder falls back to check-then-rename.
orx_archive_crypto::IoResult<void> move_no_replace(int from_dir, const std::string& from, int to_dir,
                                                   const std::string& to);

// Swaps the two names atomically. Fails with EINVAL, ENOSYS or ENOTSUP where the file
// system cannot (the caller then takes the slower way).
orx_archive_crypto::IoResult<void> exchange(int a_dir, const std::string& a, int b_dir, const std::string& b);

// Where the folder open as `dir_fd` is now, asked of the descriptor itself (so a folder
// renamed since it was opened is found at its new name); nothing when the system cannot
// say, or the folder has been deleted.
std::optional<std::string> path_of(int dir_fd);

// Whether `path` names the file or folder open as `fd` (its last part not followed as a
// link; a trailing slash ignored).
bool names(const std::string& path, int fd);

// The first part of `path` (as `path` spells it, up to the end of one of its names) that is
// there but is not a folder, following links: what stands where a folder was needed. Nothing
// when every part is a folder or a part is missing.
std::optional<std::string> first_non_folder(const std::string& path);

// Whether an I/O error says the target name was taken.
bool is_exists(const orx_archive_crypto::IoError& e);
// Whether an I/O error says the file system lacks a rename flag.
bool is_unsupported_flag(const orx_archive_crypto::IoError& e);

}  // namespace brevane_lib::archive::fsops
