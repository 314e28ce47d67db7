// The main window's form resource: every component where the form puts it, as it starts out,
// in its tab order; and the skin leaves all of that in place.
#include "platform/formloader.h"
#include "platform/widgets.h"
#include "ui_Unit1.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

// The form's pictures and skin are compiled into the console library, whose resources a program
// registers itself (Q_INIT_RESOURCE works only outside a namespace).
static void RegisterFormResources()
{
    // SetUp calls this before setupUi, so ':/' paths such as the skin and the search picture
    // resolve.
    Q_INIT_RESOURCE(resources);
}

namespace {

// Placeholder texts the console replaces at start-up are checked only for being there.
constexpr const char* kAnyTip = "*";
// Marks a width and height that are replaced by the widget's sizeHint when its expected place is
// worked out.
constexpr int kSizedToContent = -1;

// One row per component as the form leaves it, before the console replaces its placeholder texts.
// An empty text means the component shows none. A combo row must set items, currentIndex and
// editable, and the tab widget's row currentIndex, since an empty optional never equals the
// widget's value.
struct Component {
    const char* name;
    const char* className;
    const char* container;
    QRect geometry;  // width and height kSizedToContent: sized to its content; null: set by its container
    // Compared with the component's own hidden flag, not with what the screen shows.
    bool visible;
    bool enabled;  // its own state, whatever its container's
    // Compared with the Tab bit of the focus policy, so focus by click alone counts as no tab
    // stop.
    bool tabStop;
    QString text;  // the text it shows: caption, field text, LED label
    QString caption;  // a labelled edit's label, a page's tab title
    // A combo box's items in order; empty for every other class.
    QStringList items;
    std::optional<int> currentIndex;
    std::optional<bool> editable;  // fields: not read-only; combo boxes: editable
    const char* toolTip;  // nullptr: none
};

// Gives only the top-left corner; width and height come from the widget's size hint.
QRect AutoSized(int x, int y)
{
    return QRect(x, y, kSizedToContent, kSizedToContent);
}

// The literals are UTF-8, so a text such as "ЗАГР ГОТОВ" needs fromUtf8.
QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// ComboBoxNoSens lists the four ranges and shows the first; CmbBx_Sel_sens lists the shorter
// numbers below.
const QStringList kSensorRanges{U("Num 1, f = 69800 - 70200"), U("Num 2, f = 72300 - 72700"),
                                U("Num 3, f = 74800 - 75200"), U("Num 4, f = 77300 - 77700")};
const QStringList kSensorNumbers{U("Num 1"), U("Num 2"), U("Num 3"), U("Num 4")};

// Built once, on the first call, after the item lists above, which stand earlier in this file and
// so are initialised first.
const std::vector<Component>& Components()
{
    // Rows run window first, then each page followed by its children; the English texts are the
    // form's own, which the console replaces at start-up.
    static const std::vector<Component> table{
        // name, class, container, geometry, visible, enabled, tab stop, text, caption, items, index, editable, tip
        {"Memo1", "platform::TMemo", "TForm1", {32, 8, 489, 153}, true, true, true, {}, {}, {}, {}, false, nullptr},
        {"iLedReady", "platform::TiLedRectangle", "TForm1", {528, 16, 97, 20}, true, true, false, U("ЗАГР ГОТОВ"), {}, {}, {}, {}, kAnyTip},
        {"ButExit", "QPushButton", "TForm1", {528, 96, 97, 25}, true, true, true, U("Exit"), {}, {}, {}, {}, kAnyTip},
        {"ButClear", "QPushButton", "TForm1", {528, 136, 97, 25}, true, true, true, U("Clear"), {}, {}, {}, {}, kAnyTip},
        {"PageControl1", "QTabWidget", "TForm1", {32, 176, 593, 185}, true, true, true, {}, {}, {}, 0, {}, nullptr},
        {"LabelPrgrsBar", "QLabel", "TForm1", AutoSized(216, 360), false, true, false, {}, {}, {}, {}, {}, nullptr},
        {"ProgressBar1", "QProgressBar", "TForm1", {40, 384, 569, 17}, false, true, false, {}, {}, {}, {}, {}, nullptr},
        {"Open_port", "QPushButton", "TForm1", {8, 424, 83, 25}, true, true, true, U("Open port"), {}, {}, {}, {}, kAnyTip},
        {"lblPort", "platform::TLabeledEdit", "TForm1", {96, 424, 33, 21}, true, true, true, {}, U("Port"), {}, {}, true, kAnyTip},
        {"ListCOMPORTS", "QComboBox", "TForm1", {136, 424, 361, 21}, true, true, true, {}, {}, {}, -1, true, kAnyTip},
        {"SpeedButton1", "QToolButton", "TForm1", {496, 424, 23, 22}, true, true, false, {}, {}, {}, {}, {}, kAnyTip},
        {"But_Test", "QPushButton", "TForm1", {552, 424, 75, 25}, false, false, true, U("Test"), {}, {}, {}, {}, kAnyTip},

        {"ChNumSen_Sheet", "QWidget", "PageControl1", {}, true, true, false, {}, U("Sensor number"), {}, {}, {}, nullptr},
        {"ComboBoxNoSens", "QComboBox", "ChNumSen_Sheet", {8, 24, 185, 21}, true, true, true, kSensorRanges[0], {}, kSensorRanges, 0, true, kAnyTip},
        {"Intrval_Lbl", "platform::TLabeledEdit", "ChNumSen_Sheet", {8, 72, 65, 21}, true, true, true, U("60"), U("Interval"), {}, {}, true, kAnyTip},
        {"ChkBx_Gerk", "QCheckBox", "ChNumSen_Sheet", AutoSized(8, 112), true, true, true, U("Filling"), {}, {}, {}, {}, nullptr},
        {"ButChngPLLset", "QPushButton", "ChNumSen_Sheet", {488, 56, 75, 25}, true, true, true, U("Execute"), {}, {}, {}, {}, kAnyTip},

        {"Ch_ID_Dev_Sheet", "QWidget", "PageControl1", {}, false, false, false, {}, U("SERVISE FUNC"), {}, {}, {}, nullptr},
        {"Lbl_ID_dev", "platform::TLabeledEdit", "Ch_ID_Dev_Sheet", {16, 56, 65, 21}, true, true, true, {}, U("New ID device"), {}, {}, true, nullptr},
        {"ButCh_ID_dev", "QPushButton", "Ch_ID_Dev_Sheet", {96, 56, 75, 25}, true, true, true, U("CHANGE ID"), {}, {}, {}, {}, nullptr},

        {"ChSWSheet", "QWidget", "PageControl1", {}, false, false, false, {}, U("Change SW"), {}, {}, {}, nullptr},
        {"Label1", "QLabel", "ChSWSheet", AutoSized(8, 48), true, true, false, U("Upload file, *.bin"), {}, {}, {}, {}, nullptr},
        {"Edit1", "QLineEdit", "ChSWSheet", {8, 72, 545, 21}, true, true, true, {}, {}, {}, {}, true, nullptr},
        {"Find_New_SW", "QToolButton", "ChSWSheet", {552, 72, 23, 22}, true, true, false, U("..."), {}, {}, {}, {}, nullptr},
        {"ButChangeSW", "QPushButton", "ChSWSheet", {488, 112, 75, 25}, true, true, true, U("Upload"), {}, {}, {}, {}, "Upload new software in Talvex"},

        {"TabChPLL_SET", "QWidget", "PageControl1", {}, false, false, false, {}, U("CHANGE PLL SETT"), {}, {}, {}, nullptr},
        {"Label2", "QLabel", "TabChPLL_SET", AutoSized(8, 8), true, true, false, U("Num sens"), {}, {}, {}, {}, nullptr},
        {"CmbBx_Sel_sens", "QComboBox", "TabChPLL_SET", {8, 24, 57, 21}, true, true, true, U("Num 1"), {}, kSensorNumbers, 0, true, nullptr},
        {"ButFill", "QPushButton", "TabChPLL_SET", {486, 16, 75, 25}, true, true, true, U("Read"), {}, {}, {}, {}, nullptr},
        {"Lbl_PLLM", "platform::TLabeledEdit", "TabChPLL_SET", {8, 64, 49, 21}, true, true, true, {}, U("PLLM"), {}, {}, true, nullptr},
        {"Lbl_PLLN", "platform::TLabeledEdit", "TabChPLL_SET", {72, 64, 49, 21}, true, true, true, {}, U("PLLN"), {}, {}, true, nullptr},
        {"Lbl_PLLP", "platform::TLabeledEdit", "TabChPLL_SET", {128, 64, 49, 21}, true, true, true, {}, U("PLLP"), {}, {}, true, nullptr},
        {"Lbl_AHB_Psc", "platform::TLabeledEdit", "TabChPLL_SET", {184, 64, 49, 21}, true, true, true, {}, U("AHB psc"), {}, {}, true, nullptr},
        {"Lbl_HCLK", "platform::TLabeledEdit", "TabChPLL_SET", {240, 64, 73, 21}, true, true, true, {}, U("HCLK"), {}, {}, true, nullptr},
        {"Lbl_APB1_Psc", "platform::TLabeledEdit", "TabChPLL_SET", {320, 64, 49, 21}, true, true, true, {}, U("APB1 Psc"), {}, {}, true, nullptr},
        {"Lbl_Smpl", "platform::TLabeledEdit", "TabChPLL_SET", {376, 64, 49, 21}, true, true, true, {}, U("Smpl"), {}, {}, true, nullptr},
        {"Lbl_Full", "platform::TLabeledEdit", "TabChPLL_SET", {432, 64, 49, 21}, true, true, true, {}, U("Full"), {}, {}, true, nullptr},
        {"ButChngFREQ", "QPushButton", "TabChPLL_SET", {488, 64, 75, 25}, true, true, true, U("CHANGE"), {}, {}, {}, {}, nullptr},
        {"Splitter1", "QFrame", "TabChPLL_SET", {0, 96, 569, 9}, true, true, false, {}, {}, {}, {}, {}, nullptr},
        {"lblParam1", "platform::TLabeledEdit", "TabChPLL_SET", {8, 128, 65, 21}, true, true, true, U("0"), U("PARAM 1"), {}, {}, true, nullptr},
        {"lblParam2", "platform::TLabeledEdit", "TabChPLL_SET", {80, 128, 65, 21}, true, true, true, U("0"), U("PARAM 2"), {}, {}, true, nullptr},
        {"lblParam3", "platform::TLabeledEdit", "TabChPLL_SET", {152, 128, 65, 21}, true, true, true, U("0"), U("PARAM 3"), {}, {}, true, nullptr},
        {"lblParam4", "platform::TLabeledEdit", "TabChPLL_SET", {224, 128, 65, 21}, true, true, true, U("0"), U("PARAM 4"), {}, {}, true, nullptr},
        {"lblParam5", "platform::TLabeledEdit", "TabChPLL_SET", {296, 128, 65, 21}, true, true, true, U("0"), U("PARAM 5"), {}, {}, true, nullptr},
        {"lblParam6", "platform::TLabeledEdit", "TabChPLL_SET", {368, 128, 65, 21}, true, true, true, U("0"), U("PARAM 6"), {}, {}, true, nullptr},
        {"ButCHEXTPARAM", "QPushButton", "TabChPLL_SET", {440, 120, 121, 33}, true, true, true, U("CHANGE EXT PARAM"), {}, {}, {}, {}, nullptr},
    };
    return table;
}

// Tab order within each container, cyclic as the keyboard walks it. ProgressBar1 stands between
// But_Test and ButExit in the window's order but takes no focus, so Tab never stops there.
const std::vector<std::pair<const char*, std::vector<std::string>>>& TabOrders()
{
    // Each list holds only the named components of its container that take Tab focus, in the order
    // the focus chain visits them from the first one. The last page's order is not left to right:
    // Lbl_HCLK comes after ButChngFREQ, and lblParam6 before lblParam5 and lblParam4.
    static const std::vector<std::pair<const char*, std::vector<std::string>>> orders{
        {"TForm1", {"PageControl1", "Open_port", "lblPort", "Memo1", "ButClear", "But_Test", "ButExit", "ListCOMPORTS"}},
        {"ChNumSen_Sheet", {"ComboBoxNoSens", "Intrval_Lbl", "ChkBx_Gerk", "ButChngPLLset"}},
        {"Ch_ID_Dev_Sheet", {"Lbl_ID_dev", "ButCh_ID_dev"}},
        {"ChSWSheet", {"Edit1", "ButChangeSW"}},
        {"TabChPLL_SET", {"CmbBx_Sel_sens", "Lbl_PLLM", "Lbl_PLLN", "Lbl_PLLP", "Lbl_AHB_Psc", "Lbl_APB1_Psc", "Lbl_Smpl", "Lbl_Full",
                          "ButChngFREQ", "Lbl_HCLK", "ButFill", "lblParam1", "lblParam2", "lblParam3", "lblParam6", "lblParam5", "lblParam4",
                          "ButCHEXTPARAM"}},
    };
    return orders;
}

// Gives the container a row names: the parent's name, or for a page the tab widget's.
// ChNumSen_Sheet's parent is the tab widget's stack, so PageControl1 is returned; a widget without
// a parent gives an empty name.
QString ContainerName(const QWidget* widget)
{
    const QWidget* parent = widget->parentWidget();
    // A page sits in the tab widget's own stack.
    if (qobject_cast<const QStackedWidget*>(parent) && qobject_cast<const QTabWidget*>(parent->parentWidget()))
        parent = parent->parentWidget();
    return parent ? parent->objectName() : QString();
}

// The first matching class wins: QAbstractButton covers push, tool and check buttons, and any
// class not listed, such as a page, the tab widget or the progress bar, gives an empty text, as
// its row expects.
QString ShownText(const QWidget* widget)
{
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(widget))
        return memo->toPlainText();
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText();
    if (auto* led = qobject_cast<const platform::TiLedRectangle*>(widget))
        return led->CenterLabelText();
    return {};
}

