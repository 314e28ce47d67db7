#pragma once
#include <QComboBox>

namespace platform {

// The class library's ItemIndex of a combo box with an editable field: the chosen entry while the
// field shows it, the entry the field's text names exactly after the user edited it, else -1.
int ItemIndex(const QComboBox& combo);

// The class library's Clear of a combo box: every entry removed, the text field empty, nothing
// selected. Qt's own clear empties the field only when the selection changes, so an edited field
// of an empty list would keep its text.
void Clear(QComboBox& combo);

}  // namespace platform
