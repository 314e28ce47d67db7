#include "platform/components.h"

#include <QFile>
#include <QFileDialog>
#include <QStringList>

namespace platform {

bool TOpenDialog::Execute()
{
    const QString chosen = QFileDialog::getOpenFileName(owner_, QString(), QString(), QtFilter());
    if (chosen.isEmpty())
        return false;
    FileName = chosen;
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