QStringList Items(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Each test builds the form afresh on a bare QWidget: resources first, so setupUi can load the
// pictures, then FinishFormLoad once every component exists.
class FormLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterFormResources();
        ui_.setupUi(&form_);
        platform::FinishFormLoad(&form_);
    }

    // Searches the whole tree, pages included, and gives nullptr when no component has the name.
    QWidget* Find(const char* name) const { return form_.findChild<QWidget*>(QLatin1String(name)); }

    // Where a component must be; a component sized to its content has its size hint.
    static QRect ExpectedGeometry(const Component& c, const QWidget* widget)
    {
        // AutoSized sets width and height together, so checking the width is enough.
        if (c.geometry.width() != kSizedToContent)
            return c.geometry;
        return QRect(c.geometry.topLeft(), widget->sizeHint());
    }

    void ApplySkin()
    {
        // The skin comes from the registered resources; if it cannot be opened, the test fails
        // here.
        QFile skin(QStringLiteral(":/skin.qss"));
        ASSERT_TRUE(skin.open(QIODevice::ReadOnly));
        // Set on the window, so the style sheet reaches every component beneath it.
        form_.setStyleSheet(QString::fromUtf8(skin.readAll()));
    }

    // Owns every component; ui_ only points into it and is declared after it, so ui_ is destroyed
    // first.
    QWidget form_;
    Ui::TForm1 ui_;
};

