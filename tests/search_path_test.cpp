// The search path outside programs are started with: the usual tool folders (nvm's node
// versions on Unix-like systems, the user's and the system's known folders on Windows),
// then the inherited PATH.
#include "platform/search_path.h"

// clang-format off
#ifdef _WIN32
#include "platform/win_support.h"
#include <shlobj.h>
// <windows.h> names SearchPathW "SearchPath"; the suite keeps its own name everywhere.
#undef SearchPath
#endif
// clang-format on

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/path_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tavrino::platform {
namespace {
namespace fs = std::filesystem;

class SearchPath : public testing::Test {
  protected:
    test::ScopedEnv env_;
};

#ifndef _WIN32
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

#else
// The folder as the system reports it for this user, asked here on its own so that the
// expectation does not come from the code under test.
std::string known_folder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    std::string text;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path))) {
        text = win::narrow(path);
    }
    ::CoTaskMemFree(path);
    return text;
}

// The tool folders every start gets, whoever the user is: npm's under the roaming
// application data, winget's links and Git under the local one, Git, Node.js and the
// GitHub CLI under Program Files.
std::string system_folders() {
    const std::string roaming = known_folder(FOLDERID_RoamingAppData);
    const std::string local = known_folder(FOLDERID_LocalAppData);
    const std::string programs = known_folder(FOLDERID_ProgramFiles);
    return roaming + "\\npm;" + local + "\\Microsoft\\WinGet\\Links;" + local +
           "\\Programs\\Git\\cmd;" + programs + "\\Git\\cmd;" + programs + "\\nodejs;" + programs +
           "\\GitHub CLI";
}

TEST_F(SearchPath, WithoutHomeStartsWithTheFixedDirectories) {
    ASSERT_FALSE(known_folder(FOLDERID_LocalAppData).empty());
    EXPECT_EQ(augmented_search_path(std::nullopt, std::nullopt), system_folders());
    EXPECT_EQ(augmented_search_path(std::string(), "C:\\a"), system_folders() + ";C:\\a");
    // The user's folder is USERPROFILE; HOME, seldom set on Windows, is not read.
    env_.set("USERPROFILE", std::nullopt);
    env_.set("HOME", "C:\\elsewhere");
    env_.set("PATH", "C:\\a;\"C:\\b;c\"");
    EXPECT_EQ(augmented_search_path(), system_folders() + ";C:\\a;\"C:\\b;c\"");
}

TEST_F(SearchPath, UserFoldersComeFirst) {
    test::TempDir home;
    const std::string h = path_bytes(home.path());
    const std::string user = h + "\\.local\\bin;" + h + "\\.cargo\\bin;";
    EXPECT_EQ(augmented_search_path(h, "C:\\p"), user + system_folders() + ";C:\\p");

    // nvm's folders are a Unix-like system's; nvm-windows links its current version
    // into Program Files' nodejs, already listed.
    std::filesystem::create_directories(home.path() / ".nvm/versions/node/v20.11.0/bin");
    env_.set("USERPROFILE", h);
    env_.set("PATH", "C:\\p");
    EXPECT_EQ(augmented_search_path(), user + system_folders() + ";C:\\p");

    // The known folders are asked of the system: a bare environment does not hide them.
    for (const char* name : {"APPDATA", "LOCALAPPDATA", "ProgramFiles"})
        env_.set(name, std::nullopt);
    EXPECT_EQ(augmented_search_path(), user + system_folders() + ";C:\\p");
}

TEST_F(SearchPath, HomeNamesThatHoldTheSeparatorOrAQuote) {
    struct Case {
        std::string home;
        std::string user;  // what comes before the system's folders
    };
    const Case cases[] = {
        // Quoted, so that the entry reads back whole.
        {"C:\\a;b", "\"C:\\a;b\\.local\\bin\";\"C:\\a;b\\.cargo\\bin\";"},
        // Cannot be written in a search path: left out, the rest stays.
        {"C:\\a\"b", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(augmented_search_path(c.home, std::nullopt), c.user + system_folders()) << c.home;
    }
}
#endif

}  // namespace
}  // namespace tavrino::platform
