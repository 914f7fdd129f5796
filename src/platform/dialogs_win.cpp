// The system's own dialogs for browser mode on Windows: the shell's file dialogs
// (IFileOpenDialog, IFileSaveDialog) and task dialogs. Each call runs on a thread of its
// own in a single-threaded COM apartment, as the shell's dialogs want, with its own message
// loop inside the dialog; the caller waits for the answer. Nothing of ours owns them: they
// come up on the desktop beside the browser.
// clang-format off
#include "platform/win_support.h"
// clang-format on
#include <commctrl.h>
#include <objbase.h>
#include <shobjidl.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "lib/product.h"
#include "platform/dialogs.h"
#include "platform/path_text.h"

namespace tavrino::platform {
namespace {

namespace fs = std::filesystem;

// The threads with a dialog up, for close_system_dialogs.
struct OpenDialogs {
    std::mutex mutex;
    std::set<DWORD> threads;
    bool closing = false;
};

OpenDialogs& open_dialogs() {
    static OpenDialogs* dialogs = new OpenDialogs();
    return *dialogs;
}

bool closing() {
    OpenDialogs& open = open_dialogs();
    std::lock_guard lock(open.mutex);
    return open.closing;
}

// File dialogs come up one at a time: the shell's (Wine's at least) fail when two are
// made at once, and the user answers one at a time anyway.
std::mutex& file_dialog_turn() {
    static std::mutex* turn = new std::mutex();
    return *turn;
}

// Runs `work` on a thread of its own in a single-threaded apartment and waits for it.
// Fails when the program is ending (no dialog comes up any more) or COM cannot start.
template <typename T, typename Work>
Result<T> on_dialog_thread(Work work, T cancelled) {
    Result<T> outcome = fail("diálogo: não foi possível iniciar");
    std::thread thread([&] {
        OpenDialogs& open = open_dialogs();
        {
            std::lock_guard lock(open.mutex);
            if (open.closing) {
                outcome = cancelled;
                return;
            }
            open.threads.insert(::GetCurrentThreadId());
        }
        const HRESULT com =
            ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        if (FAILED(com)) {
            outcome = fail("diálogo: " + win::error_text(static_cast<DWORD>(com)));
        } else {
            outcome = work();
            ::CoUninitialize();
        }
        std::lock_guard lock(open.mutex);
        open.threads.erase(::GetCurrentThreadId());
    });
    thread.join();
    return outcome;
}

std::string com_error(HRESULT result) {
    return "diálogo: " + win::error_text(static_cast<DWORD>(result));
}

bool cancelled(HRESULT result) { return result == HRESULT_FROM_WIN32(ERROR_CANCELLED); }

// Releases a COM interface at the end of the scope.
template <typename T>
struct Com {
    T* p = nullptr;
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p != nullptr) p->Release();
    }
    T* operator->() const { return p; }
    T** out() { return &p; }
};

Result<std::string> item_path(IShellItem* item) {
    wchar_t* name = nullptr;
    const HRESULT got = item->GetDisplayName(SIGDN_FILESYSPATH, &name);
    if (FAILED(got)) return fail(com_error(got));
    std::string path = path_bytes(fs::path(name));
    ::CoTaskMemFree(name);
    return path;
}

// Where the dialog starts: a folder that exists, or (with a file name) its folder and the
// name in the name field. A bare name goes in the name field alone.
void start_at(IFileDialog* dialog, const std::string& default_path, bool name_allowed) {
    if (default_path.empty()) return;
    const fs::path start = path_from_bytes(default_path);
    std::error_code ec;
    fs::path folder;
    std::wstring name;
    if (fs::is_directory(start, ec)) {
        folder = start;
    } else {
        folder = start.parent_path();
        name = start.filename().wstring();
    }
    if (!folder.empty() && fs::is_directory(folder, ec)) {
        Com<IShellItem> item;
        if (SUCCEEDED(::SHCreateItemFromParsingName(folder.wstring().c_str(), nullptr,
                                                    IID_PPV_ARGS(item.out())))) {
            dialog->SetFolder(item.p);
        }
    }
    if (name_allowed && !name.empty()) dialog->SetFileName(name.c_str());
}

