#include "platform/formloader.h"

#include <QAbstractButton>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QTabWidget>

#include <algorithm>
#include <array>

namespace platform {

namespace {

bool IsMarkedAutoSize(const QWidget* widget)
{
    return widget->property("autoSize").toBool();
}

void FinishTabs(QTabWidget* tabs)
{
    for (int index = 0; index < tabs->count(); ++index) {
        QWidget* page = tabs->widget(index);
        const QVariant tabVisible = page->property("tabVisible");
        if (tabVisible.isValid() && !tabVisible.toBool())
            tabs->setTabVisible(index, false);
        if (!page->isEnabledTo(tabs))
            tabs->setTabEnabled(index, false);
    }
}

// The form names fonts of another system; installed look-alikes stand in for them, tried in the
// order given, so that captions keep about the width they were laid out for.
void AddFontFallbacks(QWidget* widget)
{
    const QStringList fallbacks = widget->property("fontFallbacks").toStringList();
    if (fallbacks.isEmpty())
        return;
    QFont font = widget->font();
    QStringList families = font.families();
    for (const QString& family : fallbacks) {
        if (!families.contains(family))
            families << family;
    }
    font.setFamilies(families);
    widget->setFont(font);
}

// The pictures in a glyph stand side by side, each as wide as the glyph divided by their number,
// in this order.
constexpr std::array kGlyphModes{QIcon::Normal, QIcon::Disabled};

void LoadGlyph(QAbstractButton* button)
{
    const QPixmap glyph(button->property("glyph").toString());
    if (glyph.isNull())
        return;
    const int pictureCount = std::max(1, button->property("numGlyphs").toInt());
    const int pictureWidth = glyph.width() / pictureCount;
    QIcon icon;
    const int usedPictures = std::min<int>(pictureCount, kGlyphModes.size());
    for (int index = 0; index < usedPictures; ++index)
        icon.addPixmap(glyph.copy(index * pictureWidth, 0, pictureWidth, glyph.height()), kGlyphModes[index]);
    button->setIcon(icon);
    button->setIconSize(QSize(pictureWidth, glyph.height()));
}

}  // namespace

void FinishFormLoad(QWidget* form)
{
    AddFontFallbacks(form);
    for (QWidget* widget : form->findChildren<QWidget*>())
        AddFontFallbacks(widget);
    for (QTabWidget* tabs : form->findChildren<QTabWidget*>())
        FinishTabs(tabs);
    for (QAbstractButton* button : form->findChildren<QAbstractButton*>()) {
        if (button->property("glyph").isValid())
            LoadGlyph(button);
    }
    AutoSize(form);
}

void AutoSize(QWidget* root)
{
    if (IsMarkedAutoSize(root))
        root->adjustSize();
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (IsMarkedAutoSize(widget))
            widget->adjustSize();
    }
}

}  // namespace platform
