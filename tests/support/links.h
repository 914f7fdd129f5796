#pragma once
// Symbolic links for the tests' fixtures, made and removed the same way on every system the
// suites run on. Each throws std::runtime_error (with the system's reason) when the link
// cannot be made or removed, so that a fixture fails where it stands.
#include <filesystem>

namespace tavrino::test {

// `link` names the directory `target` (absolute, or relative to the link's folder).
void make_directory_link(const std::filesystem::path& target, const std::filesystem::path& link);

// `link` names the file `target`.
void make_file_link(const std::filesystem::path& target, const std::filesystem::path& link);

// Removes the link itself, never what it names. (Under Wine, whose own calls follow a
// link even when told not to, a plain remove would delete the target.)
void remove_link(const std::filesystem::path& link);

}  // namespace tavrino::test
