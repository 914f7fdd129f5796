// Notifications as the shell's balloon: a notification-area icon of its own, added for the
// message and removed once it has been shown. The icon needs a window that lives as long
// as it does, so each notification gets a thread with a hidden message-only window; the
// caller waits only for the shell to take it.
// clang-format off
#include "platform/win_support.h"
// clang-format on
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "platform/notifier.h"

namespace tavrino::platform {
namespace {

constexpr wchar_t kWindowClass[] = L"TavrinoNotification";
constexpr UINT kIconId = 1;
constexpr UINT_PTR kRemoveTimer = 1;
// Notifications on screen at once at most: each holds a thread and an icon, and the page
// can ask for them as fast as it likes.
constexpr int kMaxShown = 4;
constexpr auto kShellPatience = std::chrono::seconds(10);
std::atomic<int> g_shown{0};

bool register_class() {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = kWindowClass;
        return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

// The program's own icon (resource 1), else the system's application icon; shared
// handles, never destroyed.
HICON small_icon() {
    HICON icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1),
                                                 IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                                 ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    return icon != nullptr ? icon : ::LoadIconW(nullptr, IDI_APPLICATION);
}

void show(NOTIFYICONDATAW data, std::chrono::milliseconds display, std::promise<Status>& taken) {
    HWND window = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        taken.set_value(fail("notificação: " + win::last_error_text()));
        return;
    }
    data.hWnd = window;
    if (!::Shell_NotifyIconW(NIM_ADD, &data)) {
        ::DestroyWindow(window);
        taken.set_value(fail("notificação: a área de notificação do Windows recusou o aviso"));
        return;
    }
    taken.set_value({});
    // The message stays for about `display`; then the icon, and with it the balloon, goes.
    const auto millis = std::clamp<long long>(display.count(), 1000, 60000);
    ::SetTimer(window, kRemoveTimer, static_cast<UINT>(millis), nullptr);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == window && msg.wParam == kRemoveTimer) break;
        ::DispatchMessageW(&msg);
    }
    ::KillTimer(window, kRemoveTimer);
    ::Shell_NotifyIconW(NIM_DELETE, &data);
    ::DestroyWindow(window);
}

}  // namespace

Status show_desktop_notification(const std::string& title, const std::string& body,
                                 std::chrono::milliseconds display) {
    if (!register_class()) return fail("notificação: " + win::last_error_text());
    if (g_shown.fetch_add(1) >= kMaxShown) {
        --g_shown;
        return fail("notificação: há avisos demais na tela ao mesmo tempo");
    }

    // Plain text: the shell shows the fields as they are.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.uID = kIconId;
    data.uFlags = NIF_ICON | NIF_TIP | NIF_INFO;
    data.hIcon = small_icon();
    win::copy_text(data.szTip, title);
    win::copy_text(data.szInfoTitle, title);
    // An empty body would remove the balloon rather than show it.
    win::copy_text(data.szInfo, body.empty() ? std::string(" ") : body);
    data.dwInfoFlags = NIIF_INFO;

    auto taken = std::make_shared<std::promise<Status>>();
    std::future<Status> outcome = taken->get_future();
    try {
        std::thread([data, display, taken] {
            show(data, display, *taken);
            --g_shown;
        }).detach();
    } catch (const std::system_error& error) {
        --g_shown;
        return fail(std::string("notificação: ") + error.what());
    }
    // The shell takes the icon by a message to the notification area; one that does not
    // answer (Explorer hung) is no reason to hold up the caller, whose thread carries on.
    if (outcome.wait_for(kShellPatience) != std::future_status::ready) {
        return fail("notificação: a área de notificação do Windows não respondeu");
    }
    return outcome.get();
}

}  // namespace tavrino::platform
