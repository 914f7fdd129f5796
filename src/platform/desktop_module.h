#pragma once
// The boundary between the executable and the desktop module (the window, the web view,
// the tray and the native dialogs, built as a shared object of its own so that the
// toolkit's libraries are loaded only when a window is opened). C linkage and plain C
// layouts on purpose: no standard-library type, exception or allocation crosses it, so
// the two sides only have to agree on this file, and the version below says whether they
// do.
//
// The module exports one function, named by kDesktopModuleEntry, which returns its table
// of functions for the version asked for, or null when it does not speak that version.
// Every text handed across is UTF-8 and NUL-terminated, and is only borrowed: the side
// that receives it copies what it keeps. No function of the table throws.
#include <cstddef>
#include <cstdint>

extern "C" {

// Raised whenever anything in this file changes shape or meaning.
inline constexpr std::uint32_t kDesktopModuleAbi = 1;
inline constexpr const char* kDesktopModuleEntry = "tavrino_desktop_module";

struct TavrinoDesktopIcon {
    int size;  // pixels, square
    const char* png;
    std::size_t png_size;
};

// What the executable hands back to: `host` is given to both callbacks, which run on the
// module's (the event loop's) thread.
struct TavrinoDesktopOptions {
    const char* title;
    int width;
    int height;
    int min_width;
    int min_height;
    const char* page_url;
    const char* cookie_name;
    const char* cookie_value;
    const char* storage_dir;
    int developer_tools;  // 0 or 1
    const TavrinoDesktopIcon* icons;
    std::size_t icon_count;
    const char* icon_dir;
    const char* tray_tooltip;
    const char* tray_toggle_label;
    const char* tray_quit_label;
    void* host;
    void (*on_window_destroyed)(void* host);
    void (*on_external_link)(void* host, const char* address);
};

enum TavrinoDialogFlags : std::uint32_t {
    kTavrinoDialogFolder = 1u << 0,    // choose a folder, not a file
    kTavrinoDialogMultiple = 1u << 1,  // more than one may be chosen
    kTavrinoDialogSave = 1u << 2,      // a path to save to
};

struct TavrinoFileDialog {
    const char* title;         // "" for the toolkit's own
    const char* default_path;  // "" for none
    std::uint32_t flags;       // TavrinoDialogFlags
};

enum TavrinoMessageKind : int {
    kTavrinoMessageInfo = 0,
    kTavrinoMessageWarning = 1,
    kTavrinoMessageError = 2
};
enum TavrinoMessageButtons : int {
    kTavrinoButtonsOk = 0,
    kTavrinoButtonsOkCancel = 1,
    kTavrinoButtonsYesNo = 2
};

struct TavrinoMessageDialog {
    const char* message;
    const char* title;         // "" for the window's title
    int kind;                  // TavrinoMessageKind
    int buttons;               // TavrinoMessageButtons
    const char* ok_label;      // "" for the default
    const char* cancel_label;  // "" for the default
};

// Where the module writes texts meant for the caller (chosen paths, a failure's reason):
// called on the calling thread, before the call returns, once per text.
struct TavrinoDesktopSink {
    void* target;
    void (*add)(void* target, const char* text);
};

// Answers of the dialog functions.
enum TavrinoDialogAnswer : int {
    kTavrinoAnswerFailed = -1,  // the reason went to the sink
    kTavrinoAnswerNo = 0,       // cancelled, refused or closed
    kTavrinoAnswerYes = 1,      // accepted; chosen paths went to the sink
};

struct TavrinoDesktopShell;  // the module's own

struct TavrinoDesktopModule {
    std::uint32_t abi;  // kDesktopModuleAbi
    // Opens the window (hidden until `run`) and builds the tray. Null when it cannot, with
    // the reason sent to `error`. Call on the thread that will call `run`.
    TavrinoDesktopShell* (*create)(const TavrinoDesktopOptions* options,
                                   const TavrinoDesktopSink* error);
    // Runs the event loop until the window is gone; the exit status.
    int (*run)(TavrinoDesktopShell* shell);
    // From any thread: close the window as the user would; show or hide it.
    void (*request_quit)(TavrinoDesktopShell* shell);
    void (*toggle_window)(TavrinoDesktopShell* shell);
    // From any thread but the loop's; blocks until the user answers.
    int (*choose)(TavrinoDesktopShell* shell, const TavrinoFileDialog* dialog,
                  const TavrinoDesktopSink* out);
    int (*message)(TavrinoDesktopShell* shell, const TavrinoMessageDialog* dialog,
                   const TavrinoDesktopSink* out);
    // Releases the window and the tray; pending dialogs are answered as failed.
    void (*destroy)(TavrinoDesktopShell* shell);
};

using TavrinoDesktopModuleEntry = const TavrinoDesktopModule* (*)(std::uint32_t abi);

}  // extern "C"
