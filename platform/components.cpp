#include "platform/components.h"

#include <QFile>
#include <QFileDialog>
#include <QStringList>

namespace platform {

namespace {
OpenFileBackend* installedOpenFile = nullptr;
}

std::optional<QString> QtOpenFileBackend::chooseFile(QWidget* owner, const QString& qtFilter)
{
    const QString chosen = QFileDialog::getOpenFileName(owner, QString(), QString(), qtFilter);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

std::optional<QString> ScriptedOpenFile::chooseFile(QWidget*, const QString& qtFilter)
{
    filtersAsked.push_back(qtFilter);
    if (filtersAsked.size() > answers.size())
        return std::nullopt;
    return answers[filtersAsked.size() - 1];
}

OpenFileBackend& currentOpenFile()
{
    static QtOpenFileBackend qtOpenFile;
    return installedOpenFile ? *installedOpenFile : qtOpenFile;
}

void installOpenFile(OpenFileBackend* backend)
{
    installedOpenFile = backend;
}

bool TOpenDialog::Execute()
{
    const std::optional<QString> chosen = currentOpenFile().chooseFile(owner_, QtFilter());
    if (!chosen)
        return false;
    FileName = *chosen;
    return true;
}

QString TOpenDialog::QtFilter() const
{
    const QStringList parts = Filter.split(QLatin1Char('|'));
    QStringList choices;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        choices << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')));
    return choices.join(QStringLiteral(";;"));
}

TsSkinManager::TsSkinManager(QWidget* form, QString skinResource) : skinResource_(std::move(skinResource))
{
    QFile skin(skinResource_);
    if (skin.open(QIODevice::ReadOnly))
        form->setStyleSheet(QString::fromUtf8(skin.readAll()));
}

TsHintManager::TsHintManager(QWidget* form, QString hintStyle) : hintStyle_(std::move(hintStyle))
{
    form->setAttribute(Qt::WA_AlwaysShowToolTips);
}

}  // namespace platform
