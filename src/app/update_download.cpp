/*
 * Downloads a file over https with libcurl, handing the body to the caller's sink in pieces while
 * enforcing size and time limits. One Transfer object on the stack of download links that call to
 * curl's callbacks, which run inside easy_perform on the same thread and so need no lock. When a
 * callback stops the transfer it notes the reason there, and the error text is built from that
 * note before curl's own code is consulted. The sink may already hold data when a download fails,
 * so its contents count only after success.
 */
#include "app/update_download.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "lib/product.h"
#include "platform/shared_library.h"

namespace tavrino::app {

namespace {

// Shortest time between two progress reports made during the transfer; the closing report in
// download does not wait for it.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr long kMaxRedirects = 5;

// libcurl, loaded on the first download: with it come OpenSSL, GnuTLS, Kerberos, LDAP
// and more, some 5 MB resident, which a run that never checks for updates does without.
// Only the functions we call are looked up; the headers give their types.
struct CurlApi {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
};

// F is deduced from the slot, so the looked-up address is cast to the type the curl headers
// declare. A missing symbol leaves the slot null and returns false, which ends the chain of calls
// in curl_api.
template <typename F>
bool bind(const platform::SharedLibrary& library, const char* name, F& slot) {
    slot = reinterpret_cast<F>(library.symbol(name));
    return slot != nullptr;
}

// Loaded and set up once, from whichever thread gets there first; the error stays.
Result<const CurlApi*> curl_api() {
    // Other threads wait in call_once until the first has finished. After that neither api nor
    // error changes, so both are read without a lock, and a failed load is not tried again in this
    // process.
    static std::once_flag once;
    static CurlApi api;
    static std::string error;
    std::call_once(once, [] {
        auto library = platform::SharedLibrary::load("curl", 4);
        if (!library) {
            error =
                "a biblioteca de download (libcurl 4) não pôde ser carregada: " + library.error();
            return;
        }
        const bool bound = bind(*library, "curl_global_init", api.global_init) &&
                           bind(*library, "curl_easy_init", api.easy_init) &&
                           bind(*library, "curl_easy_setopt", api.easy_setopt) &&
                           bind(*library, "curl_easy_perform", api.easy_perform) &&
                           bind(*library, "curl_easy_getinfo", api.easy_getinfo) &&
                           bind(*library, "curl_easy_cleanup", api.easy_cleanup) &&
                           bind(*library, "curl_easy_strerror", api.easy_strerror);
        if (!bound) {
            error = "a biblioteca de download (" + library->file_name() +
                    ") não tem as funções esperadas";
        } else if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            error = "a biblioteca de download (libcurl) não pôde ser iniciada";
        }
    });
    if (!error.empty()) return fail(error);
    return &api;
}

// The limits and sinks are borrowed from the arguments of download and must stay alive until
// easy_perform returns. announced stays empty while the server has given no size.
struct Transfer {
    const DownloadLimits* limits = nullptr;
    const ChunkSink* sink = nullptr;
    const ProgressSink* progress = nullptr;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> announced;
    bool too_large = false;
    std::string sink_error;
    std::chrono::steady_clock::time_point last_report{};
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // Tested before the sink is called, so the sink never receives a byte beyond the limit. With a
    // limit of 1000 and 900 received, a piece of 200 is refused whole, while one of 100 still
    // fits.
    if (transfer->received + length > transfer->limits->max_bytes) {
        transfer->too_large = true;
        // Returning less than the offered length makes curl abort with a general write error;
        // too_large keeps the real cause for failure_text.
        return 0;
    }
    transfer->received += length;
    if (auto written = (*transfer->sink)(std::string_view(data, length)); !written) {
        transfer->sink_error = written.error();
        return 0;
    }
    return length;
}

int on_progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    // curl passes 0 while the size is unknown, which must not be recorded as an announced size.
    if (total > 0) {
        transfer->announced = static_cast<std::uint64_t>(total);
        // A server that announces more than the limit is not waited for.
        if (static_cast<std::uint64_t>(total) > transfer->limits->max_bytes) {
            transfer->too_large = true;
            // Any value other than 0 makes curl abort the transfer.
            return 1;
        }
    }
    // The sink may be an empty std::function, and calling that would throw.
    if (transfer->progress != nullptr && *transfer->progress) {
        const auto clock = std::chrono::steady_clock::now();
        if (clock - transfer->last_report >= kProgressInterval) {
            transfer->last_report = clock;
            (*transfer->progress)(static_cast<std::uint64_t>(std::max<curl_off_t>(now, 0)),
                                  transfer->announced);
        }
    }
    return 0;
}