Result<std::optional<std::vector<std::string>>> open_dialog(const FileDialogOptions& options) {
    std::lock_guard turn(file_dialog_turn());
    if (closing()) return std::optional<std::vector<std::string>>();
    Com<IFileOpenDialog> dialog;
    HRESULT hr = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_PPV_ARGS(dialog.out()));
    if (FAILED(hr)) return fail(com_error(hr));
    FILEOPENDIALOGOPTIONS flags = 0;
    dialog->GetOptions(&flags);
    // Only names on a file system: a shell place (a phone, a library) has no path to give.
    flags |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
    if (options.target == ChooserTarget::folder) {
        flags |= FOS_PICKFOLDERS;
    } else {
        flags |= FOS_FILEMUSTEXIST;
    }
    if (options.selection == ChooserSelection::multiple) flags |= FOS_ALLOWMULTISELECT;
    dialog->SetOptions(flags);
    if (!options.title.empty()) dialog->SetTitle(win::widen(options.title).c_str());
    start_at(dialog.p, options.default_path, options.target == ChooserTarget::file);

    hr = dialog->Show(nullptr);
    if (cancelled(hr)) return std::optional<std::vector<std::string>>();
    if (FAILED(hr)) return fail(com_error(hr));
    Com<IShellItemArray> items;
    hr = dialog->GetResults(items.out());
    if (FAILED(hr)) return fail(com_error(hr));
    DWORD count = 0;
    items->GetCount(&count);
    std::vector<std::string> paths;
    for (DWORD i = 0; i < count; ++i) {
        Com<IShellItem> item;
        if (FAILED(items->GetItemAt(i, item.out()))) continue;
        auto path = item_path(item.p);
        TAVRINO_TRY(path);
        paths.push_back(std::move(*path));
    }
    if (paths.empty()) return std::optional<std::vector<std::string>>();
    return std::optional<std::vector<std::string>>(std::move(paths));
}

Result<std::optional<std::string>> save_dialog(const FileDialogOptions& options) {
    std::lock_guard turn(file_dialog_turn());
    if (closing()) return std::optional<std::string>();
    Com<IFileSaveDialog> dialog;
    HRESULT hr = ::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_PPV_ARGS(dialog.out()));
    if (FAILED(hr)) return fail(com_error(hr));
    FILEOPENDIALOGOPTIONS flags = 0;
    dialog->GetOptions(&flags);
    dialog->SetOptions(flags | FOS_FORCEFILESYSTEM | FOS_OVERWRITEPROMPT | FOS_PATHMUSTEXIST);
    if (!options.title.empty()) dialog->SetTitle(win::widen(options.title).c_str());
    start_at(dialog.p, options.default_path, true);

    hr = dialog->Show(nullptr);
    if (cancelled(hr)) return std::optional<std::string>();
    if (FAILED(hr)) return fail(com_error(hr));
    Com<IShellItem> item;
    hr = dialog->GetResult(item.out());
    if (FAILED(hr)) return fail(com_error(hr));
    auto path = item_path(item.p);
    TAVRINO_TRY(path);
    return std::optional<std::string>(std::move(*path));
}

// Task dialogs are in version 6 of the common controls only, which the program's manifest
// asks for; found at run time so that a program without it still gets a message box.
using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

TaskDialogIndirectFn task_dialog_entry() {
    HMODULE controls = ::GetModuleHandleW(L"comctl32.dll");
    if (controls == nullptr) controls = ::LoadLibraryW(L"comctl32.dll");
    if (controls == nullptr) return nullptr;
    return reinterpret_cast<TaskDialogIndirectFn>(
        reinterpret_cast<void*>(::GetProcAddress(controls, "TaskDialogIndirect")));
}