// The font checked is the one the form asks for; the next test checks the font actually used.
TEST_F(FormLayoutTest, WindowHasItsSizeTitleAndFont)
{
    EXPECT_EQ(form_.objectName(), QStringLiteral("TForm1"));
    EXPECT_EQ(form_.size(), QSize(640, 457));
    EXPECT_EQ(form_.windowTitle(), QStringLiteral("TALVEX Tool"));
    EXPECT_EQ(form_.font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(form_.font().pointSize(), 8);
}

// The families stand in order of preference; QFontInfo reports the family actually matched, which
// must be the first installed one, both for the window and for ChkBx_Gerk with its own font.
TEST_F(FormLayoutTest, AMissingFormFontFallsBackToTheFirstInstalledLookAlike)
{
    const QStringList families{U("MS Sans Serif"), U("Microsoft Sans Serif"), U("Liberation Sans"), U("Arial"),
                               U("DejaVu Sans Condensed")};
    const auto installed = std::find_if(families.begin(), families.end(), [](const QString& family) {
        return QFontDatabase::hasFamily(family);
    });
    // With none of them installed the match depends on the system, so the test is skipped.
    if (installed == families.end())
        GTEST_SKIP() << "none of the form's fonts is installed";
    EXPECT_EQ(QFontInfo(form_.font()).family(), *installed);
    EXPECT_EQ(QFontInfo(ui_.ChkBx_Gerk->font()).family(), *installed);
}

// Compares each component with its row, under a SCOPED_TRACE so a failure names the component.
TEST_F(FormLayoutTest, EveryComponentStartsAsTheFormSays)
{
    for (const Component& c : Components()) {
        SCOPED_TRACE(c.name);
        QWidget* widget = Find(c.name);
        // A missing component ends the test here, since the rest of its row cannot be checked.
        ASSERT_NE(widget, nullptr) << "missing";
        // The exact class name from the meta-object is compared, so a subclass does not pass.
        EXPECT_STREQ(widget->metaObject()->className(), c.className);
        EXPECT_EQ(ContainerName(widget), QLatin1String(c.container));
        // Pages have a null geometry: their place comes from the tab widget, so it is not checked.
        if (!c.geometry.isNull()) {
            EXPECT_EQ(widget->geometry(), ExpectedGeometry(c, widget));
        }
        // The window is never shown here, so isVisible would be false everywhere; isHidden reads
        // the component's own flag instead.
        EXPECT_EQ(!widget->isHidden(), c.visible);
        // isEnabledTo the parent ignores a disabled ancestor such as a disabled page.
        EXPECT_EQ(widget->isEnabledTo(widget->parentWidget()), c.enabled);
        EXPECT_EQ(bool(widget->focusPolicy() & Qt::TabFocus), c.tabStop);
        EXPECT_EQ(ShownText(widget), c.text);
        // No tip in the row means an empty tip, kAnyTip any non-empty one, anything else the exact
        // text.
        if (c.toolTip == nullptr) {
            EXPECT_TRUE(widget->toolTip().isEmpty()) << widget->toolTip().toStdString();
        } else if (QLatin1String(c.toolTip) == QLatin1String(kAnyTip)) {
            EXPECT_FALSE(widget->toolTip().isEmpty());
        } else {
            EXPECT_EQ(widget->toolTip(), QLatin1String(c.toolTip));
        }

        if (auto* edit = qobject_cast<platform::TLabeledEdit*>(widget)) {
            EXPECT_EQ(edit->LabelCaption(), c.caption);
        } else if (QLatin1String(c.container) == QLatin1String("PageControl1")) {
            // A page's caption is its tab title, found through its index in PageControl1.
            EXPECT_EQ(ui_.PageControl1->tabText(ui_.PageControl1->indexOf(widget)), c.caption);
        }

        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            EXPECT_EQ(Items(combo), c.items);
            EXPECT_EQ(combo->currentIndex(), c.currentIndex);
            EXPECT_EQ(combo->isEditable(), c.editable);
            // NoInsert keeps typed text out of the item list.
            EXPECT_EQ(combo->insertPolicy(), QComboBox::NoInsert);
        } else if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
            EXPECT_EQ(tabs->currentIndex(), c.currentIndex);
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            EXPECT_EQ(!edit->isReadOnly(), c.editable);
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
            EXPECT_EQ(!memo->isReadOnly(), c.editable);
        }
    }
}