// detail is curl's error buffer, which stays empty when curl had nothing to add; the text is then
// returned without parentheses.
std::string with_detail(std::string text, const char* detail) {
    if (detail != nullptr && *detail != '\0') text += " (" + std::string(detail) + ")";
    return text;
}

// What went wrong, for the user; curl's own sentence follows in parentheses.
std::string failure_text(const CurlApi& api, CURLcode code, const char* detail,
                         const Transfer& transfer) {
    // Our own reasons come before the curl code, because a stop made by a callback reaches curl
    // only as a write error or an abort. CURLE_FILESIZE_EXCEEDED is curl's own refusal under the
    // same limit.
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        return "o arquivo é maior que o limite de " + size_text(transfer.limits->max_bytes);
    }
    // The sink's message is shown as it is, without curl's detail, since the fault was not in the
    // transfer.
    if (!transfer.sink_error.empty()) return transfer.sink_error;
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return with_detail("tempo esgotado: o servidor parou de enviar ou demorou demais",
                               detail);
        case CURLE_PARTIAL_FILE:
            return with_detail("download incompleto: a conexão terminou antes do fim do arquivo",
                               detail);
        case CURLE_UNSUPPORTED_PROTOCOL:
            return with_detail(
                "endereço recusado: apenas https:// é permitido, também nos redirecionamentos",
                detail);
        case CURLE_TOO_MANY_REDIRECTS:
            return with_detail("redirecionamentos demais", detail);
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CONNECT_ERROR:
            return with_detail("o certificado do servidor não pôde ser verificado", detail);
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return with_detail("não foi possível conectar ao servidor", detail);
        default:
            return with_detail(api.easy_strerror(code), detail);
    }
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kKiB = 1024;
    constexpr std::uint64_t kMiB = kKiB * 1024;
    // Units are used only when they divide evenly, so the figure is exact: 1048576 is "1 MiB",
    // 4096 is "4 KiB" and 1536 stays "1536 bytes". MiB is tried first because a whole number of
    // MiB is also a whole number of KiB.
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
    return std::to_string(bytes) + " bytes";
}