Result<bool> message_box(const MessageOptions& options, const std::wstring& title) {
    UINT style = MB_SETFOREGROUND | MB_TASKMODAL;
    style |= options.kind == MessageKind::error     ? MB_ICONERROR
             : options.kind == MessageKind::warning ? MB_ICONWARNING
                                                    : MB_ICONINFORMATION;
    style |= options.buttons == MessageButtons::ok_cancel ? MB_OKCANCEL
             : options.buttons == MessageButtons::yes_no  ? MB_YESNO
                                                          : MB_OK;
    const int answer =
        ::MessageBoxW(nullptr, win::widen(options.message).c_str(), title.c_str(), style);
    if (answer == 0) return fail("diálogo: " + win::last_error_text());
    return answer == IDOK || answer == IDYES;
}

Result<bool> task_dialog(const MessageOptions& options) {
    const std::wstring title = win::widen(options.title.empty() ? kWindowTitle : options.title);
    const TaskDialogIndirectFn show = task_dialog_entry();
    if (show == nullptr) return message_box(options, title);

    const std::wstring content = win::widen(options.message);
    const std::wstring ok_label = win::widen(options.ok_label);
    const std::wstring cancel_label = win::widen(options.cancel_label);
    const bool yes_no = options.buttons == MessageButtons::yes_no;
    const int accept_id = yes_no ? IDYES : IDOK;
    const int refuse_id = yes_no ? IDNO : IDCANCEL;

    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    // Closing it (Esc, Alt+F4, the close button, or the program ending) is refusing.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    config.pszWindowTitle = title.c_str();
    config.pszContent = content.c_str();
    config.pszMainIcon = options.kind == MessageKind::error     ? TD_ERROR_ICON
                         : options.kind == MessageKind::warning ? TD_WARNING_ICON
                                                                : TD_INFORMATION_ICON;
    // The given labels on buttons of our own; the system's (in the user's language) else.
    TASKDIALOG_BUTTON buttons[2];
    UINT custom = 0;
    TASKDIALOG_COMMON_BUTTON_FLAGS common = 0;
    if (!ok_label.empty()) {
        buttons[custom++] = {accept_id, ok_label.c_str()};
    } else {
        common |= yes_no ? TDCBF_YES_BUTTON : TDCBF_OK_BUTTON;
    }
    if (options.buttons != MessageButtons::ok) {
        if (!cancel_label.empty()) {
            buttons[custom++] = {refuse_id, cancel_label.c_str()};
        } else {
            common |= yes_no ? TDCBF_NO_BUTTON : TDCBF_CANCEL_BUTTON;
        }
    }
    config.dwCommonButtons = common;
    config.cButtons = custom;
    config.pButtons = custom > 0 ? buttons : nullptr;
    config.nDefaultButton = accept_id;

    int pressed = 0;
    const HRESULT hr = show(&config, &pressed, nullptr, nullptr);
    if (FAILED(hr)) return fail(com_error(hr));
    return pressed == accept_id;
}

class WindowsDialogs final : public NativeDialogs {
  public:
    Result<std::optional<std::vector<std::string>>> choose(
        const FileDialogOptions& options) override {
        return on_dialog_thread<std::optional<std::vector<std::string>>>(
            [&] { return open_dialog(options); }, std::nullopt);
    }
    Result<std::optional<std::string>> choose_save_path(const FileDialogOptions& options) override {
        return on_dialog_thread<std::optional<std::string>>([&] { return save_dialog(options); },
                                                            std::nullopt);
    }
    Result<bool> message(const MessageOptions& options) override {
        return on_dialog_thread<bool>([&] { return task_dialog(options); }, false);
    }
};

BOOL CALLBACK close_window(HWND window, LPARAM) {
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

}  // namespace

std::unique_ptr<NativeDialogs> system_dialogs() { return std::make_unique<WindowsDialogs>(); }

void close_system_dialogs() {
    OpenDialogs& open = open_dialogs();
    // A thread may be between taking its place and putting its dialog up, so the close is
    // sent again until every one has answered, for a few seconds at most.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        std::set<DWORD> threads;
        {
            std::lock_guard lock(open.mutex);
            open.closing = true;
            threads = open.threads;
        }
        if (threads.empty() || std::chrono::steady_clock::now() > give_up) return;
        for (DWORD thread : threads) ::EnumThreadWindows(thread, &close_window, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace tavrino::platform
