#pragma once
// The widgets the form needs beyond Qt's own: the rectangular LED indicator with its centre
// label, the edit box with a bound label above it, and the message pane that takes one line at a
// time.
#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

namespace platform {

// Rectangular LED with a centre label. Lit: body RGB 0,81,83, label RGB 0,255,255. Unlit: body
// RGB 0,27,27 (the lit colour with each channel divided by 3), label RGB 0,72,72.
class TiLedRectangle : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool active READ Active WRITE SetActive)
    Q_PROPERTY(QString centerLabelText READ CenterLabelText WRITE SetCenterLabelText)

public:
    explicit TiLedRectangle(QWidget* parent = nullptr);

    bool Active() const { return active_; }
    void SetActive(bool active);
    QString CenterLabelText() const { return centerLabelText_; }
    void SetCenterLabelText(const QString& text);

    QColor BodyColor() const;
    QColor LabelColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool active_ = false;
    QString centerLabelText_;
};

// An edit box with its label 3 pixels above it, in the same parent; the label follows the box
// when the box moves or is shown, hidden, enabled or disabled.
class TLabeledEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString labelCaption READ LabelCaption WRITE SetLabelCaption)

public:
    explicit TLabeledEdit(QWidget* parent = nullptr);
    ~TLabeledEdit() override;

    QLabel* EditLabel() const { return label_; }
    QString LabelCaption() const;
    void SetLabelCaption(const QString& caption);

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool event(QEvent* event) override;
    void followBox();
    void placeLabel();
    QPointer<QLabel> label_;
};

// A read-only pane of lines. LinesAdd appends exactly one line per call, whatever the pane holds
// and whatever the text: an empty text is an empty line (also as the pane's first line), and a
// CR or LF inside the text shows as its control picture (U+240D, U+240A) instead of breaking it.
class TMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TMemo(QWidget* parent = nullptr);

    void LinesAdd(const QString& text);

private:
    // An empty document holds either no line or one empty line; only this tells them apart.
    bool holdsOneEmptyLine_ = false;
    bool adding_ = false;
};

}  // namespace platform
