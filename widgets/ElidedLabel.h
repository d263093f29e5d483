// A label for a name that may be longer than the room it has (a file's path, a table's name):
// it shows the text as plain text, with "..." in the middle when it does not fit, and the whole
// text as its tooltip. text() is the whole text.
#pragma once

#include <QLabel>

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setFullText(const QString &text);
    // The text as it is shown now.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