// Four pages stay in the tab widget, but only the first one's tab is visible and enabled, and that
// page is current.
TEST_F(FormLayoutTest, OnlyTheFirstPageHasAVisibleTab)
{
    QTabWidget* tabs = ui_.PageControl1;
    // Asserted first because the pages are read by index below.
    ASSERT_EQ(tabs->count(), 4);
    const std::vector<std::pair<QWidget*, bool>> pages{
        {ui_.ChNumSen_Sheet, true}, {ui_.Ch_ID_Dev_Sheet, false}, {ui_.ChSWSheet, false}, {ui_.TabChPLL_SET, false}};
    for (int index = 0; index < tabs->count(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(tabs->widget(index), pages[index].first);
        EXPECT_EQ(tabs->isTabVisible(index), pages[index].second);
        EXPECT_EQ(tabs->isTabEnabled(index), pages[index].second);
    }
    EXPECT_EQ(tabs->currentWidget(), ui_.ChNumSen_Sheet);
}

// Walks the focus chain once round, starting from the first expected component; the chain is
// cyclic, so the loop ends back at that component.
TEST_F(FormLayoutTest, TabOrderWithinEachContainer)
{
    for (const auto& [container, expected] : TabOrders()) {
        SCOPED_TRACE(container);
        QWidget* first = Find(expected.front().c_str());
        ASSERT_NE(first, nullptr);
        std::vector<std::string> walked;
        QWidget* widget = first;
        do {
            const bool tabStop = widget->focusPolicy() & Qt::TabFocus;
            // Components without a name, without Tab focus or belonging to another container are
            // walked through but not recorded.
            if (tabStop && !widget->objectName().isEmpty() && ContainerName(widget) == QLatin1String(container))
                walked.push_back(widget->objectName().toStdString());
            widget = widget->nextInFocusChain();
        } while (widget != first);
        EXPECT_EQ(walked, expected);
    }
}

TEST_F(FormLayoutTest, FieldsAreWhiteWithBlackText)
{
    for (QWidget* field : {static_cast<QWidget*>(ui_.Memo1), static_cast<QWidget*>(ui_.ListCOMPORTS),
                           static_cast<QWidget*>(ui_.ComboBoxNoSens), static_cast<QWidget*>(ui_.CmbBx_Sel_sens)}) {
        SCOPED_TRACE(field->objectName().toStdString());
        // Only the active colour group is checked.
        EXPECT_EQ(field->palette().color(QPalette::Active, QPalette::Base), QColor(Qt::white));
        EXPECT_EQ(field->palette().color(QPalette::Active, QPalette::Text), QColor(Qt::black));
    }
}

// Components whose look the form sets itself: the memo wraps at its width with no horizontal bar
// but keeps a vertical one, the progress bar runs from 0 to 100, starts at 0 and shows no text,
// and the checkbox uses 10 points against the window's 8.
TEST_F(FormLayoutTest, ComponentsWithTheirOwnLook)
{
    EXPECT_EQ(ui_.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_NE(ui_.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(ui_.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);

    EXPECT_FALSE(ui_.iLedReady->Active());

    EXPECT_EQ(ui_.ProgressBar1->minimum(), 0);
    EXPECT_EQ(ui_.ProgressBar1->maximum(), 100);
    EXPECT_EQ(ui_.ProgressBar1->value(), 0);
    EXPECT_FALSE(ui_.ProgressBar1->isTextVisible());

    EXPECT_FALSE(ui_.ChkBx_Gerk->isChecked());
    EXPECT_EQ(ui_.ChkBx_Gerk->font().pointSize(), 10);

    EXPECT_EQ(ui_.Splitter1->frameShape(), QFrame::Panel);
    EXPECT_EQ(ui_.Splitter1->frameShadow(), QFrame::Raised);

    // An auto-raised tool button draws its frame only while the mouse is over it.
    EXPECT_TRUE(ui_.SpeedButton1->autoRaise());
}

// The 32 by 16 picture holds two 16 by 16 pictures side by side; the button shows the left one
// normally and the right one when disabled.
TEST_F(FormLayoutTest, SearchButtonShowsTheLeftPictureAndTheRightOneWhenDisabled)
{
    const QImage glyph(QStringLiteral(":/search.xpm"));
    ASSERT_EQ(glyph.size(), QSize(32, 16));
    const QIcon icon = ui_.SpeedButton1->icon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(ui_.SpeedButton1->iconSize(), QSize(16, 16));

    // Both icon images are taken at pixel ratio 1.0 and, like the picture itself, converted to
    // ARGB32, so equal formats are compared.
    const QImage normal = icon.pixmap(QSize(16, 16), 1.0, QIcon::Normal).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage disabled = icon.pixmap(QSize(16, 16), 1.0, QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage sheet = glyph.convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(normal, sheet.copy(0, 0, 16, 16));
    EXPECT_EQ(disabled, sheet.copy(16, 0, 16, 16));
    // The olive background of the picture is transparent.
    EXPECT_EQ(qAlpha(normal.pixel(15, 0)), 0);
}

// Every visible thing, the labels of the labelled edits included, lies inside its container.
void ExpectChildrenInside(const QWidget* container)
{
    // Only direct children are checked; their geometry is in the container's coordinates, the same
    // as rect(), so the two compare directly.
    for (const QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isHidden())
            continue;
        EXPECT_TRUE(container->rect().contains(child->geometry()))
            << child->objectName().toStdString() << " (" << child->metaObject()->className() << ") lies outside "
            << container->objectName().toStdString();
    }
}

// Applies the skin and shows the window so the style sheet takes effect, then checks containment
// and every place again: the skin must move and resize nothing.
TEST_F(FormLayoutTest, WithTheSkinEveryComponentKeepsItsPlaceInsideItsContainer)
{
    ApplySkin();
    form_.show();
    ExpectChildrenInside(&form_);
    // Each page gets its size from the tab widget when it is the current one.
    QTabWidget* tabs = ui_.PageControl1;
    for (int index = 0; index < tabs->count(); ++index) {
        // Each tab is made visible and current in turn, so every page has its size before its
        // children are checked; afterwards every tab stays visible.
        tabs->setTabVisible(index, true);
        tabs->setCurrentIndex(index);
        ExpectChildrenInside(tabs->widget(index));
    }

    // Places are checked with the skin applied, after every page has been current.
    for (const Component& c : Components()) {
        SCOPED_TRACE(c.name);
        const QWidget* widget = Find(c.name);
        ASSERT_NE(widget, nullptr);
        if (!c.geometry.isNull()) {
            EXPECT_EQ(widget->geometry(), ExpectedGeometry(c, widget));
        }
    }
}

// Renders the window with the skin and writes it to form.png in the test output directory, which
// mkpath creates if needed.
TEST_F(FormLayoutTest, RendersWithTheSkin)
{
    ApplySkin();
    form_.show();
    const QString outputDir = QStringLiteral(TALVEX_TEST_OUTPUT);
    ASSERT_TRUE(QDir().mkpath(outputDir));
    const QImage image = form_.grab().toImage();
    // The grabbed image must be exactly 640 by 457 pixels.
    EXPECT_EQ(image.size(), QSize(640, 457));
    EXPECT_TRUE(image.save(outputDir + QStringLiteral("/form.png")));
}

}  // namespace
