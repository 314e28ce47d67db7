/*
 * Loads the qtbase translation for the locale from Qt's installed translations folder and installs
 * it application-wide; installed_ is true only when both steps succeed, so the destructor removes
 * only what was installed.
 */
#include "platform/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace platform {

QtTranslations::QtTranslations(const QLocale& locale)
{
    installed_ = translator_.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        && QCoreApplication::installTranslator(&translator_);
}

QtTranslations::~QtTranslations()
{
    if (installed_)
        QCoreApplication::removeTranslator(&translator_);
}

}  // namespace platform
