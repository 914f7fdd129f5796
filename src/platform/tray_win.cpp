// Browser mode's tray icon on Windows: a notification-area icon whose menu opens the
// interface in the browser again or ends the program. The icon sends its clicks to a
// window, and the menu needs one that can come to the foreground, so the tray has a
// hidden top-level window (never shown) and a thread of its own that serves it.
// clang-format off
#include "platform/win_support.h"
// clang-format on
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <thread>

#include "platform/tray.h"

namespace tavrino::platform {

bool opens_browser_by_default() { return true; }

namespace {

constexpr wchar_t kWindowClass[] = L"TavrinoTray";
constexpr UINT kIconId = 1;
constexpr UINT kIconMessage = WM_APP + 1;
// Sent by the destructor: the icon goes and the thread ends.
constexpr UINT kCloseMessage = WM_APP + 2;
constexpr UINT kOpenCommand = 1;
constexpr UINT kQuitCommand = 2;
constexpr auto kShellPatience = std::chrono::seconds(10);

// The smallest image at least the tray's size (the shell scales down better than up),
// else the largest there is.
HICON icon_from_png(std::span<const DesktopIcon> icons, int size) {
    const auto better = [size](const DesktopIcon& a, const DesktopIcon& b) {
        const bool a_fits = a.size >= size;
        const bool b_fits = b.size >= size;
        if (a_fits != b_fits) return a_fits;
        return a_fits ? a.size < b.size : a.size > b.size;
    };
    const DesktopIcon* best = nullptr;
    for (const DesktopIcon& icon : icons) {
        if (!icon.png.empty() && (best == nullptr || better(icon, *best))) best = &icon;
    }
    if (best == nullptr) return nullptr;
    // The system reads PNG images as icon resources (version 3 of the icon format).
    return ::CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(best->png.data())),
                                      static_cast<DWORD>(best->png.size()), TRUE, 0x00030000, size,
                                      size, LR_DEFAULTCOLOR);
}

}  // namespace

struct TrayIcon::Impl {
    TrayOptions options;
    std::thread thread;
    HWND window = nullptr;
    HICON owned_icon = nullptr;
    UINT taskbar_created = 0;
    NOTIFYICONDATAW data{};

    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    bool add_icon();
    void show_menu(int x, int y);
    void run(std::promise<Status>& shown);

    // Whether create still waits for the icon, has it, or gave up waiting for the shell;
    // a thread whose icon came too late takes it away again and calls nothing.
    enum class Start { waiting, shown, abandoned };
    std::atomic<Start> start = Start::waiting;

    void call(const std::function<void()>& callback) const {
        if (start != Start::shown) return;
        try {
            if (callback) callback();
        } catch (const std::exception&) {
            // Nothing may unwind into the system's message loop.
        }
    }
};

bool TrayIcon::Impl::add_icon() {
    if (!::Shell_NotifyIconW(NIM_ADD, &data)) return false;
    NOTIFYICONDATAW version = data;
    version.uVersion = NOTIFYICON_VERSION_4;
    ::Shell_NotifyIconW(NIM_SETVERSION, &version);
    return true;
}

void TrayIcon::Impl::show_menu(int x, int y) {
    HMENU menu = ::CreatePopupMenu();
    if (menu == nullptr) return;
    ::AppendMenuW(menu, MF_STRING, kOpenCommand, win::widen(options.open_label).c_str());
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING, kQuitCommand, win::widen(options.quit_label).c_str());
    ::SetMenuDefaultItem(menu, kOpenCommand, FALSE);
    // Without the foreground the menu would not close when the user clicks elsewhere.
    ::SetForegroundWindow(window);
    const UINT flags =
        TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON |
        (::GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN);
    const UINT chosen = static_cast<UINT>(::TrackPopupMenuEx(menu, flags, x, y, window, nullptr));
    ::PostMessageW(window, WM_NULL, 0, 0);
    ::DestroyMenu(menu);
    if (chosen == kOpenCommand) call(options.on_open);
    if (chosen == kQuitCommand) call(options.on_quit);
}

