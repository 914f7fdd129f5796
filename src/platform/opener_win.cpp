// Hands a web address to the shell's "open" verb, which starts the browser the user chose.
//
// The shell opens far more than web addresses: given a path it runs a program, a script or
// a shortcut, and other schemes reach whatever registered them. Only http and https
// addresses are handed over, whatever the caller checked before.
// clang-format off
#include "platform/win_support.h"
// clang-format on
#include <objbase.h>
#include <shellapi.h>

#include <thread>

#include "platform/opener.h"

namespace tavrino::platform {
namespace {

// The one kind of address given to the shell: an http(s) URL with a host, in visible
// ASCII or UTF-8, without spaces or control characters (which the shell could read as
// the end of the address and the start of an argument).
bool is_web_address(const std::string& address) {
    std::string_view rest;
    if (address.starts_with("https://")) {
        rest = std::string_view(address).substr(8);
    } else if (address.starts_with("http://")) {
        rest = std::string_view(address).substr(7);
    } else {
        return false;
    }
    if (rest.empty() || rest.front() == '/' || rest.front() == '\\') return false;
    for (char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f || c == '"') return false;
    }
    return true;
}

}  // namespace

Status open_with_default_handler(const std::string& address) {
    if (!is_web_address(address)) {
        return fail("só endereços http:// e https:// são abertos no navegador");
    }
    const std::wstring wide = win::widen(address);
    // The shell's handlers may be COM objects that want a single-threaded apartment, and
    // the caller's thread may already be in another: the call gets a thread of its own.
    DWORD error = 0;
    std::thread opener([&] {
        const HRESULT com =
            ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        // Waits for the handler to take the address (no background work left behind on a
        // thread about to end), shows no dialog of the shell's own, and keeps no handle to
        // the browser: it is the user's, not part of anything of ours.
        info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
        info.lpVerb = L"open";
        info.lpFile = wide.c_str();
        info.nShow = SW_SHOWNORMAL;
        if (!::ShellExecuteExW(&info)) error = ::GetLastError();
        if (SUCCEEDED(com)) ::CoUninitialize();
    });
    opener.join();
    if (error != 0) return fail("o navegador não pôde ser aberto: " + win::error_text(error));
    return {};
}

}  // namespace tavrino::platform
