/*
 * Builds one search path string by collecting folders in order of precedence and joining them.
 * Lookup takes the first match, so a tool in the user's folders wins over a system copy, and the
 * inherited PATH comes last. Apart from the nvm versions, folders are added without checking that
 * they exist.
 */
#include "platform/search_path.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/path_list.h"

namespace tavrino::platform {
namespace fs = std::filesystem;

std::string augmented_search_path(const std::optional<std::string>& home,
                                  const std::optional<std::string>& path) {
    std::vector<std::string> entries;
    if (home) {
        for (const char* dir : {".local/bin", ".cargo/bin", "bin"}) {
            entries.push_back(*home + "/" + dir);
        }
        // Node installed through nvm puts the CLIs of global npm packages (claude among
        // them) under each version's bin.
        std::error_code ec;
        // A missing nvm folder sets ec and yields no entries instead of throwing; a failed
        // increment ends the scan with what was found so far.
        for (fs::directory_iterator it(fs::path(*home) / ".nvm/versions/node", ec), end;
             !ec && it != end; it.increment(ec)) {
            // Kept apart from ec, so one entry that cannot be examined is skipped without ending
            // the loop.
            std::error_code kind_ec;
            if (fs::is_directory(it->path(), kind_ec)) {
                entries.push_back((it->path() / "bin").string());
            }
        }
    }
    for (const char* dir :
         {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
        entries.emplace_back(dir);
    }
    // Already a joined list, so it goes in whole as a single entry.
    if (path) entries.push_back(*path);

    std::string joined;
    for (const std::string& entry : entries) {
        if (!joined.empty()) joined.push_back(kPathListSeparator);
        joined += entry;
    }
    return joined;
}

std::string augmented_search_path() {
    auto value = [](const char* name) -> std::optional<std::string> {
        const char* text = std::getenv(name);
        if (text == nullptr) return std::nullopt;
        return std::string(text);
    };
    return augmented_search_path(value("HOME"), value("PATH"));
}

}  // namespace tavrino::platform
