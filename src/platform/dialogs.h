#pragma once
// Native dialogs the interface asks for: choosing folders and files, and message boxes.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/result.h"

namespace tavrino::platform {

enum class ChooserTarget { file, folder };
enum class ChooserSelection { single, multiple };

struct FileDialogOptions {
    // The dialog's title; the toolkit's own when empty.
    std::string title = {};
    // Where to start: a folder, or (saving) a file path or a bare file name.
    std::string default_path = {};
    ChooserTarget target = ChooserTarget::file;
    ChooserSelection selection = ChooserSelection::single;
};

enum class MessageKind { info, warning, error };
enum class MessageButtons { ok, ok_cancel, yes_no };

struct MessageOptions {
    std::string message;
    std::string title = {};
    MessageKind kind = MessageKind::info;
    MessageButtons buttons = MessageButtons::ok;
    // Texts for the accepting and the refusing button; the defaults for `buttons` when
    // empty.
    std::string ok_label = {};
    std::string cancel_label = {};
};

// Each call blocks its caller (never the toolkit's own thread) until the user answers.
class NativeDialogs {
public:
    virtual ~NativeDialogs() = default;
    // The chosen paths (one unless multiple), or nothing when the user cancelled.
    [[nodiscard]] virtual Result<std::optional<std::vector<std::string>>> choose(
        const FileDialogOptions& options) = 0;
    // The path to save to, or nothing when the user cancelled.
    [[nodiscard]] virtual Result<std::optional<std::string>> choose_save_path(
        const FileDialogOptions& options) = 0;
    // True when the user accepted (OK / Yes), false when they refused or closed it.
    [[nodiscard]] virtual Result<bool> message(const MessageOptions& options) = 0;
};

// The system's own dialogs, for browser mode, where there is no window of ours to hold
// them: on Windows the shell's file dialogs and task dialogs, each on a thread of its own.
// Null where dialogs need the window (Linux: the desktop module's), and browser mode uses
// the page's own.
[[nodiscard]] std::unique_ptr<NativeDialogs> system_dialogs();
// Closes every system dialog still open, as if the user cancelled it, and lets later calls
// end cancelled at once: the program is ending, and a dialog nobody answers would hold
// up the work that waits on it. Nothing to do where there are none.
void close_system_dialogs();

}  // namespace tavrino::platform