Status download(const DownloadSource& source, const DownloadLimits& limits, const ChunkSink& sink,
                const ProgressSink& progress) {
    if (!source.url.starts_with("https://"))
        return fail("endereço recusado: apenas https:// é permitido");
    auto loaded = curl_api();
    TAVRINO_TRY(loaded);
    const CurlApi& api = **loaded;
    CURL* h = api.easy_init();
    if (h == nullptr) return fail("a biblioteca de download (libcurl) não pôde ser iniciada");
    // The handle goes with this call however it ends.
    struct Cleanup {
        const CurlApi& api;
        CURL* handle;
        ~Cleanup() { api.easy_cleanup(handle); }
    } cleanup{api, h};

    Transfer transfer;
    transfer.limits = &limits;
    transfer.sink = &sink;
    transfer.progress = &progress;
    char detail[CURL_ERROR_SIZE] = {};
    const std::string agent = std::string(kProductName) + "/" + kVersion;
    // curl takes 0 as "no stall check", so anything shorter than a second is raised to 1.
    const long stall_seconds = std::max<long>(1, static_cast<long>(limits.stall.count()));

    // Each option is set only if the ones before it were accepted. A libcurl that does not know
    // one of them, such as the protocol restriction, thus stops the download instead of running it
    // without that protection.
    bool set = api.easy_setopt(h, CURLOPT_URL, source.url.c_str()) == CURLE_OK;
    // https only, on the first request and on every redirect.
    set = set && api.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
    set = set && api.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
    set = set && api.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    // The sixth redirect ends the transfer with CURLE_TOO_MANY_REDIRECTS.
    set = set && api.easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK;
    // An error page is not written anywhere as if it were the file.
    set = set && api.easy_setopt(h, CURLOPT_FAILONERROR, 1L) == CURLE_OK;
    // Sets the lowest TLS version accepted; newer ones can still be negotiated.
    set = set && api.easy_setopt(h, CURLOPT_SSLVERSION,
                                 static_cast<long>(CURL_SSLVERSION_TLSv1_2)) == CURLE_OK;
    if (!source.ca_bundle.empty()) {
        // These certificates instead of the system's, not besides them.
        set = set && api.easy_setopt(h, CURLOPT_CAINFO, source.ca_bundle.c_str()) == CURLE_OK;
        set = set && api.easy_setopt(h, CURLOPT_CAPATH, nullptr) == CURLE_OK;
    }
    // Lets curl refuse a file by its announced size. on_body counts the bytes as well, for servers
    // that announce none or a wrong one.
    set = set && api.easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                                 static_cast<curl_off_t>(limits.max_bytes)) == CURLE_OK;
    // Covers the whole transfer, connection and redirects included, so it must suit the largest
    // file on a slow line.
    set = set && api.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count())) ==
                     CURLE_OK;
    set = set && api.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                                 static_cast<long>(limits.connect.count())) == CURLE_OK;
    // Together with the next option: the transfer ends when its speed stays below this many bytes
    // per second for stall_seconds.
    set = set && api.easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT,
                                 static_cast<long>(limits.stall_bytes_per_second)) == CURLE_OK;
    set = set && api.easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stall_seconds) == CURLE_OK;
    // Transfers run on worker threads: no signals for timeouts.
    set = set && api.easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    set = set && api.easy_setopt(h, CURLOPT_USERAGENT, agent.c_str()) == CURLE_OK;
    set = set && api.easy_setopt(h, CURLOPT_ERRORBUFFER, detail) == CURLE_OK;
    set = set && api.easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK;
    set = set && api.easy_setopt(h, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
    // Progress is off by default in curl; without this on_progress would never be called.
    set = set && api.easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    set = set && api.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress) == CURLE_OK;
    set = set && api.easy_setopt(h, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK;
    if (!set) return fail("a biblioteca de download (libcurl) recusou a configuração do download");

    const CURLcode code = api.easy_perform(h);
    long status = 0;
    api.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // FAILONERROR turns answers of 400 and above into this code, and the status says more to the
    // user than curl's text.
    if (code == CURLE_HTTP_RETURNED_ERROR)
        return fail("o servidor respondeu HTTP " + std::to_string(status));
    if (code != CURLE_OK) return fail(failure_text(api, code, detail, transfer));
    // Catches answers that curl counts as success but that are not the complete file, such as 204
    // or 206. Their body may already have gone to the sink.
    if (status != 200) return fail("o servidor respondeu HTTP " + std::to_string(status));
    // A last report with the final count, as the throttle may have swallowed the one for the last
    // piece.
    if (progress) progress(transfer.received, transfer.announced);
    return {};
}

// Collects the body in memory, so limits.max_bytes is also the bound on the text's size. On
// failure the part already received is dropped and only the error is returned.
Result<std::string> download_text(const DownloadSource& source, const DownloadLimits& limits) {
    std::string text;
    auto done = download(source, limits, [&text](std::string_view bytes) -> Status {
        text.append(bytes);
        return {};
    });
    TAVRINO_TRY(done);
    return text;
}

}  // namespace tavrino::app
