#pragma once
// The test fake (tests/fakes/fake_program.cpp) installed where a test wants it: under a
// product's name ("claude", "gh", ...) in a folder put first on the search path, or
// under a behaviour's own name for a child that must behave in a given way.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavrino::test {

// The built fake program.
[[nodiscard]] std::filesystem::path fake_binary();

// Copies the fake into `folder` as `name` (`name`.exe on Windows), playing `behaviour`
// (one of those listed in fake_program.cpp); the folder, to put first on PATH.
std::filesystem::path install_fake(const std::filesystem::path& folder, std::string_view behaviour,
                                   std::string_view name);

// The same into `home`/.local/bin, which the search path of every agent start puts
// before the system's, so that the fake wins over any real program of that name; the
// installed program.
std::filesystem::path install_agent_fake(const std::filesystem::path& home,
                                         std::string_view behaviour, std::string_view name);

// The installed program `name` in `folder` ("claude" -> "claude.exe" on Windows).
[[nodiscard]] std::filesystem::path program_in(const std::filesystem::path& folder,
                                               std::string_view name);

// The fake playing `behaviour` ("steps", "args", ...) under that name, installed once
// per test process in a folder of its own; its full path, for argv[0].
[[nodiscard]] std::string fake_program(std::string_view behaviour);

// An argument vector that starts the "steps" fake with `steps`.
[[nodiscard]] std::vector<std::string> fake_steps(std::vector<std::string> steps);

}  // namespace tavrino::test
