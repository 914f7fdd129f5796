// Fuzzes the workspace path guard: whatever path and root text come in, a path it accepts
// must lie inside the workspace once every link on the way is resolved.
//
// The workspace is a real directory tree made once per process, with links that point
// inside it, out of it, at a system directory and at themselves, so that the guard is
// exercised against the file system and not only as text.

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/workspace/path_guard.h"

namespace fs = std::filesystem;

namespace {

struct Workspace {
    fs::path base, root;

    Workspace() {
        char pattern[] = "/tmp/tavrino-guard-fuzz-XXXXXX";
        base = fs::canonical(mkdtemp(pattern));
        root = base / "ws";
        fs::create_directories(root / "src" / "deep");
        fs::create_directories(base / "outside");
        fs::create_directories(base / "ws-evil");
        std::ofstream(root / "a.txt") << "a";
        std::ofstream(root / "src" / "b.txt") << "b";
        std::ofstream(base / "outside" / "secret") << "s";
        fs::create_directory_symlink(base / "outside", root / "out");
        fs::create_directory_symlink(root / "src", root / "in");
        fs::create_directory_symlink("/etc", root / "etc-link");
        fs::create_symlink(root / "loop", root / "loop");
        fs::create_symlink("../outside/secret", root / "secret-link");
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
};

const Workspace& workspace() {
    static const Workspace instance;
    return instance;
}

bool inside(const fs::path& target, const fs::path& root) {
    auto t = target.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++t) {
        if (t == target.end() || *t != *r) return false;
    }
    return true;
}

[[noreturn]] void violation(const std::string& what, const std::string& path,
                            const std::string& result) {
    std::fprintf(stderr, "guard violation: %s\n  path: %s\n  resolved: %s\n", what.c_str(),
                 path.c_str(), result.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Workspace& ws = workspace();
    FuzzedDataProvider input(data, size);
    // Mostly the real root, sometimes a spelling of it with a trailing separator or "..".
    static const std::string kRoots[] = {ws.root.string(), ws.root.string() + "/",
                                         (ws.root / "src" / "..").string()};
    const std::string& root = kRoots[input.ConsumeIntegralInRange<std::size_t>(0, 2)];
    const std::string path = input.ConsumeRemainingBytesAsString();

    auto result = tavrino::workspace::resolve_in_workspace(path, root);
    if (!result) {
        if (result.error().empty()) violation("refusal without a message", path, "");
        return 0;
    }
    if (result->find('\0') != std::string::npos) violation("NUL in result", path, *result);
    const fs::path resolved(*result);
    if (!inside(resolved, ws.root)) violation("outside the root", path, *result);
    // Resolving whatever exists of it must not leave the root either (links).
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(resolved, ec);
    if (!ec && !inside(real, ws.root)) violation("a link leads outside the root", path, *result);
    return 0;
}
