/*
 * Copies one prebuilt executable to wherever a test needs it, under a chosen name, and records in
 * a sidecar file beside it which behaviour that copy plays. install_fake does the copying, and the
 * other installers pick a folder and turn the result into a program path. fake_program shares one
 * static folder and one map of finished paths under a mutex, so later requests for a behaviour
 * reuse the first copy.
 */
#include "support/fakes.h"

#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <system_error>

#ifndef TAVRINO_TEST_FAKES
#error "TAVRINO_TEST_FAKES must name the built fake program"
#endif

namespace tavrino::test {
namespace fs = std::filesystem;

namespace {

fs::path utf8_path(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// The folder fake_program installs into, removed when the test process ends.
class OwnFolder {
  public:
    OwnFolder() {
        std::random_device random;
        path_ = fs::temp_directory_path() /
                ("tavrino-fakes-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~OwnFolder() {
        // With an error code, a failed removal is ignored instead of throwing out of a destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    OwnFolder(const OwnFolder&) = delete;
    OwnFolder& operator=(const OwnFolder&) = delete;
    [[nodiscard]] const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

}  // namespace

fs::path fake_binary() { return utf8_path(TAVRINO_TEST_FAKES); }

fs::path program_in(const fs::path& folder, std::string_view name) {
#ifdef _WIN32
    return folder / utf8_path(std::string(name) + ".exe");
#else
    return folder / utf8_path(name);
#endif
}

fs::path install_fake(const fs::path& folder, std::string_view behaviour, std::string_view name) {
    fs::create_directories(folder);
    const fs::path program = program_in(folder, name);
    fs::copy_file(fake_binary(), program, fs::copy_options::overwrite_existing);
    fs::permissions(program, fs::perms::owner_all);
    // What a copy under another name plays; none needed under the behaviour's own name.
    const fs::path sidecar = folder / utf8_path(std::string(name) + ".fake");
    // Behaviour "steps" installed as "gh" writes "steps" into gh.fake, with no ".exe" in the
    // sidecar's name even on Windows.
    if (behaviour != name) {
        std::ofstream(sidecar, std::ios::binary | std::ios::trunc) << behaviour << "\n";
    } else {
        // A sidecar left by an earlier install under this name would still name the old behaviour.
        std::error_code ec;
        fs::remove(sidecar, ec);
    }
    return folder;
}

fs::path install_agent_fake(const fs::path& home, std::string_view behaviour,
                            std::string_view name) {
    return program_in(install_fake(home / ".local" / "bin", behaviour, name), name);
}

std::string fake_program(std::string_view behaviour) {
    static OwnFolder folder;
    static std::mutex mutex;
    static std::map<std::string, std::string, std::less<>> installed;
    // Held through the copy, so a second thread asking for the same behaviour waits and never gets
    // the path of a half-written program.
    std::lock_guard guard(mutex);
    if (auto it = installed.find(behaviour); it != installed.end()) return it->second;
    install_fake(folder.path(), behaviour, behaviour);
    const std::u8string text = program_in(folder.path(), behaviour).u8string();
    return installed.emplace(std::string(behaviour), std::string(text.begin(), text.end()))
        .first->second;
}

std::vector<std::string> fake_steps(std::vector<std::string> steps) {
    steps.insert(steps.begin(), fake_program("steps"));
    return steps;
}

}  // namespace tavrino::test
