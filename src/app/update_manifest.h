#pragma once
// The release manifest: the small JSON document the release endpoint publishes for the
// latest release, and the version numbers in it.
//
//   {"version": "0.2.0", "notes": "...", "pub_date": "2027-01-03T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<.minisig text>"},
//                  "windows-x86_64": {...}}}
//
// It comes from the network, so it is read strictly: bounded in size and depth, every
// member of the type it must have, every package address https. Members we do not know are
// passed over, so that a later release may add some without stopping older programs from
// updating.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace tavrino::app {

inline constexpr std::size_t kMaxManifestBytes = 64 * 1024;

// A dotted numeric version ("0.1.3", "1.10"): one to four numbers of at most nine digits.
[[nodiscard]] Result<std::vector<std::uint32_t>> parse_version(std::string_view text);
// Below zero, zero or above zero as `a` is older than, the same as or newer than `b`;
// missing trailing numbers count as zero ("1.2" is "1.2.0").
[[nodiscard]] int compare_versions(const std::vector<std::uint32_t>& a,
                                   const std::vector<std::uint32_t>& b);

struct ReleasePackage {
    std::string url;        // https only
    std::string signature;  // the text of the package's .minisig file
};

struct ReleaseManifest {
    std::string version;
    std::vector<std::uint32_t> version_numbers;
    std::string notes;
    std::string pub_date;  // RFC 3339, e.g. "2027-01-03T10:00:00Z"
    std::map<std::string, ReleasePackage> platforms;
};

// The manifest in `text`, or the message saying what is wrong with it.
[[nodiscard]] Result<ReleaseManifest> decode_manifest(std::string_view text);

}  // namespace tavrino::app
