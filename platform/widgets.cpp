#include "platform/widgets.h"

#include <QEvent>
#include <QPainter>

#include <functional>
#include <utility>

namespace platform {

namespace {

constexpr QRgb kLitBody = qRgb(0, 81, 83);
constexpr QRgb kLitLabel = qRgb(0, 255, 255);
constexpr QRgb kUnlitBody = qRgb(0, 27, 27);
constexpr QRgb kUnlitLabel = qRgb(0, 72, 72);
constexpr int kLedLabelPixelSize = 11;

// Gap between the bottom of a labelled edit's label and the top of its box.
constexpr int kLabelSpacing = 3;

// The label of a labelled edit. A new font (the parent's, or the skin's) gives it a new size,
// which its edit learns once the label itself has taken the font in.
class BoundLabel : public QLabel {
public:
    BoundLabel(QWidget* parent, std::function<void()> resized) : QLabel(parent), resized_(std::move(resized)) {}

protected:
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            resized_();
    }

private:
    std::function<void()> resized_;
};

}  // namespace

TiLedRectangle::TiLedRectangle(QWidget* parent) : QWidget(parent) {}

void TiLedRectangle::SetActive(bool active)
{
    if (active_ == active)
        return;
    active_ = active;
    update();
}

void TiLedRectangle::SetCenterLabelText(const QString& text)
{
    if (centerLabelText_ == text)
        return;
    centerLabelText_ = text;
    update();
}

QColor TiLedRectangle::BodyColor() const
{
    return QColor(active_ ? kLitBody : kUnlitBody);
}

QColor TiLedRectangle::LabelColor() const
{
    return QColor(active_ ? kLitLabel : kUnlitLabel);
}

void TiLedRectangle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect body = rect();
    const QColor bodyColor = BodyColor();
    painter.fillRect(body, bodyColor);

    // A one-pixel bevel: lighter along the top and left, darker along the bottom and right.
    painter.setPen(bodyColor.lighter(170));
    painter.drawLine(body.topLeft(), body.topRight());
    painter.drawLine(body.topLeft(), body.bottomLeft());
    painter.setPen(bodyColor.darker(200));
    painter.drawLine(body.bottomLeft(), body.bottomRight());
    painter.drawLine(body.topRight(), body.bottomRight());

    QFont labelFont = font();
    labelFont.setBold(true);
    labelFont.setPixelSize(kLedLabelPixelSize);
    painter.setFont(labelFont);
    painter.setPen(LabelColor());
    painter.drawText(body, Qt::AlignCenter, centerLabelText_);
}

TLabeledEdit::TLabeledEdit(QWidget* parent)
    : QLineEdit(parent), label_(new BoundLabel(parent, [this] { placeLabel(); }))
{
    label_->setFocusPolicy(Qt::NoFocus);
    followBox();
}

TLabeledEdit::~TLabeledEdit()
{
    delete label_.data();
}

QString TLabeledEdit::LabelCaption() const
{
    return label_ ? label_->text() : QString();
}

void TLabeledEdit::SetLabelCaption(const QString& caption)
{
    if (!label_)
        return;
    label_->setText(caption);
    placeLabel();
}

void TLabeledEdit::moveEvent(QMoveEvent* event)
{
    QLineEdit::moveEvent(event);
    placeLabel();
}

void TLabeledEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    placeLabel();
}

void TLabeledEdit::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (!label_)
        return;
    switch (event->type()) {
    case QEvent::ParentChange:
        label_->setParent(parentWidget());
        followBox();
        break;
    case QEvent::EnabledChange:
        followBox();
        break;
    default:
        break;
    }
}

void TLabeledEdit::showEvent(QShowEvent* event)
{
    QLineEdit::showEvent(event);
    followBox();
}

void TLabeledEdit::hideEvent(QHideEvent* event)
{
    QLineEdit::hideEvent(event);
    followBox();
}

bool TLabeledEdit::event(QEvent* event)
{
    // Showing or hiding the box while its parent is not on screen sends no show or hide event,
    // only these; the label must follow all the same.
    const bool handled = QLineEdit::event(event);
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
        followBox();
    return handled;
}

void TLabeledEdit::followBox()
{
    if (!label_)
        return;
    label_->setEnabled(parentWidget() ? isEnabledTo(parentWidget()) : isEnabled());
    // Without a parent the label would be a window of its own; it stays hidden until it has one.
    label_->setVisible(parentWidget() != nullptr && !isHidden());
    placeLabel();
}

void TLabeledEdit::placeLabel()
{
    if (!label_)
        return;
    label_->adjustSize();
    label_->move(x(), y() - label_->height() - kLabelSpacing);
}

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    // Any change that is not an added line (clear, setPlainText) leaves the pane as its text says.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!adding_)
            holdsOneEmptyLine_ = false;
    });
}

void TMemo::LinesAdd(const QString& text)
{
    QString line = text;
    line.replace(QLatin1Char('\r'), QChar(0x240D)).replace(QLatin1Char('\n'), QChar(0x240A));
    // appendPlainText starts a new block only when the document has text; after one empty line
    // the new line's own break has to be given.
    if (holdsOneEmptyLine_)
        line.prepend(QLatin1Char('\n'));
    adding_ = true;
    appendPlainText(line);
    adding_ = false;
    holdsOneEmptyLine_ = document()->isEmpty();
}

}  // namespace platform
