// The executable's side of the desktop shell: finds the desktop module beside the
// executable, loads it only when a window is wanted, checks that it speaks our version of
// desktop_module.h, and forwards to its table. Nothing here names the toolkit, so the
// executable does not need it installed to run in browser mode.
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/desktop_module.h"

#ifndef TAVRINO_DESKTOP_MODULE_FILE
#error "TAVRINO_DESKTOP_MODULE_FILE (the module's file name) comes from the build"
#endif

namespace tavrino::platform {

namespace fs = std::filesystem;

namespace {

// The outcome of one load attempt: either table is set and has passed the checks in load, or it is
// null and error says why. The table belongs to the module and is only pointed at.
struct LoadedModule {
    const TavrinoDesktopModule* table = nullptr;
    std::string error;
};

// dlerror hands out the last failure once and clears it, so call this once, right after the call
// that failed. A std::string cannot be built from null, hence the general wording.
std::string dl_error() {
    const char* text = dlerror();
    return text != nullptr ? std::string(text) : std::string("erro desconhecido");
}

// Checked once here so that the forwarding methods below can call through the table without
// testing each pointer. A function added to the table has to be added to this list as well.
bool complete(const TavrinoDesktopModule& table) {
    return table.create != nullptr && table.run != nullptr && table.request_quit != nullptr &&
           table.toggle_window != nullptr && table.choose != nullptr && table.message != nullptr &&
           table.destroy != nullptr;
}

LoadedModule load(const fs::path& file) {
    if (file.empty()) return {.error = "a pasta do executável não pôde ser lida (/proc/self/exe)"};
    const std::string name = file.string();
    std::error_code ec;
    // The error_code form does not throw, and a path that cannot be examined counts as absent.
    // Testing first gives a plainer message than dlopen would for a missing file.
    if (!fs::exists(file, ec)) {
        return {.error = "esta instalação não tem a janela do aplicativo (falta " + name + ")"};
    }
    // RTLD_LOCAL: the toolkit's symbols stay the module's and do not mix with ours. The
    // handle is never closed, not even after a refusal below: libraries that ran their
    // initialisers (GLib's among them) cannot be taken out of a process safely.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return {.error = "a janela do aplicativo não pôde ser carregada (" + dl_error() + ")"};
    }
    auto entry = reinterpret_cast<TavrinoDesktopModuleEntry>(dlsym(handle, kDesktopModuleEntry));
    if (entry == nullptr) {
        return {.error = name + " não é um módulo da janela do Tavrino"};
    }
    const TavrinoDesktopModule* table = entry(kDesktopModuleAbi);
    // The order matters: abi is the table's first field and is compared before complete reads the
    // rest, whose layout is known only for our own version.
    if (table == nullptr || table->abi != kDesktopModuleAbi || !complete(*table)) {
        return {.error = name + " é de outra versão do Tavrino"};
    }
    return {.table = table, .error = {}};
}

const LoadedModule& loaded_module() {
    // A function-local static is initialised once even when several threads arrive together. A
    // failure is kept too, so a module installed later is noticed only after a restart.
    static const LoadedModule module = load(desktop_module_path());
    return module;
}

// Texts the module hands back, collected on the calling thread.
struct Texts {
    std::vector<std::string> items;

    // The sink points at this object, so it must stay where it is until the module's call returns.
    // The lambda captures nothing, which is what lets it become a plain function pointer.
    TavrinoDesktopSink sink() {
        return {
            .target = this, .add = [](void* target, const char* text) {
                try {
                    static_cast<Texts*>(target)->items.emplace_back(text != nullptr ? text : "");
                } catch (...) {
                    // Out of memory: the answer arrives short rather than not at all.
                }
            }};
    }

    std::string joined() const {
        std::string out;
        // Items "a" and "b" give "a; b"; no items, or only an empty one, give the general wording.
        for (const std::string& item : items) out += (out.empty() ? "" : "; ") + item;
        return out.empty() ? std::string("erro desconhecido") : out;
    }
};

}  // namespace