LRESULT CALLBACK TrayIcon::Impl::window_proc(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* impl = reinterpret_cast<Impl*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (impl == nullptr || impl->window == nullptr) {
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    return impl->handle(message, wparam, lparam);
}

LRESULT TrayIcon::Impl::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kIconMessage) {
        // Version 4: the event in the low word, the anchor point in wparam.
        switch (LOWORD(lparam)) {
            case NIN_SELECT:
            case NIN_KEYSELECT:
                call(options.on_open);
                break;
            case WM_CONTEXTMENU:
                show_menu(static_cast<short>(LOWORD(wparam)), static_cast<short>(HIWORD(wparam)));
                break;
            default:
                break;
        }
        return 0;
    }
    if (message == kCloseMessage) {
        ::Shell_NotifyIconW(NIM_DELETE, &data);
        ::DestroyWindow(window);
        return 0;
    }
    // What `taskkill` without /F sends: the program ends as it does on Ctrl+C.
    if (message == WM_CLOSE) {
        call(options.on_quit);
        return 0;
    }
    if (message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    // Explorer restarted: its notification area is new and empty.
    if (taskbar_created != 0 && message == taskbar_created) {
        add_icon();
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

void TrayIcon::Impl::run(std::promise<Status>& shown) {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Impl::window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = kWindowClass;
    if (::RegisterClassExW(&wc) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        shown.set_value(fail("ícone na bandeja: " + win::last_error_text()));
        return;
    }
    taskbar_created = ::RegisterWindowMessageW(L"TaskbarCreated");
    // A top-level window (message-only ones neither come to the foreground nor hear of a
    // new taskbar), never shown, kept out of the taskbar and of Alt+Tab.
    HWND created = ::CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0,
                                     nullptr, nullptr, instance, this);
    if (created == nullptr) {
        shown.set_value(fail("ícone na bandeja: " + win::last_error_text()));
        return;
    }
    window = created;

    const int size = ::GetSystemMetrics(SM_CXSMICON);
    owned_icon = icon_from_png(options.icons, size > 0 ? size : 16);
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = kIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = kIconMessage;
    data.hIcon = owned_icon;
    if (data.hIcon == nullptr) {
        data.hIcon = static_cast<HICON>(
            ::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_SHARED));
    }
    if (data.hIcon == nullptr) data.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    win::copy_text(data.szTip, options.tooltip);
    if (!add_icon()) {
        ::DestroyWindow(window);
        window = nullptr;
        shown.set_value(fail("ícone na bandeja: a área de notificação do Windows recusou o ícone"));
        return;
    }
    Start expected = Start::waiting;
    if (!start.compare_exchange_strong(expected, Start::shown)) {
        ::PostMessageW(window, kCloseMessage, 0, 0);
    }
    shown.set_value({});

    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    window = nullptr;
}

TrayIcon::TrayIcon(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TrayIcon::~TrayIcon() {
    if (impl_->thread.joinable()) {
        // The window is made on the thread before create returns and lives until this
        // message has been handled.
        ::PostMessageW(impl_->data.hWnd, kCloseMessage, 0, 0);
        impl_->thread.join();
    }
    if (impl_->owned_icon != nullptr) ::DestroyIcon(impl_->owned_icon);
}

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(TrayOptions options) {
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    auto shown = std::make_shared<std::promise<Status>>();
    std::future<Status> outcome = shown->get_future();
    try {
        impl->thread = std::thread([impl = impl.get(), shown] { impl->run(*shown); });
    } catch (const std::system_error& error) {
        return fail(std::string("ícone na bandeja: ") + error.what());
    }
    // The shell takes the icon by a message to the notification area, which a hung
    // Explorer never answers: the program goes on without the icon rather than wait. The
    // thread is left to finish on its own, with what it uses.
    Impl::Start expected = Impl::Start::waiting;
    if (outcome.wait_for(kShellPatience) != std::future_status::ready &&
        impl->start.compare_exchange_strong(expected, Impl::Start::abandoned)) {
        impl->thread.detach();
        (void)impl.release();
        return fail("ícone na bandeja: a área de notificação do Windows não respondeu");
    }
    Status status = outcome.get();
    if (!status) {
        impl->thread.join();
        if (impl->owned_icon != nullptr) ::DestroyIcon(impl->owned_icon);
        return fail(status.error());
    }
    return std::unique_ptr<TrayIcon>(new TrayIcon(std::move(impl)));
}

}  // namespace tavrino::platform
