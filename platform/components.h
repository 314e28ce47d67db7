#pragma once
// The form's components that have no place on the screen besides its timers: the file-open
// dialog, the skin manager and the hint manager.
#include "platform/scoped_install.h"

#include <QFileDialog>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace platform {

// Where a file-open dialog gets its answer: Qt's file dialog in the program, a script in tests.
// The filter comes in the class library's form "Text|pattern|Text|pattern".
class OpenFileBackend {
public:
    virtual ~OpenFileBackend() = default;
    // The chosen path, or nothing when the user cancels.
    virtual std::optional<QString> chooseFile(QWidget* owner, const QString& filter) = 0;
};

// Qt's file-open dialog for a filter in the class library's form. Each choice shows its text
// alone; "*.*" matches every file, as it does on Windows, names without a dot included.
std::unique_ptr<QFileDialog> MakeOpenFileDialog(QWidget* owner, const QString& filter);

class QtOpenFileBackend final : public OpenFileBackend {
public:
    std::optional<QString> chooseFile(QWidget* owner, const QString& filter) override;
};

// Answers the dialogs from a list, in order (cancel once the list is used up), and remembers the
// filters it was asked with.
class ScriptedOpenFile final : public OpenFileBackend {
public:
    std::optional<QString> chooseFile(QWidget* owner, const QString& filter) override;
    std::vector<std::optional<QString>> answers;
    std::vector<QString> filtersAsked;
};

OpenFileBackend& currentOpenFile();
void installOpenFile(OpenFileBackend* backend);

using ScopedOpenFile = ScopedInstall<OpenFileBackend, &installOpenFile>;

// A file-open dialog with a filter in the class library's form "Text|pattern|Text|pattern".
class TOpenDialog {
public:
    explicit TOpenDialog(QWidget* owner, QString filter) : owner_(owner), Filter(std::move(filter)) {}

    // Asks for a file; true with FileName set when one was chosen.
    bool Execute();

private:
    QWidget* owner_;

public:
    QString Filter;
    QString FileName;
};

// Draws the window and its components in one skin, a Qt style sheet from the resources.
class TsSkinManager {
public:
    TsSkinManager(QWidget* form, QString skinResource);
    const QString& SkinName() const { return skinResource_; }

private:
    QString skinResource_;
};

// Shows every component's hint as a tooltip in the skin's hint style.
class TsHintManager {
public:
    TsHintManager(QWidget* form, QString hintStyle);
    const QString& HintStyle() const { return hintStyle_; }

private:
    QString hintStyle_;
};

}  // namespace platform
