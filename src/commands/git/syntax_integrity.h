#pragma once
// A cheap check that a file an agent rewrote while resolving a merge conflict is still
// whole: not blank, free of conflict markers, and (for the languages we know) with its
// brackets balanced and no string or block comment left open. It catches the usual ways
// a model's answer goes wrong — cut short, half a hunk kept, a marker left in — without
// running any tool of the project.
#include <string_view>

namespace tavrino::git {

// `file_name` may be a relative path; only its last component's extension counts.
[[nodiscard]] bool passes_syntax_integrity(std::string_view file_name, std::string_view text);

}  // namespace tavrino::git
