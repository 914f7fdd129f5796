#pragma once
#include <filesystem>
#include <string_view>

namespace tavrino::platform {

// The per-user folder for the application's own data, named after `bundle_id`:
// `$XDG_DATA_HOME/<id>` (when set and absolute), else `$HOME/.local/share/<id>`. When
// neither can be resolved, the current working directory.
[[nodiscard]] std::filesystem::path app_data_dir(std::string_view bundle_id);

}  // namespace tavrino::platform