bool display_available() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

fs::path desktop_module_path() {
    std::error_code ec;
    // The link names the running file itself, so starting the program through a symbolic link
    // elsewhere still finds the module beside the real executable.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // Without /proc the module is not looked for anywhere else.
    if (ec || self.empty()) return {};
    return self.parent_path() / TAVRINO_DESKTOP_MODULE_FILE;
}

Status load_desktop_module() {
    const LoadedModule& module = loaded_module();
    if (module.table == nullptr) return fail(module.error);
    return {};
}

// The display is tested first, so without one this call does not load the module.
bool desktop_available() { return display_available() && load_desktop_module().has_value(); }

// What the module calls back into: the options' callbacks, kept for the shell's life.
struct DesktopShell::Impl {
    const TavrinoDesktopModule* table = nullptr;
    TavrinoDesktopShell* shell = nullptr;
    std::function<void()> on_window_destroyed;
    std::function<void(const std::string&)> on_external_link;

    // host is the Impl that create passed in, so it has to be alive whenever the module calls. An
    // unset callback is skipped, since calling an empty std::function throws.
    static void window_destroyed(void* host) {
        auto* impl = static_cast<Impl*>(host);
        try {
            if (impl->on_window_destroyed) impl->on_window_destroyed();
        } catch (const std::exception&) {
            // Nothing may unwind into the toolkit's loop.
        }
    }
    static void external_link(void* host, const char* address) {
        auto* impl = static_cast<Impl*>(host);
        try {
            if (impl->on_external_link && address != nullptr) impl->on_external_link(address);
        } catch (const std::exception&) {
        }
    }
};

DesktopShell::DesktopShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DesktopShell::~DesktopShell() {
    // Runs before impl_ is freed, so a callback raised while the module tears down still finds its
    // Impl.
    if (impl_->shell != nullptr) impl_->table->destroy(impl_->shell);
}

Result<std::unique_ptr<DesktopShell>> DesktopShell::create(DesktopOptions options) {
    // Has to come first: after a failed load the table read below is null.
    TAVRINO_TRY(load_desktop_module());
    // On the heap because its address goes to the module as host; moving the unique_ptr into the
    // shell later leaves that address unchanged.
    auto impl = std::make_unique<Impl>();
    impl->table = loaded_module().table;
    impl->on_window_destroyed = std::move(options.on_window_destroyed);
    impl->on_external_link = std::move(options.on_external_link);

    // Only the array is built here; the png bytes are still those of options, which lives until
    // this function returns.
    std::vector<TavrinoDesktopIcon> icons;
    icons.reserve(options.icons.size());
    for (const DesktopIcon& icon : options.icons) {
        icons.push_back({.size = icon.size, .png = icon.png.data(), .png_size = icon.png.size()});
    }
    // Kept in named variables because string() returns a temporary, and a c_str() taken from it
    // directly would dangle before create reads it.
    const std::string storage_dir = options.storage_dir.string();
    const std::string icon_dir = options.icon_dir.string();
    const TavrinoDesktopOptions borrowed{
        .title = options.title.c_str(),
        .width = options.width,
        .height = options.height,
        .min_width = options.min_width,
        .min_height = options.min_height,
        .page_url = options.page_url.c_str(),
        .cookie_name = options.cookie_name.c_str(),
        .cookie_value = options.cookie_value.c_str(),
        .storage_dir = storage_dir.c_str(),
        .developer_tools = options.developer_tools ? 1 : 0,
        .icons = icons.data(),
        .icon_count = icons.size(),
        .icon_dir = icon_dir.c_str(),
        .tray_tooltip = options.tray_tooltip.c_str(),
        .tray_toggle_label = options.tray_toggle_label.c_str(),
        .tray_quit_label = options.tray_quit_label.c_str(),
        .host = impl.get(),
        .on_window_destroyed = &Impl::window_destroyed,
        .on_external_link = &Impl::external_link,
    };
    Texts error;
    const TavrinoDesktopSink error_sink = error.sink();
    impl->shell = impl->table->create(&borrowed, &error_sink);
    // The module has handed the secret to the web view; our copy goes.
    std::fill(options.cookie_value.begin(), options.cookie_value.end(), '\0');
    if (impl->shell == nullptr) return fail(error.joined());
    return std::unique_ptr<DesktopShell>(new DesktopShell(std::move(impl)));
}

