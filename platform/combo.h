#pragma once
#include <QComboBox>

namespace platform {

// The class library's ItemIndex of a combo box with an editable field: the chosen entry while the
// field shows it, the entry the field's text names exactly after the user edited it, else -1.
int ItemIndex(const QComboBox& combo);

}  // namespace platform
