/*
 * File-open dialogs go through a replaceable backend: Qt's dialog by default, or a scripted answer
 * list installed for tests. Small helpers also apply a style-sheet skin and always-shown tooltips
 * to a form.
 */
#include "platform/components.h"

#include <QFile>
#include <QStringList>

namespace platform {

namespace {
OpenFileBackend* installedOpenFile = nullptr;
}

std::unique_ptr<QFileDialog> MakeOpenFileDialog(QWidget* owner, const QString& filter)
{
    // Parts alternate between text and pattern: "Text|*.txt|All|*.*" becomes "Text (*.txt)" and
    // "All (*)", with ';'-separated patterns joined by spaces.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList nameFilters;
    // The loop reads pairs, so a trailing text without a pattern is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        }
        nameFilters << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(QLatin1Char(' ')));
    }
    auto dialog = std::make_unique<QFileDialog>(owner);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilters(nameFilters);
    return dialog;
}

std::optional<QString> QtOpenFileBackend::chooseFile(QWidget* owner, const QString& filter)
{
    const std::unique_ptr<QFileDialog> dialog = MakeOpenFileDialog(owner, filter);
    // A cancel and an accept with no file both give nothing.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return dialog->selectedFiles().constFirst();
}

std::optional<QString> ScriptedOpenFile::chooseFile(QWidget*, const QString& filter)
{
    filtersAsked.push_back(filter);
    // The n-th call answers with answers[n-1], and every call past the list's end cancels. The
    // filter is recorded either way.
    if (filtersAsked.size() > answers.size())
        return std::nullopt;
    return answers[filtersAsked.size() - 1];
}

OpenFileBackend& currentOpenFile()
{
    static QtOpenFileBackend qtOpenFile;
    // An installed backend takes precedence; installing null brings back the Qt dialog.
    return installedOpenFile ? *installedOpenFile : qtOpenFile;
}

void installOpenFile(OpenFileBackend* backend)
{
    installedOpenFile = backend;
}

bool TOpenDialog::Execute()
{
    const std::optional<QString> chosen = currentOpenFile().chooseFile(owner_, Filter);
    if (!chosen)
        return false;
    FileName = *chosen;
    return true;
}

TsSkinManager::TsSkinManager(QWidget* form, QString skinResource) : skinResource_(std::move(skinResource))
{
    QFile skin(skinResource_);
    // A resource that cannot be opened leaves the form's style untouched.
    if (skin.open(QIODevice::ReadOnly))
        form->setStyleSheet(QString::fromUtf8(skin.readAll()));
}

TsHintManager::TsHintManager(QWidget* form, QString hintStyle) : hintStyle_(std::move(hintStyle))
{
    form->setAttribute(Qt::WA_AlwaysShowToolTips);
}

}  // namespace platform
