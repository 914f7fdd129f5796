/*
 * Creates a uniquely named directory on construction and deletes it on destruction; failed
 * creation throws, failed clean-up is ignored.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tavrino::test {

TempDir::TempDir() {
#ifdef _WIN32
    // A random name made here; create_directory fails rather than reuse one that exists.
    std::random_device random;
    // Any failure uses up an attempt, not just a taken name, so an unwritable parent ends in the
    // throw below.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate =
            std::filesystem::temp_directory_path() /
            ("tavrino-test-" + std::to_string(random()) + std::to_string(random()));
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrino-test-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so pattern then holds the real name.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
#endif
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Without owner rights on the directory, remove_all could not list or delete its entries.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace tavrino::test
