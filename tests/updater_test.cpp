// The updater against a release server of our own on loopback (HTTPS with a certificate
// made for the run, trusted through the test-only certificate setting), serving manifests
// and packages signed by the minisign tool with keys made for the run: what it offers,
// what it installs and runs, what it refuses (each with its message, the installed file
// left byte for byte as it was, nothing left beside it), and the same over the real bridge.
#include "app/updater.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <csignal>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "support/bridge_client.h"
#include "support/child.h"
#include "support/fakes.h"
#include "support/files.h"
#include "support/platform_only.h"
#include "support/temp_dir.h"

namespace tavrino {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Child;
using test::TempDir;

// Builds whole releases and drives the updater through them, from manifest to replaced file.
// ReleaseWorld makes certificates and signing keys, starts the HTTPS server and turns each Release
// into a signed package and a manifest; settings_for points the updater at that manifest and at a
// target file, usually the one in an Installed folder. The tests then compare the outcome, the
// message, the bytes of the program and the full list of names in its folder. The world is built
// once and shared, and every publish gets its own folder, so cases do not disturb one another. The
// last test repeats the path in the real program, steered by environment variables and watched
// through a WebSocket.
constexpr const char* kPlatform = "linux-x86_64";
constexpr const char* kRunning = "0.1.3";
// A program that says which version it is: the test fake with the line it prints appended
// (see release_banner in tests/fakes/fake_program.cpp), long enough to arrive in many
// pieces.
std::string program_saying(const std::string& text) {
    // Read once and kept, because every Release builds a package by default and the tables below
    // hold many of them.
    static const std::string fake = test::read_file(test::fake_binary());
    return fake + "\nTAVRINO-FAKE-RELEASE:" + text + "\n";
}
// Returns the same bytes each time, so a test can compare the file on disk with exactly what
// Installed::place wrote there.
const std::string& old_program() {
    static const std::string program = program_saying("Tavrino 0.1.3");
    return program;
}
// A release's program.
std::string new_program(const std::string& version) {
    return program_saying("Tavrino " + version + " atualizado");
}

struct Ran {
    // Stays -1 when the wait for the program yields no exit status, so a program that does not end
    // in time cannot pass for one that ended with 0.
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program to its end.
Ran run(const std::vector<std::string>& argv) {
    // Output is read to its end before the wait; a program blocked on a full pipe would otherwise
    // never exit. Each line gets its newline put back, so expected texts end in "\n".
    Child child(argv, {});
    Ran ran;
    while (auto line = child.read_line(60s)) ran.out += *line + "\n";
    ran.status = child.wait(60s).value_or(-1);
    ran.err = child.stderr_text();
    return ran;
}

// Returns void because ASSERT_EQ needs that. A failure is recorded against the running test and
// leaves only this function: the caller carries on with its next step.
void run_ok(const std::vector<std::string>& argv) {
    const Ran ran = run(argv);
    ASSERT_EQ(ran.status, 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << ": "
                             << ran.err;
}

// What a release is made of, and how it is served.
struct Release {
    // Goes into the manifest and the signature's trusted comment, but does not change `package`: a
    // Release with only .version = "0.1.10" still carries the program that says 0.2.0. That does
    // no harm where the package is not run.
    std::string version = "0.2.0";
    std::string package = new_program("0.2.0");
    // Signed instead of `package` (the package served was changed after signing).
    std::optional<std::string> signed_bytes{};
    // Signs with the second key pair, while settings_for keeps handing the updater the first one's
    // public key.
    bool other_key = false;
    bool legacy = false;  // signed whole ("Ed") rather than by its hash ("ED")
    // How the server sends the package: "" (plainly), "unsized/", "truncated/", "stall/",
    // "redirect/", "redirect-http/".
    std::string serve_mode{};
    // The package's address in the manifest; empty: the server's, with `serve_mode`.
    std::string url{};
    // Gets the whole text of the signature file after signing and returns what the manifest will
    // carry instead.
    std::function<std::string(std::string)> edit_signature{};
    // Served instead of the manifest made from the rest.
    std::optional<std::string> manifest_text{};
};

// Certificates, keys and the server, made once for the whole run.
class ReleaseWorld {
  public:
    // The order matters: the authority must exist before it can sign the server's certificate, and
    // both the certificate and the www folder before the server starts. A missing tool throws
    // here, which fails the test that asked for the world first.
    ReleaseWorld() {
        const fs::path d = dir_.path();
        const std::string openssl = test::find_tool("openssl");
        const std::string minisign = test::find_tool("minisign");
        const std::string python = test::find_tool("python3");
        if (openssl.empty() || minisign.empty() || python.empty()) {
            throw std::runtime_error(
                "openssl, minisign and python3 are needed (scripts/install-deps.sh)");
        }
        // Makes a self-signed certificate and its key. -nodes leaves the key unencrypted, so
        // openssl does not stop to ask for a passphrase.
        auto authority = [&](const std::string& name) {
            run_ok({openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    (d / (name + ".key")).string(), "-out", (d / (name + ".pem")).string(), "-days",
                    "2", "-subj", "/CN=" + name});
        };
        authority("authority");
        // An authority that signs nothing here. Trusting it alone must make the server's
        // certificate fail to verify.
        authority("stranger");
        test::write_file(d / "server.ext",
                         "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                         "extendedKeyUsage=serverAuth\n");
        run_ok({openssl, "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-keyout", (d / "server.key").string(), "-out",
                (d / "server.csr").string(), "-subj", "/CN=127.0.0.1"});
        run_ok({openssl, "x509", "-req", "-in", (d / "server.csr").string(), "-CA",
                (d / "authority.pem").string(), "-CAkey", (d / "authority.key").string(),
                "-CAcreateserial", "-out", (d / "server.pem").string(), "-days", "2", "-extfile",
                (d / "server.ext").string()});
        ca = (d / "authority.pem").string();
        stranger_ca = (d / "stranger.pem").string();

        // -W makes keys without a password, so the signing in publish() runs without a prompt.
        for (const char* name : {"release", "other"}) {
            run_ok({minisign, "-G", "-W", "-p", (d / (std::string(name) + ".pub")).string(), "-s",
                    (d / (std::string(name) + ".key")).string()});
        }
        public_key = key_line(d / "release.pub");
        minisign_ = minisign;

        fs::create_directories(d / "www");
        server_ = std::make_unique<Child>(
            std::vector<std::string>{
                python, std::string(TAVRINO_SOURCE_DIR) + "/tests/fixtures/release_server.py",
                (d / "www").string(), (d / "server.pem").string(), (d / "server.key").string()},
            std::map<std::string, std::string>{});
        // The server is given no port; it reports the one it has on its first line, and "port
        // 43127" yields 43127 from the sixth character on. Waiting for that line also keeps the
        // tests from connecting before the server is up.
        const std::string line = server_->read_line(30s).value_or("");
        if (!line.starts_with("port "))
            throw std::runtime_error("the release server did not start: " + server_->stderr_text());
        port = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
    }

    [[nodiscard]] std::string base() const {
        return "https://127.0.0.1:" + std::to_string(port) + "/";
    }

    // Puts `release` on the server under a name of its own; the manifest's address.
    std::string publish(const Release& release) {
        // A fresh name for each call, r1, r2 and so on, so manifests published earlier stay as
        // they were.
        const std::string name = "r" + std::to_string(++count_);
        const fs::path folder = dir_.path() / "www" / name;
        const fs::path package = folder / "package";
        // First the bytes to be signed, which differ from the served ones only when signed_bytes
        // is set; minisign signs whatever lies in this file at that moment.
        test::write_file(package, release.signed_bytes.value_or(release.package));
        std::vector<std::string> sign = {
            minisign_, "-S",
            "-s",      (dir_.path() / (release.other_key ? "other.key" : "release.key")).string(),
            "-m",      package.string(),
            "-x",      (folder / "package.minisig").string(),
            "-t",      "tavrino " + release.version};
        if (release.legacy) sign.push_back("-l");
        run_ok(sign);
        // Written again after signing. With signed_bytes set, this is the step that makes the
        // served package differ from what the signature covers; otherwise the bytes are the same
        // as before.
        test::write_file(package, release.package);
        std::string signature = test::read_file(folder / "package.minisig");
        if (release.edit_signature) signature = release.edit_signature(signature);

        // The serve mode is a path prefix in front of the release's name, as in
        // "stall/r3/package". It affects the package only: the manifest's address returned below
        // has no prefix, so the updater still reads the manifest normally and meets the trouble at
        // the download.
        const std::string url =
            release.url.empty() ? base() + release.serve_mode + name + "/package" : release.url;
        // Every platform carries the same signature, edited or not. The "plan9-mips" that some
        // cases ask for matches none of the three keys, which is how they get a release without a
        // package for them.
        const nlohmann::json manifest = {
            {"version", release.version},
            {"notes", "Correções e melhorias"},
            {"pub_date", "2027-01-03T10:00:00Z"},
            {"platforms",
             {{kPlatform, {{"url", url}, {"signature", signature}}},
              {"linux-aarch64", {{"url", url}, {"signature", signature}}},
              {"windows-x86_64",
               {{"url", base() + name + "/package.exe"}, {"signature", signature}}}}}};
        test::write_file(folder / "manifest.json",
                         release.manifest_text.value_or(manifest.dump(2)));
        return base() + name + "/manifest.json";
    }

    // A minisign public key file has a comment line and then the key; this returns the second line
    // without its newline. Should that newline be missing, find gives npos and substr simply runs
    // to the end of the text.
    static std::string key_line(const fs::path& pub) {
        const std::string text = test::read_file(pub);
        const auto start = text.find('\n') + 1;
        return text.substr(start, text.find('\n', start) - start);
    }

    [[nodiscard]] fs::path folder() const { return dir_.path(); }

    std::string ca;
    std::string stranger_ca;
    std::string public_key;
    std::uint16_t port = 0;

  private:
    // Declared before server_ so that it is destroyed after it: the server process goes first,
    // then the folder it serves from.
    TempDir dir_;
    std::string minisign_;
    std::unique_ptr<Child> server_;
    int count_ = 0;
};

// Built at the first call, not at program start, so runs that use none of these tests pay nothing.
// If the constructor throws, the static stays unbuilt and the next call tries again.
ReleaseWorld& world() {
    static ReleaseWorld instance;
    return instance;
}

// Why the release world cannot be made here, or nothing. Windows has none of its tools
// unless someone installed them by hand (and Wine none at all): there the tests that need
// them stand as skipped, saying which are missing. On Linux they are the suite's own
// dependencies (scripts/install-deps.sh), and a missing one fails it in world().
std::optional<std::string> release_tools_missing() {
#ifdef _WIN32
    // Collects every missing tool before answering, so the skip message names them all at once,
    // for instance "openssl, minisign", and not just the first.
    std::string missing;
    for (const char* tool : {"openssl", "minisign", "python3"}) {
        if (!test::find_tool(tool).empty()) continue;
        if (!missing.empty()) missing += ", ";
        missing += tool;
    }
    if (!missing.empty()) {
        return "the release server and its keys are made with openssl, minisign and python3; "
               "not found on the search path: " +
               missing;
    }
#endif
    return std::nullopt;
}

// The first line of a test that needs the release world.
#define SKIP_WITHOUT_RELEASE_TOOLS() \
    if (const auto missing = release_tools_missing(); missing.has_value()) GTEST_SKIP() << *missing

// The program as installed before an update, in a folder of its own.
class Installed {
    // Must stay ahead of `program`, whose initializer already asks this folder for its path;
    // members are initialized in the order they are declared.
    TempDir dir_;

  public:
    Installed() : program(test::program_in(dir_.path(), "tavrino")) { place(program); }
    // Static so that the read-only and system folders below can put the same program in places of
    // their own. The mode is set explicitly because the tests expect exactly 0755 afterwards.
    static void place(const fs::path& file) {
        test::write_file(file, old_program());
        fs::permissions(file, static_cast<fs::perms>(0755));
    }
    [[nodiscard]] std::set<std::string> names() const { return names_in(program.parent_path()); }
    // Lists everything in the folder, not just the expected files, so that a partial download or a
    // stray temporary file left by an install shows up as a difference.
    static std::set<std::string> names_in(const fs::path& folder) {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder))
            out.insert(entry.path().filename().string());
        return out;
    }
    fs::path program;
    // The installed program's name, and the copy an update keeps of the one it replaced.
    [[nodiscard]] std::string name() const { return program.filename().string(); }
    // What the folder must hold right after a successful install: the new program and the old one
    // under ".bak", nothing more.
    [[nodiscard]] std::set<std::string> with_backup() const { return {name(), name() + ".bak"}; }
};

// Starts from the built-in settings and replaces whatever ties them to real releases: the address,
// the key, the trusted authority, the file to replace, the running version and the platform. Tests
// change single fields of the result to provoke one refusal at a time. It calls world(), so the
// tools must have been checked before.
app::UpdaterSettings settings_for(const std::string& endpoint, const fs::path& target) {
    app::UpdaterSettings settings = app::built_in_updater_settings();
    settings.endpoint = endpoint;
    settings.public_key = world().public_key;
    settings.ca_bundle = world().ca;
    settings.target = target;
    settings.running_version = kRunning;
    settings.platform = kPlatform;
    settings.package_limits.max_bytes = 64 * 1024 * 1024;
    // Small, so that the stalling server is given up on soon (curl judges the speed over
    // the last few seconds, so a byte a second would still take a while to fall below).
    settings.package_limits.stall = 1s;
    settings.package_limits.stall_bytes_per_second = 1024;
    return settings;
}

#ifndef _WIN32
// Gives 0 when the file cannot be examined, which never equals the expected 0755. The mask keeps
// the setuid, setgid and sticky bits too, so one of those appearing would also fail the
// comparison.
unsigned mode_of(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}
#endif

TEST(Updater, ChecksOfferOnlyANewerReleaseForThisPlatform) {
    SKIP_WITHOUT_RELEASE_TOOLS();
    struct Case {
        std::string name;
        Release release;
        std::function<void(app::UpdaterSettings&)> tweak;
        std::optional<std::string> offered;  // nothing: "no update"
        std::string error;                   // non-empty: the check fails with this in its text
    };
    std::vector<Case> cases = {
        {"newer", {}, nullptr, "0.2.0", ""},
        // Numbers, not text: 10 is more than 3.
        {"newer by a two-digit number", {.version = "0.1.10"}, nullptr, "0.1.10", ""},
        {"newer with fewer numbers", {.version = "1.0"}, nullptr, "1.0", ""},
        {"the same", {.version = "0.1.3"}, nullptr, std::nullopt, ""},
        {"the same with a trailing zero", {.version = "0.1.3.0"}, nullptr, std::nullopt, ""},
        {"older", {.version = "0.1.2"}, nullptr, std::nullopt, ""},
        {"older with fewer numbers", {.version = "0.1"}, nullptr, std::nullopt, ""},
        {"no package for this platform",
         {},
         [](app::UpdaterSettings& s) { s.platform = "plan9-mips"; },
         std::nullopt,
         ""},
        {"a version with a suffix",
         {.version = "0.2.0-beta"},
         nullptr,
         std::nullopt,
         "versão inválida"},
        {"not JSON",
         {.manifest_text = R"({"version": "0.2.0", )"},
         nullptr,
         std::nullopt,
         "Manifesto de atualização inválido: não é JSON"},
        {"a number for the version",
         {.manifest_text =
              R"({"version": 2, "notes": "", "pub_date": "2027-01-03T10:00:00Z", "platforms": {}})"},
         nullptr,
         std::nullopt,
         R"("version" falta ou não é texto)"},
        {"no platforms",
         {.manifest_text =
              R"({"version": "0.2.0", "notes": "", "pub_date": "2027-01-03T10:00:00Z"})"},
         nullptr,
         std::nullopt,
         R"("platforms" falta ou não é um objeto)"},
        {"a date that is not one",
         {.manifest_text =
              R"({"version": "0.2.0", "notes": "", "pub_date": "ontem", "platforms": {}})"},
         nullptr,
         std::nullopt,
         "RFC 3339"},
        {"nested too deep",
         {.manifest_text =
              R"({"version": "0.2.0", "notes": "", "pub_date": "2027-01-03T10:00:00Z", "platforms": {"linux-x86_64": {"url": [["x"]]}}})"},
         nullptr,
         std::nullopt,
         "aninhado demais"},
        {"larger than a manifest can be",
         {.manifest_text = R"({"notes": ")" + std::string(70 * 1024, 'n') + R"("})"},
         nullptr,
         std::nullopt,
         "maior que o limite de 64 KiB"},
        {"a plain-http package",
         {.url = "http://127.0.0.1:1/package"},
         nullptr,
         std::nullopt,
         "apenas https:// é permitido"},
        {"a certificate from an authority not trusted",
         {},
         [](app::UpdaterSettings& s) { s.ca_bundle = world().stranger_ca; },
         std::nullopt,
         "o certificado do servidor não pôde ser verificado"},
        {"a manifest that is not there",
         {},
         [](app::UpdaterSettings& s) { s.endpoint += ".missing"; },
         std::nullopt,
         "o servidor respondeu HTTP 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The target is left empty: a check only reads the manifest, and no installed file takes
        // part.
        app::UpdaterSettings settings = settings_for(world().publish(c.release), "");
        if (c.tweak) c.tweak(settings);
        auto offered = app::check_for_update(settings);
        // Only a piece of the message is looked for, enough to tell that the refusal came from the
        // intended cause and not from some other failure on the way.
        if (!c.error.empty()) {
            ASSERT_FALSE(offered.has_value());
            EXPECT_NE(offered.error().find(c.error), std::string::npos) << offered.error();
            continue;
        }
        ASSERT_TRUE(offered.has_value()) << offered.error();
        // Two layers: the outer one says the check itself worked, the inner one holds the version,
        // or nothing when there is no update to offer.
        EXPECT_EQ(*offered, c.offered);
    }
}

TEST(Updater, InstallsAVerifiedReleaseThatThenRuns) {
    SKIP_WITHOUT_RELEASE_TOOLS();
    struct Case {
        std::string name;
        Release release;
        // False when the server sends the package without its length; the progress reports must
        // then carry no total.
        bool length_announced = true;
    };
    const std::vector<Case> cases = {
        {"signed by its hash", {}},
        {"signed whole", {.legacy = true}},
        {"through an https redirect", {.serve_mode = "redirect/"}},
        {"without a length", {.serve_mode = "unsized/"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so every install starts from the old program with no backup
        // lying beside it.
        Installed installed;
        const app::UpdaterSettings settings =
            settings_for(world().publish(c.release), installed.program);
        std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
        // Passing "0.2.0" pins the install to the version that was offered; the callback keeps
        // every progress report for the checks further down.
        auto done = app::install_update(settings, "0.2.0",
                                        [&](std::uint64_t now, std::optional<std::uint64_t> total) {
                                            progress.emplace_back(now, total);
                                        });
        ASSERT_TRUE(done.has_value()) << done.error();
        EXPECT_EQ(*done, "0.2.0");

        // Runs the replaced file itself, which shows that it is complete and executable, not
        // merely that its bytes arrived.
        const Ran ran = run({installed.program.string()});
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ran.out, "Tavrino 0.2.0 atualizado\n");
#ifndef _WIN32
        EXPECT_EQ(mode_of(installed.program), 0755u);
#endif
        EXPECT_TRUE(test::read_file(installed.program.string() + ".bak") == old_program())
            << "the program before the update changed";
        EXPECT_EQ(installed.names(), installed.with_backup());
        ASSERT_FALSE(progress.empty());
        // Whatever the steps in between, the last report must stand at the full size of the
        // package.
        EXPECT_EQ(progress.back().first, c.release.package.size());
        if (c.length_announced) {
            EXPECT_EQ(progress.back().second,
                      std::optional<std::uint64_t>(c.release.package.size()));
        } else {
            EXPECT_EQ(progress.back().second, std::nullopt);
        }

        // The next start no longer needs the old program.
        app::remove_replaced_program(settings);
        EXPECT_EQ(installed.names(), std::set<std::string>{installed.name()});
    }
}

TEST(Updater, RefusesWhatItCannotTrustAndChangesNothing) {
    SKIP_WITHOUT_RELEASE_TOOLS();
    struct Case {
        std::string name;
        Release release;
        std::function<void(app::UpdaterSettings&)> tweak;
        // The version the page was offered, or nothing to accept whatever is published. The older
        // release is tried with nothing and the same release with its own number, so neither can
        // be refused for not being the one offered; what remains is the comparison with the
        // installed version.
        std::optional<std::string> expected_version;
        std::string error;
    };
    // The package with one more line at its end, while the signature is made over the package
    // without it.
    const std::string tampered = new_program("0.2.0") + "echo 'e mais isto'\n";
    const std::vector<Case> cases = {
        {"a tampered package",
         {.package = tampered, .signed_bytes = new_program("0.2.0")},
         nullptr,
         "0.2.0",
         "Assinatura do pacote inválida: o arquivo baixado não é o que a chave de releases "
         "assinou."},
        {"a tampered package signed whole",
         {.package = tampered, .signed_bytes = new_program("0.2.0"), .legacy = true},
         nullptr,
         "0.2.0",
         "o arquivo baixado não é o que a chave de releases assinou"},
        {"a signature by another key",
         {.other_key = true},
         nullptr,
         "0.2.0",
         "A assinatura do pacote é de outra chave"},
        {"a trusted comment changed",
         {.edit_signature =
              [](std::string s) {
                  // The search starts at the newline because the file's first line, "untrusted
                  // comment: ", contains the same words. The searched text is 18 characters long,
                  // so the insertion lands right after it and "tavrino 0.2.0" becomes "0.9.9
                  // tavrino 0.2.0", leaving the signature lines untouched.
                  const auto at = s.find("\ntrusted comment: ");
                  return s.insert(at + 18, "0.9.9 ");
              }},
         nullptr,
         "0.2.0",
         "o comentário confiável não confere com a assinatura"},
        {"a signature that is not minisign's",
         {.edit_signature = [](std::string) { return std::string("assinado"); }},
         nullptr,
         "0.2.0",
         "Assinatura do pacote inválida: esperadas 4 linhas"},
        {"an older release",
         {.version = "0.1.2"},
         nullptr,
         std::nullopt,
         "não é mais nova que a instalada (0.1.3)"},
        {"the same release",
         {.version = "0.1.3"},
         nullptr,
         "0.1.3",
         "não é mais nova que a instalada (0.1.3)"},
        {"another release than the one offered",
         {.version = "0.2.1"},
         nullptr,
         "0.2.0",
         "A versão publicada agora (0.2.1) não é a oferecida (0.2.0)"},
        {"a malformed manifest",
         {.manifest_text = "[1, 2, 3]"},
         nullptr,
         "0.2.0",
         "Manifesto de atualização inválido: não é um objeto JSON"},
        {"a plain-http address",
         {.url = "http://127.0.0.1:1/package"},
         nullptr,
         "0.2.0",
         "apenas https:// é permitido"},
        {"a redirect to plain http",
         {.serve_mode = "redirect-http/"},
         nullptr,
         "0.2.0",
         "endereço recusado: apenas https:// é permitido, também nos redirecionamentos"},
        {"a package over the limit, announced",
         {},
         [](app::UpdaterSettings& s) { s.package_limits.max_bytes = 1024; },
         "0.2.0",
         "o arquivo é maior que o limite de 1 KiB"},
        {"a package over the limit, not announced",
         {.serve_mode = "unsized/"},
         [](app::UpdaterSettings& s) { s.package_limits.max_bytes = 1024; },
         "0.2.0",
         "o arquivo é maior que o limite de 1 KiB"},
        {"a server that stalls", {.serve_mode = "stall/"}, nullptr, "0.2.0", "tempo esgotado"},
        {"a truncated download",
         {.serve_mode = "truncated/"},
         nullptr,
         "0.2.0",
         "download incompleto"},
        {"no package for this platform",
         {},
         [](app::UpdaterSettings& s) { s.platform = "plan9-mips"; },
         "0.2.0",
         "não tem pacote para esta plataforma (plan9-mips)"},
        {"an untrusted certificate",
         {},
         [](app::UpdaterSettings& s) { s.ca_bundle = world().stranger_ca; },
         "0.2.0",
         "o certificado do servidor não pôde ser verificado"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installed installed;
        app::UpdaterSettings settings = settings_for(world().publish(c.release), installed.program);
        if (c.tweak) c.tweak(settings);
        auto done = app::install_update(settings, c.expected_version);
        // Every case must fail. ASSERT stops here when one does not, since error() may only be
        // read from a result that holds an error.
        ASSERT_FALSE(done.has_value());
        EXPECT_NE(done.error().find(c.error), std::string::npos) << done.error();
        EXPECT_TRUE(test::read_file(installed.program) == old_program())
            << "the program before the update changed";
#ifndef _WIN32
        EXPECT_EQ(mode_of(installed.program), 0755u);
#endif
        // Neither a ".bak" nor a partial download may remain: a refusal has to leave the folder as
        // it was, whether it came before, during or after the download.
        EXPECT_EQ(installed.names(), std::set<std::string>{installed.name()});
    }
}

#ifndef _WIN32
// A folder made read-only for real: permission bits where they bind, else (as root, whom
// they do not stop) a read-only file system mounted there.
class ReadOnlyFolder {
    TempDir dir_;

  public:
    ReadOnlyFolder() : program(dir_.path() / "bin" / "tavrino") {
        const fs::path bin = program.parent_path();
        fs::create_directories(bin);
        // For an ordinary user the program is put in place first and the folder closed after it;
        // the other way round, the file could not be created.
        if (::geteuid() != 0) {
            Installed::place(program);
            fs::permissions(bin, static_cast<fs::perms>(0555));
            ready = true;
            return;
        }
        // As root, a small writable tmpfs is mounted, the program placed in it, and the same mount
        // then switched to read-only. Without the right to mount, as in many containers, `ready`
        // stays false and the test skips this half.
        if (::mount("tmpfs", bin.c_str(), "tmpfs", 0, "size=64m,mode=0755") != 0) return;
        // Set before the switch to read-only, so the destructor unmounts even when that switch
        // fails.
        mounted_ = true;
        Installed::place(program);
        ready = ::mount(nullptr, bin.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyFolder() {
        // Runs before dir_ is destroyed, so the mount is gone by the time the temporary folder is
        // removed. MNT_DETACH takes it out of the tree even if something still holds it open.
        if (mounted_) ::umount2(program.parent_path().c_str(), MNT_DETACH);
    }
    fs::path program;
    bool ready = false;

  private:
    bool mounted_ = false;
};

// Where the system's package manager keeps programs: a folder of ours under /usr when we
// may make one, else a program of the system's, which nobody else may change either.
class SystemFolder {
  public:
    SystemFolder() {
        // mkdtemp writes the chosen name over the X's in this very string, so it must be
        // changeable, and it holds the real path afterwards.
        std::string pattern = "/usr/lib/tavrino-updater-test-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            folder_ = pattern;
            program = folder_ / "tavrino";
            Installed::place(program);
        } else {
            program = "/usr/bin/env";
        }
        // Read after the program is settled, since it is either our own copy or the system's file,
        // whose content is not known beforehand.
        before = test::read_file(program);
    }
    ~SystemFolder() {
        std::error_code ignored;
        // Only a folder made here is removed; folder_ is empty when the system's own program was
        // used. Errors go into `ignored` because a destructor must not throw.
        if (!folder_.empty()) fs::remove_all(folder_, ignored);
    }
    fs::path program;
    std::string before;

  private:
    fs::path folder_;
};

TEST(Updater, LeavesAProgramItMayNotReplaceToThePackageManager) {
    SKIP_WITHOUT_RELEASE_TOOLS();
    // One ordinary release for both halves: newer, properly signed and served plainly, so a
    // refusal can only be due to where the program lies.
    const std::string endpoint = world().publish({});
    {
        SystemFolder system;
        // Taken before the attempt because the folder may be /usr/bin, with many names that are
        // none of ours.
        const auto names = Installed::names_in(system.program.parent_path());
        auto done = app::install_update(settings_for(endpoint, system.program), "0.2.0");
        ASSERT_FALSE(done.has_value());
        EXPECT_NE(done.error().find("foi instalado pelo gerenciador de pacotes do sistema"),
                  std::string::npos)
            << done.error();
        EXPECT_NE(done.error().find("sudo apt upgrade tavrino"), std::string::npos) << done.error();
        EXPECT_TRUE(test::read_file(system.program) == system.before)
            << "the system's program changed";
        EXPECT_EQ(Installed::names_in(system.program.parent_path()), names);
    }
    {
        ReadOnlyFolder read_only;
        // The checks of the first half have already run by now; only the read-only half is given
        // up.
        if (!read_only.ready) GTEST_SKIP() << "no way to make a read-only folder here";
        auto done = app::install_update(settings_for(endpoint, read_only.program), "0.2.0");
        ASSERT_FALSE(done.has_value());
        EXPECT_NE(done.error().find("Sem permissão para substituir o Tavrino instalado"),
                  std::string::npos)
            << done.error();
        EXPECT_NE(done.error().find("sudo apt upgrade tavrino"), std::string::npos) << done.error();
        EXPECT_TRUE(test::read_file(read_only.program) == old_program())
            << "the program before the update changed";
        EXPECT_EQ(Installed::names_in(read_only.program.parent_path()),
                  (std::set<std::string>{"tavrino"}));
    }
}
#else
TAVRINO_POSIX_ONLY_TEST(Updater, LeavesAProgramItMayNotReplaceToThePackageManager,
                        "needs a folder of the system's package manager and a read-only mount")
#endif

// ---- Over the real bridge, in the real program -------------------------------------------

const std::string kSecret = "updater-test-secret-0123456789abcdef";

// Hands the real program the same substitutes that settings_for sets directly. The target matters
// most: it makes an install replace the stand-alone copy in the test's folder and not the
// TAVRINO_BIN that is running.
std::map<std::string, std::string> program_env(const fs::path& data, const std::string& endpoint,
                                               const fs::path& target) {
    return {{"XDG_DATA_HOME", data.string()},
            {"TAVRINO_TOKEN", kSecret},
            {"TAVRINO_TEST_UPDATE_ENDPOINT", endpoint},
            {"TAVRINO_TEST_UPDATE_CA_BUNDLE", world().ca},
            {"TAVRINO_TEST_UPDATE_PUBKEY", world().public_key},
            {"TAVRINO_TEST_UPDATE_TARGET", target.string()}};
}

std::uint16_t port_of(Child& child) {
    const std::string line = child.read_line(60s).value_or("");
    const auto colon = line.rfind(':');
    const auto slash = line.find('/', colon);
    if (!line.starts_with("Tavrino ADE: http://127.0.0.1:") || slash == std::string::npos) return 0;
    return static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1, slash - colon - 1)));
}

TEST(UpdaterBridge, ThePageChecksInstallsAndSeesTheProgress) {
    SKIP_WITHOUT_RELEASE_TOOLS();
    TempDir data;
    Installed installed;
    // Kept by name because the size of its package is what the last progress event must report.
    const Release release;
    const std::string endpoint = world().publish(release);
    {
        // Lives in a block of its own, so the first program is gone before the second one starts
        // on the same data folder and target.
        Child program({TAVRINO_BIN, "--serve"},
                      program_env(data.path(), endpoint, installed.program));
        const std::uint16_t port = port_of(program);
        ASSERT_NE(port, 0) << program.stderr_text();
        test::WsClient page(port, test::valid_headers(port, kSecret));
        ASSERT_TRUE(page.connected());

#ifndef _WIN32
        // libcurl and all it brings are loaded by the first download, not at start.
        const std::string maps = "/proc/" + std::to_string(program.pid()) + "/maps";
        EXPECT_EQ(test::read_file(maps).find("libcurl"), std::string::npos);
#endif
        const auto offered = page.call("plugin:updater|check", nlohmann::json::object(), 1);
#ifndef _WIN32
        EXPECT_NE(test::read_file(maps).find("libcurl"), std::string::npos);
#endif
        EXPECT_EQ(offered, (nlohmann::json{{"id", 1}, {"ok", true}, {"value", "0.2.0"}}));

        // Sent without waiting for the answer, because the progress events arrive on the same
        // connection ahead of it and the loop below has to collect them.
        page.send({{"id", 2}, {"cmd", "plugin:updater|install"}, {"args", {{"version", "0.2.0"}}}});
        std::vector<nlohmann::json> progress;
        std::optional<nlohmann::json> reply;
        // Sorts the frames: those with "event" must be progress, and the one with id 2 ends the
        // loop. The 60 seconds apply to each frame, not to the whole install, so a slow but steady
        // download does not fail.
        while (!reply) {
            auto frame = page.receive(60s);
            ASSERT_TRUE(frame.has_value()) << "no reply to the install";
            if (frame->contains("event")) {
                EXPECT_EQ((*frame)["event"], "update-progress");
                progress.push_back((*frame)["payload"]);
            } else if ((*frame)["id"] == 2) {
                reply = *frame;
            }
        }
        EXPECT_EQ(*reply, (nlohmann::json{{"id", 2}, {"ok", true}, {"value", nullptr}}));
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), (nlohmann::json{{"downloaded", release.package.size()},
                                                   {"total", release.package.size()}}));
        // Starts the file now on disk as a separate process while the program that installed it
        // keeps running and is asked again below.
        EXPECT_EQ(run({installed.program.string()}).out, "Tavrino 0.2.0 atualizado\n");
        EXPECT_EQ(installed.names(), installed.with_backup());

        // Installed in this run: not offered again.
        const auto again = page.call("plugin:updater|check", nlohmann::json::object(), 3);
        // The manifest still announces 0.2.0, so the null has to come from the program remembering
        // its own install.
        EXPECT_EQ(again, (nlohmann::json{{"id", 3}, {"ok", true}, {"value", nullptr}}));
        program.signal(SIGTERM);
        // A polite end on POSIX; on Windows SIGTERM ends the tree at once.
        const std::optional<int> program_status = program.wait();
        ASSERT_TRUE(program_status.has_value());
#ifndef _WIN32
        EXPECT_EQ(*program_status, 0);
#endif
    }
    // The next start removes the program the update replaced, and what an install cut
    // short (the program ended during the download) left beside it.
    test::write_file(installed.program.parent_path() / ".tavrino.update-0123456789abcdef", "parte");
    // Same data, endpoint and target as before, so this stands for the user opening the program
    // again after the update.
    Child next({TAVRINO_BIN, "--serve"}, program_env(data.path(), endpoint, installed.program));
    ASSERT_NE(port_of(next), 0) << next.stderr_text();
    // The folder is looked at as soon as the address line has been read, so the start must finish
    // this clean-up before it prints that line. Moving the clean-up later would make this check
    // depend on timing.
    EXPECT_EQ(installed.names(), std::set<std::string>{installed.name()});
    next.signal(SIGTERM);
    // A polite end on POSIX; on Windows SIGTERM ends the tree at once.
    const std::optional<int> next_status = next.wait();
    ASSERT_TRUE(next_status.has_value());
#ifndef _WIN32
    EXPECT_EQ(*next_status, 0);
#endif
}

}  // namespace
}  // namespace tavrino
