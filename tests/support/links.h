#pragma once
// Symbolic links for the tests' fixtures, made and removed the same way on every system the
// suites run on. Each throws std::runtime_error (with the system's reason) when the link
// cannot be made or removed, so that a fixture fails where it stands.
#include <filesystem>
#include <vector>

namespace tavrino::test {

// `link` names the directory `target` (absolute, or relative to the link's folder).
void make_directory_link(const std::filesystem::path& target, const std::filesystem::path& link);

// `link` names the file `target`.
void make_file_link(const std::filesystem::path& target, const std::filesystem::path& link);

// Removes the link itself, never what it names. (Under Wine, whose own calls follow a
// link even when told not to, a plain remove would delete the target.)
void remove_link(const std::filesystem::path& link);

// The links a fixture made, removed by themselves before the folders around them go (under
// Wine, removing a folder would reach through a link into what it names).
class FixtureLinks {
  public:
    void directory(const std::filesystem::path& target, const std::filesystem::path& link) {
        make_directory_link(target, link);
        links_.push_back(link);
    }
    void file(const std::filesystem::path& target, const std::filesystem::path& link) {
        make_file_link(target, link);
        links_.push_back(link);
    }
    // For TearDown; what is already gone is left alone.
    void remove_all() {
        for (const std::filesystem::path& link : links_) {
            if (std::filesystem::exists(std::filesystem::symlink_status(link))) remove_link(link);
        }
        links_.clear();
    }

  private:
    std::vector<std::filesystem::path> links_;
};

}  // namespace tavrino::test
