#pragma once
// Finishes a form made by a Qt Designer form's setupUi with what such a form cannot say itself.
// The form says it with dynamic properties on its widgets:
//  - a QTabWidget page with "tabVisible" false has its tab hidden; a page made disabled has its
//    tab disabled as well;
//  - a button with "glyph" (a picture's resource path) and "numGlyphs" (how many equal pictures
//    stand side by side in it, 1 when absent) gets its icon from that picture: the first one is
//    the normal picture, the second the picture shown while the button is disabled;
//  - a widget with "fontFallbacks" (a list of font families) has them added behind the families
//    of its font, so that a missing font falls back to a look-alike rather than to any font;
//  - a widget with "autoSize" true is sized to its content (see AutoSize).
#include <QWidget>

namespace platform {

void FinishFormLoad(QWidget* form);

// Sizes `root`, if it is marked "autoSize", and each of its descendants so marked to its content,
// keeping the top-left corner where it is. Call it after changing the caption of such a widget.
void AutoSize(QWidget* root);

}  // namespace platform
