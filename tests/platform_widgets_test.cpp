/*
 * Checks two widgets by driving them and reading back their state. TiLedRectangle must report and
 * paint body and label colours that match its active flag. TLabeledEdit must keep its caption
 * label beside it while the box moves, resizes, changes font or caption, hides, disables, changes
 * parent or is deleted. The LED tests render with grab() and inspect pixels. The labelled-edit
 * fixture parents the box to a widget it owns, so the label is a sibling in that same parent.
 */
#include "platform/widgets.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using platform::TiLedRectangle;
using platform::TLabeledEdit;

// Scans every pixel and compares only the red, green and blue bits, so a difference in alpha in
// the grabbed image cannot hide a match; an empty image yields false.
bool ImageHasColour(const QImage& image, QRgb colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & RGB_MASK) == (colour & RGB_MASK))
                return true;
    return false;
}

struct LedCase {
    bool active;
    QRgb body;
    QRgb label;
};

TEST(TiLedRectangle, PaintsBodyAndLabelInTheColoursOfItsState)
{
    // Both states run in one test, and each pass builds a fresh widget so the lit pass cannot
    // leave its colours behind for the unlit one.
    for (const LedCase& c : {LedCase{true, qRgb(0, 81, 83), qRgb(0, 255, 255)},
                             LedCase{false, qRgb(0, 27, 27), qRgb(0, 72, 72)}}) {
        SCOPED_TRACE(c.active ? "lit" : "unlit");
        TiLedRectangle led;
        led.resize(97, 20);
        led.SetCenterLabelText(QStringLiteral("ЗАГР ГОТОВ"));
        led.SetActive(c.active);

        EXPECT_EQ(led.BodyColor(), QColor(c.body));
        EXPECT_EQ(led.LabelColor(), QColor(c.label));

        // grab() renders the widget off screen, so these checks need no shown window.
        const QImage image = led.grab().toImage();
        // Left of the centred label and inside the bevel.
        EXPECT_EQ(image.pixel(4, 10) & RGB_MASK, c.body & RGB_MASK);
        EXPECT_TRUE(ImageHasColour(image, c.label)) << "the label is not drawn in its colour";
    }
}

TEST(TiLedRectangle, SwitchesStateBackAndForth)
{
    TiLedRectangle led;
    led.resize(40, 20);
    led.SetActive(true);
    // Going back to inactive must repaint in the unlit colour rather than keep the lit one.
    led.SetActive(false);
    EXPECT_FALSE(led.Active());
    EXPECT_EQ(led.grab().toImage().pixel(4, 10) & RGB_MASK, qRgb(0, 27, 27) & RGB_MASK);
}

class LabeledEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent_.resize(300, 200);
        // parent_ owns the box through its Qt parent, so the box is deleted with the fixture and
        // needs no delete of its own.
        edit_ = new TLabeledEdit(&parent_);
        edit_->setGeometry(20, 60, 65, 21);
        edit_->SetLabelCaption(QStringLiteral("PARAM 1"));
    }

    // The label sits on the box's left edge, its bottom 3 pixels above the box, sized to its text.
    void ExpectLabelAboveBox() const
    {
        const QLabel* label = edit_->EditLabel();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->parentWidget(), edit_->parentWidget());
        EXPECT_EQ(label->x(), edit_->x());
        EXPECT_EQ(label->y() + label->height() + 3, edit_->y());
        EXPECT_EQ(label->size(), label->sizeHint());
    }

    QWidget parent_;
    TLabeledEdit* edit_ = nullptr;
};

TEST_F(LabeledEditTest, LabelSitsAboveTheBoxAndFollowsItsMovesAndCaption)
{
    EXPECT_EQ(edit_->EditLabel()->text(), QStringLiteral("PARAM 1"));
    ExpectLabelAboveBox();

    // Qt holds back the move events of a widget that is not on screen until it is shown.
    edit_->move(100, 100);
    parent_.show();
    ExpectLabelAboveBox();

    // Once the parent is shown, moves reach the label at once, so each later check follows its own
    // move directly.
    edit_->move(140, 30);
    ExpectLabelAboveBox();

    edit_->setGeometry(10, 120, 80, 30);
    ExpectLabelAboveBox();

    // Doubling the parent's point size changes the label's size hint; the label must resize to it
    // and still end 3 pixels above the box.
    QFont larger = parent_.font();
    larger.setPointSize(larger.pointSize() * 2);
    parent_.setFont(larger);
    ExpectLabelAboveBox();

    const int shortWidth = edit_->EditLabel()->width();
    edit_->SetLabelCaption(QStringLiteral("A much longer caption"));
    EXPECT_EQ(edit_->LabelCaption(), QStringLiteral("A much longer caption"));
    EXPECT_GT(edit_->EditLabel()->width(), shortWidth);
    ExpectLabelAboveBox();
}

TEST_F(LabeledEditTest, LabelHidesShowsAndDisablesWithTheBox)
{
    // Before the parent is on screen only the explicit state changes; after, the visible one.
    for (const bool parentShown : {false, true}) {
        SCOPED_TRACE(parentShown ? "parent shown" : "parent not shown");
        if (parentShown)
            parent_.show();
        const QLabel* label = edit_->EditLabel();

        edit_->hide();
        EXPECT_TRUE(label->isHidden());
        edit_->show();
        EXPECT_FALSE(label->isHidden());
        // isHidden follows the explicit hide and show in both passes, but isVisible is true only
        // in the second pass, once the parent is on screen.
        EXPECT_EQ(label->isVisible(), parentShown);

        edit_->setEnabled(false);
        EXPECT_FALSE(label->isEnabled());
        edit_->setEnabled(true);
        EXPECT_TRUE(label->isEnabled());
    }
}

TEST_F(LabeledEditTest, LabelGoesWithTheBoxToAnotherParentAndAway)
{
    QWidget other;
    edit_->setParent(&other);
    EXPECT_EQ(edit_->EditLabel()->parentWidget(), &other);
    // The label left with the box, so the old parent has no QLabel child left.
    EXPECT_TRUE(parent_.findChildren<QLabel*>().isEmpty());

    // Deleting the box must take its label along rather than leave it behind in other.
    delete edit_;
    EXPECT_TRUE(other.findChildren<QLabel*>().isEmpty());
}

TEST(LabeledEdit, WithoutParentTheLabelIsNeverAWindowOfItsOwn)
{
    TLabeledEdit edit;
    edit.SetLabelCaption(QStringLiteral("Port"));
    edit.show();
    // Showing a parentless box must not show its label, which would otherwise appear as a separate
    // top-level window.
    EXPECT_FALSE(edit.EditLabel()->isVisible());
}

}  // namespace
