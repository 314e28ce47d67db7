/*
 * Qt versions of two combo-box calls: the item index of an editable field, and a clear that also
 * empties edited text.
 */
#include "platform/combo.h"

namespace platform {

int ItemIndex(const QComboBox& combo)
{
    const QString text = combo.currentText();
    const int current = combo.currentIndex();
    if (current >= 0 && combo.itemText(current) == text)
        return current;
    return combo.findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void Clear(QComboBox& combo)
{
    combo.clear();
    combo.clearEditText();
}

}  // namespace platform
