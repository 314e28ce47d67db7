#pragma once
// Message boxes: MessageBoxA(owner none, text, caption, flags) and the application object's
// MessageBox. Flags select the icon (0x10 error, 0x30 warning, 0x40 information) and the buttons
// (0 OK, 4 Yes/No with Yes the default); 0x2000 makes the box task-modal. The answer is IDOK,
// IDYES or IDNO (closing a Yes/No box answers No). Text is always shown as plain text.
//
// A box runs an event loop of its own: timers keep firing while it is open.
#include "platform/scoped_install.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

inline constexpr std::uint32_t MB_OK = 0x0;
inline constexpr std::uint32_t MB_YESNO = 0x4;
inline constexpr std::uint32_t MB_ICONERROR = 0x10;
inline constexpr std::uint32_t MB_ICONWARNING = 0x30;
inline constexpr std::uint32_t MB_ICONINFORMATION = 0x40;
inline constexpr std::uint32_t MB_TASKMODAL = 0x2000;

inline constexpr int IDOK = 1;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

enum class BoxOwner { None, Application };

struct MessageBoxRequest {
    BoxOwner owner = BoxOwner::None;
    QString text;
    QString caption;
    std::uint32_t flags = 0;
};

class DialogBackend {
public:
    virtual ~DialogBackend() = default;
    virtual int show(const MessageBoxRequest& request) = 0;
};

// QMessageBox, plain text, application-modal, with its own event loop.
class QtDialogBackend final : public DialogBackend {
public:
    int show(const MessageBoxRequest& request) override;
};

// Records every box; answers from a script (by default the box's default button) and can run
// test code while the box is "open", the way a box's own event loop lets timers run.
//
// Each box takes the next scripted Step, if any, else answers its default button (IDOK for an OK
// box, IDYES for a Yes/No box). shown() lists the boxes in the order they were opened: a box is
// recorded, with the answer it is going to give, before its whileOpen runs, so a box shown from
// inside whileOpen comes after the box that was open at the time and takes the Step after its
// one. whileOpen can therefore find its own box as shown().back() on entry.
class ScriptedDialogBackend final : public DialogBackend {
public:
    struct Shown {
        MessageBoxRequest request;
        int answer = 0;
    };
    struct Step {
        int answer = IDOK;
        std::function<void()> whileOpen;
    };

    int show(const MessageBoxRequest& request) override;

    // The answers for the next boxes, in order.
    void expect(Step step) { script_.push_back(std::move(step)); }
    void answer(int id) { expect({id, {}}); }

    const std::vector<Shown>& shown() const { return shown_; }
    void clear() { shown_.clear(); }

private:
    std::vector<Step> script_;
    std::vector<Shown> shown_;
};

// The backend in force: the installed one, else the Qt backend.
DialogBackend& currentDialogs();
void installDialogs(DialogBackend* backend);

using ScopedDialogs = ScopedInstall<DialogBackend, &installDialogs>;

// The operating system's message box: no owner window.
int MessageBoxA(std::nullptr_t owner, const QString& text, const QString& caption, std::uint32_t flags);

}  // namespace platform
