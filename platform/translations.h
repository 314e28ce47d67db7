#pragma once
// Qt's own words (the buttons of a message box, the file dialog) in the user's language, from the
// translations installed with Qt, as the system the console comes from showed its own. The
// console's texts are fixed and never looked up here.
#include <QLocale>
#include <QTranslator>

namespace platform {

// Installed for as long as it lives.
class QtTranslations {
public:
    explicit QtTranslations(const QLocale& locale = QLocale());
    ~QtTranslations();
    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;

private:
    QTranslator translator_;
    bool installed_ = false;
};

}  // namespace platform
