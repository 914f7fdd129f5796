// The search path outside programs are started with: the usual tool folders, nvm's node
// versions, then the inherited PATH.
#include "platform/search_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tavrino::platform {
namespace {
namespace fs = std::filesystem;

// Checks the string that augmented_search_path builds, both from a home and a PATH passed in and
// from the environment when it is called without arguments. The tests change HOME and PATH through
// env_, and have to do so before the call without arguments.
class SearchPath : public testing::Test {
protected:
    test::ScopedEnv env_;
};

TEST_F(SearchPath, WithoutHomeStartsWithTheFixedDirectories) {
    EXPECT_EQ(augmented_search_path(std::nullopt, std::nullopt),
              "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    env_.set("HOME", std::nullopt);
    env_.set("PATH", "/a:/b");
    EXPECT_EQ(augmented_search_path(),
              "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:/a:/b");
}

TEST_F(SearchPath, PicksUpNvmNodeVersions) {
    test::TempDir home;
    const std::string h = home.path().string();
    EXPECT_EQ(augmented_search_path(h, "/p"),
              h + "/.local/bin:" + h + "/.cargo/bin:" + h +
                  "/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:/p");

    // Only the v20.11.0 folder yields an entry; the plain README beside it must not turn up. The
    // nvm entry lands after the home's own bin folders and before /opt/homebrew/bin.
    const fs::path versions = home.path() / ".nvm/versions/node";
    fs::create_directories(versions / "v20.11.0");
    std::ofstream(versions / "README") << "not a version";
    env_.set("HOME", h);
    env_.set("PATH", "/p");
    EXPECT_EQ(augmented_search_path(),
              h + "/.local/bin:" + h + "/.cargo/bin:" + h + "/bin:" + h +
                  "/.nvm/versions/node/v20.11.0/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:"
                  "/bin:/usr/sbin:/sbin:/p");
}

}  // namespace
}  // namespace tavrino::platform
