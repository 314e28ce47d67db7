#pragma once
// The application object: the loop, the class library's exceptions and their display.
#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>

namespace platform {

// The class library's exception: a message and nothing else.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& Message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// Raised by the strict text-to-integer conversion.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Called before the QApplication is made. Under X11 the window is drawn with plain images, not
// shared-memory ones: each shared-memory repaint waits for a completion event that wakes the
// display thread too, tripling what a blink of the indicator costs an idle console. The window
// is small, so plain images cost nothing noticeable. A value the user set stays in force.
void PrepareDisplay();

// Works on the process's QApplication, which must exist before it.
class TApplication {
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    void Initialize();
    // Runs the loop until the main window is closed.
    void Run();
    // The error box of an exception: its message with a full stop appended (when the message is
    // not empty and its last character sorts above '.'), the application's title as caption.
    void ShowException(const Exception& e);
    // A box owned by the application window.
    int MessageBox(const QString& text, const QString& caption, std::uint32_t flags);
    QString Title() const;

    // What ShowException shows for a message.
    static QString ExceptionText(const QString& message);
};

// The application object, or nullptr before it is made.
TApplication* Application();

// Every event handler runs through here: an exception that escapes it is shown by the
// application object and the loop goes on; one that is not a class-library Exception is shown as
// an empty Exception.
void RunHandler(const std::function<void()>& handler);

// The same display without an application object: used by RunHandler and the program entry.
void ShowExceptionBox(const Exception& e);
int ApplicationMessageBox(const QString& text, const QString& caption, std::uint32_t flags);

}  // namespace platform