int DesktopShell::run() { return impl_->table->run(impl_->shell); }

void DesktopShell::request_quit() { impl_->table->request_quit(impl_->shell); }

void DesktopShell::toggle_window() { impl_->table->toggle_window(impl_->shell); }

namespace {

Result<std::optional<std::vector<std::string>>> ask_for_paths(const TavrinoDesktopModule& table,
                                                              TavrinoDesktopShell* shell,
                                                              const FileDialogOptions& options,
                                                              bool saving) {
    // The flags combine as bits: a folder dialog with multiple selection sends 1 | 2 = 3, and one
    // for saving a single file sends 4.
    std::uint32_t flags = 0;
    if (saving) flags |= kTavrinoDialogSave;
    if (options.target == ChooserTarget::folder) flags |= kTavrinoDialogFolder;
    if (options.selection == ChooserSelection::multiple) flags |= kTavrinoDialogMultiple;
    const TavrinoFileDialog dialog{.title = options.title.c_str(),
                                   .default_path = options.default_path.c_str(),
                                   .flags = flags};
    Texts out;
    const TavrinoDesktopSink sink = out.sink();
    const int answer = table.choose(shell, &dialog, &sink);
    if (answer == kTavrinoAnswerFailed) return fail(out.joined());
    // An accepted answer without a path counts as cancelled, so a returned list has at least one
    // item. choose_save_path relies on that.
    if (answer != kTavrinoAnswerYes || out.items.empty())
        return std::optional<std::vector<std::string>>();
    return std::optional<std::vector<std::string>>(std::move(out.items));
}

}  // namespace

Result<std::optional<std::vector<std::string>>> DesktopShell::choose(
    const FileDialogOptions& options) {
    return ask_for_paths(*impl_->table, impl_->shell, options, false);
}

Result<std::optional<std::string>> DesktopShell::choose_save_path(
    const FileDialogOptions& options) {
    auto chosen = ask_for_paths(*impl_->table, impl_->shell, options, true);
    TAVRINO_TRY(chosen);
    if (!*chosen) return std::optional<std::string>();
    // front is valid because ask_for_paths does not hand back an empty list; if several paths came
    // back, the first is used.
    return std::optional<std::string>((*chosen)->front());
}

Result<bool> DesktopShell::message(const MessageOptions& options) {
    // A kind or button set outside the tested cases falls to info and to a lone OK. The texts are
    // borrowed from options for the length of the call.
    const TavrinoMessageDialog dialog{
        .message = options.message.c_str(),
        .title = options.title.c_str(),
        .kind = options.kind == MessageKind::error     ? kTavrinoMessageError
                : options.kind == MessageKind::warning ? kTavrinoMessageWarning
                                                       : kTavrinoMessageInfo,
        .buttons = options.buttons == MessageButtons::ok_cancel ? kTavrinoButtonsOkCancel
                   : options.buttons == MessageButtons::yes_no  ? kTavrinoButtonsYesNo
                                                                : kTavrinoButtonsOk,
        .ok_label = options.ok_label.c_str(),
        .cancel_label = options.cancel_label.c_str(),
    };
    Texts out;
    const TavrinoDesktopSink sink = out.sink();
    const int answer = impl_->table->message(impl_->shell, &dialog, &sink);
    if (answer == kTavrinoAnswerFailed) return fail(out.joined());
    return answer == kTavrinoAnswerYes;
}

}  // namespace tavrino::platform
